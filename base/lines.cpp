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

bool validUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    auto byte = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    if (byte(i + 1) < low || byte(i + 1) > high) return false;
    for (size_t k = 2; k < length; ++k)
      if ((byte(i + k) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}
