#include "platform/linux/mutter/window_proper.h"

#include <cstdlib>

namespace qc {

namespace {
bool near(int32_t a, int32_t b) { return std::abs(a - b) <= 1; }

// Whether the pixel at x, y of the frame (frame pixels) is opaque: the fourth byte of every
// format the streams take (BGRx, BGRA, RGBx, RGBA) is its alpha.
bool opaque(const VideoFrame& frame, int32_t x, int32_t y) {
  return frame.pixels[size_t(y) * size_t(frame.stride) + size_t(x) * 4 + 3] == 0xff;
}

// The first and last opaque pixel from `from` for `count` steps of `step` (x or y of a line).
template <typename At>
std::optional<std::pair<int32_t, int32_t>> opaqueSpan(int32_t from, int32_t count, At at) {
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < count; ++i)
    if (at(from + i)) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return std::nullopt;
  return std::pair{first, last};
}
}  // namespace

std::optional<ProperPlace> properPlaceIn(const VideoFrame& frame, int32_t width, int32_t height) {
  const int32_t surfaceWidth = frame.cropWidth, surfaceHeight = frame.cropHeight;
  if (!frame.pixels || width < 1 || height < 1 || frame.cropX < 0 || frame.cropY < 0 ||
      frame.cropX + surfaceWidth > frame.width || frame.cropY + surfaceHeight > frame.height)
    return std::nullopt;
  if (near(surfaceWidth, width) && near(surfaceHeight, height)) return ProperPlace{};
  if (surfaceWidth < width - 1 || surfaceHeight < height - 1) return std::nullopt;
  const int32_t row = frame.cropY + surfaceHeight / 2;
  auto across = opaqueSpan(frame.cropX, surfaceWidth, [&](int32_t x) { return opaque(frame, x, row); });
  if (!across || !near(across->second - across->first + 1, width)) return std::nullopt;
  const int32_t column = frame.cropX + across->first + width / 2;
  auto down = opaqueSpan(frame.cropY, surfaceHeight, [&](int32_t y) { return opaque(frame, column, y); });
  if (!down || !near(down->second - down->first + 1, height)) return std::nullopt;
  return ProperPlace{across->first, down->first};
}

}  // namespace qc
