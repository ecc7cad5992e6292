#pragma once
// Newline framing of a byte stream.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string_view>

// The longest line an agent may send, 64 MiB: far above any request, and a bound on what one agent
// can make the program hold.
inline constexpr size_t LONGEST_LINE = size_t(64) << 20;

// How a stream of lines is cut.
struct Framing {
  // Lines longer than this many bytes are dropped whole, up to and with their newline, and never
  // reach the body; the lines after them are read as usual. Memory stays within this bound plus
  // one read whatever the sender does.
  size_t longest = LONGEST_LINE;
  // Whether bytes after the last newline are a line too (else they are dropped).
  bool lastUnended = false;
};

// Reads fd in chunks of up to 64 KiB until a read returns 0 or fails, and calls `body` with each
// complete line, in order, without its "\n" (a "\r" before it stays). Each byte is looked at once,
// however long the line. The view is valid only during the call.
void readLines(int fd, const std::function<void(std::string_view)>& body, Framing framing = {});
// The same over any source of bytes: `read` fills up to `size` bytes at `into` and answers how
// many, 0 at the end, or -1 with errno set.
void readLines(const std::function<ssize_t(char* into, size_t size)>& read,
               const std::function<void(std::string_view)>& body, Framing framing = {});
