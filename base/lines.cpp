#include "base/lines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {
constexpr size_t READ_SIZE = 65536;
}  // namespace

void readLines(int fd, const std::function<void(std::string_view)>& body) {
  readLines([fd](char* into, size_t size) { return ::read(fd, into, size); }, body);
}

void readLines(const std::function<ssize_t(char* into, size_t size)>& read,
               const std::function<void(std::string_view)>& body) {
  std::string buffer;
  size_t scanned = 0;  // bytes at the start of buffer known to hold no newline
  std::string chunk(READ_SIZE, '\0');
  while (true) {
    ssize_t got = read(chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    buffer.append(chunk.data(), static_cast<size_t>(got));
    size_t start = 0;
    for (size_t end; (end = buffer.find('\n', std::max(start, scanned))) != std::string::npos; start = end + 1)
      body(std::string_view(buffer.data() + start, end - start));
    buffer.erase(0, start);
    scanned = buffer.size();
  }
}
