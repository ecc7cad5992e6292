// Arbitrary bytes as the edition file (after the first line, which is the device name the links
// may carry): wording and links are read or refused, and every link offered is an https address
// without spaces or control characters.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/support/scratch_route.h"
#include "base/json_value.h"

namespace qc {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t end = bytes.find('\n');
  std::string_view device = end == std::string_view::npos ? std::string_view() : bytes.substr(0, end);
  std::string_view edition = end == std::string_view::npos ? bytes : bytes.substr(end + 1);
  Route& r = scratchRoute();
  put(scratch() + "/Fuzz.app/Contents/Resources/edition.json", edition);
  put(r.workFolder() + "/.quorvane/control-machine", device);
  r.status();
  for (const auto& link : r.links()) {
    if (link.address.rfind("https://", 0) != 0) std::abort();
    for (unsigned char c : link.address)
      if (c <= 0x20 || c >= 0x7F) std::abort();
  }
  return 0;
}

}  // namespace qc
