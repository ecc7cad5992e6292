// The newline framing of the socket, the relay and stdio: arbitrary bytes arriving in arbitrary
// pieces (sizes taken from the input's first 16 bytes) come out as exactly the complete lines no
// longer than the limit (now and then a small one, so that long lines occur), the unended last line
// too when asked, and the UTF-8 check agrees with the JSON library's.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/lines.h"
#include "base/text.h"
#include "base/json.h"
#include "base/json_value.h"

namespace qc {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t PIECES = 16;
  if (size < PIECES) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + PIECES, size - PIECES);
  size_t at = 0, piece = 0;
  auto source = [&](char* into, size_t room) -> ssize_t {
    if (piece % 7 == 3 && piece < 40) {  // an interrupted read now and then
      ++piece;
      errno = EINTR;
      return -1;
    }
    size_t want = data[piece++ % PIECES] + 1;
    size_t given = std::min({want, room, bytes.size() - at});
    std::memcpy(into, bytes.data() + at, given);
    at += given;
    return static_cast<ssize_t>(given);
  };
  Framing framing;
  if (data[0] & 1) framing.longest = data[1] % 200;
  framing.lastUnended = (data[2] & 1) != 0;
  std::vector<std::string> got;
  readLines(
      source, [&](std::string_view line) { got.emplace_back(line); }, framing);

  std::vector<std::string> expected;
  size_t start = 0;
  for (size_t end; (end = bytes.find('\n', start)) != std::string_view::npos; start = end + 1)
    if (end - start <= framing.longest) expected.emplace_back(bytes.substr(start, end - start));
  if (framing.lastUnended && start < bytes.size() && bytes.size() - start <= framing.longest)
    expected.emplace_back(bytes.substr(start));
  if (got != expected) std::abort();

  for (const auto& line : got) {
    bool encodes = true;
    try {
      Json(line).dump();
    } catch (const Json::exception&) {
      encodes = false;
    }
    if (isValidUtf8(line) != encodes) std::abort();
  }
  return 0;
}

}  // namespace qc
