// Screenshot regions from arbitrary JSON against a window of W × H points (doubles from the
// input's first 16 bytes) whose picture is up to 64 × 64 pixels (the next 2 bytes): the cut-out is
// refused with a message or is a picture whose pixels are all there.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "capture/region.h"
#include "request/parse.h"
#include "base/failure.h"
#include "base/json_value.h"

namespace qc {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t HEAD = 2 * sizeof(double) + 2;
  if (size < HEAD) return 0;
  double W, H;
  std::memcpy(&W, data, sizeof W);
  std::memcpy(&H, data + sizeof W, sizeof H);
  Picture picture = blankPicture(data[16] % 64 + 1, data[17] % 64 + 1);
  auto params = parseLine(std::string_view(reinterpret_cast<const char*>(data) + HEAD, size - HEAD));
  if (!params) return 0;
  auto region = screenshotRequest(*params).region;
  if (!region) return 0;
  try {
    Picture part = zoom(picture, *region, W, H);
    if (part.width <= 0 || part.height <= 0) std::abort();
    if (part.rgba.size() < static_cast<size_t>(part.width) * static_cast<size_t>(part.height) * 4) std::abort();
  } catch (const Failure&) {
  }
  return 0;
}

}  // namespace qc
