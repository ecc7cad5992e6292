// Arbitrary bytes as an Info.plist (XML or binary): the reader answers string values or nothing.

#include <cstdint>
#include <string_view>

#include "platform/bundle.h"

namespace qc {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  infoStrings(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

}  // namespace qc
