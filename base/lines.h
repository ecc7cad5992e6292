#pragma once
// Newline framing of a byte stream.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qc {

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

// Cuts a byte stream handed over in chunks into lines, as they complete: the one framing every
// reader of lines shares (readLines below, a child's output heard through a watcher, a socket read
// on demand). Each byte is looked at once, however long the line; a line that ends in the chunk it
// started in is handed over without a copy.
class LineCutter {
 public:
  using Body = std::function<void(std::string_view)>;
  explicit LineCutter(Framing framing = {}) : framing_(framing) {}
  // Calls `body` with each line the chunk completes, in order, without its "\n" (a "\r" before it
  // stays). The view is valid only during the call.
  void add(std::string_view chunk, const Body& body);
  // The stream has ended: the bytes after the last newline go to `body` as a line when the framing
  // says so. The cutter starts afresh.
  void end(const Body& body);

 private:
  // Adds part of an unfinished line, or starts dropping it once it is too long.
  void keep(std::string_view part);

  Framing framing_;
  std::string unfinished_;  // the line begun in earlier chunks
  bool dropping_ = false;   // the line being read is too long: its bytes go until its newline
};

// Reads fd in chunks of up to 64 KiB until a read returns 0 or fails, and calls `body` with each
// complete line, in order, without its "\n" (a "\r" before it stays). Each byte is looked at once,
// however long the line. The view is valid only during the call.
void readLines(int fd, const std::function<void(std::string_view)>& body, Framing framing = {});
// The same over any source of bytes: `read` fills up to `size` bytes at `into` and answers how
// many, 0 at the end, or -1 with errno set.
void readLines(const std::function<ssize_t(char* into, size_t size)>& read,
               const std::function<void(std::string_view)>& body, Framing framing = {});

}  // namespace qc
