#include "base/lines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {
constexpr size_t READ_SIZE = 65536;
}  // namespace

void readLines(int fd, const std::function<void(std::string_view)>& body, Framing framing) {
  readLines([fd](char* into, size_t size) { return ::read(fd, into, size); }, body, framing);
}

void readLines(const std::function<ssize_t(char* into, size_t size)>& read,
               const std::function<void(std::string_view)>& body, Framing framing) {
  std::string buffer;
  size_t scanned = 0;     // bytes at the start of buffer known to hold no newline
  bool dropping = false;  // the line being read is too long: its bytes go until its newline
  while (true) {
    buffer.resize(scanned + READ_SIZE);
    ssize_t got = read(buffer.data() + scanned, READ_SIZE);
    if (got < 0 && errno == EINTR) {
      buffer.resize(scanned);
      continue;
    }
    if (got <= 0) break;
    buffer.resize(scanned + static_cast<size_t>(got));
    size_t start = 0;
    for (size_t end; (end = buffer.find('\n', std::max(start, scanned))) != std::string::npos; start = end + 1) {
      const bool tooLong = dropping || end - start > framing.longest;
      dropping = false;
      if (!tooLong) body(std::string_view(buffer.data() + start, end - start));
    }
    buffer.erase(0, start);
    if (buffer.size() > framing.longest) dropping = true;
    if (dropping) {
      buffer.clear();
      buffer.shrink_to_fit();  // the room the long line took goes back
    }
    scanned = buffer.size();
  }
  buffer.resize(scanned);
  if (framing.lastUnended && !dropping && !buffer.empty()) body(buffer);
}
