#pragma once
// Newline framing of a byte stream.

#include <sys/types.h>

#include <functional>
#include <string_view>

// Reads fd in chunks of up to 64 KiB until a read returns 0 or fails, and calls `body` with each
// complete line, in order, without its "\n" (a "\r" before it stays). Bytes after the last newline
// are dropped. The view is valid only during the call.
void readLines(int fd, const std::function<void(std::string_view)>& body);
// The same over any source of bytes: `read` fills up to `size` bytes at `into` and answers how
// many, 0 at the end, or -1 with errno set.
void readLines(const std::function<ssize_t(char* into, size_t size)>& read,
               const std::function<void(std::string_view)>& body);
