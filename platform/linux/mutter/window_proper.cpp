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

bool cropInside(const VideoFrame& frame) {
  return frame.pixels && frame.cropX >= 0 && frame.cropY >= 0 && frame.cropWidth > 0 && frame.cropHeight > 0 &&
         frame.cropX + frame.cropWidth <= frame.width && frame.cropY + frame.cropHeight <= frame.height;
}

// The opaque span along the surface's middle row, then along the column through that span's middle.
std::optional<ProperBox> opaqueBox(const VideoFrame& frame) {
  const int32_t row = frame.cropY + frame.cropHeight / 2;
  auto across = opaqueSpan(frame.cropX, frame.cropWidth, [&](int32_t x) { return opaque(frame, x, row); });
  if (!across) return std::nullopt;
  const int32_t column = frame.cropX + (across->first + across->second) / 2;
  auto down = opaqueSpan(frame.cropY, frame.cropHeight, [&](int32_t y) { return opaque(frame, column, y); });
  if (!down) return std::nullopt;
  return ProperBox{across->first, down->first, across->second - across->first + 1, down->second - down->first + 1};
}
}  // namespace

std::optional<ProperBox> properBoxIn(const VideoFrame& frame) {
  if (!cropInside(frame)) return std::nullopt;
  return opaqueBox(frame);
}

std::optional<ProperPlace> properPlaceIn(const VideoFrame& frame, int32_t width, int32_t height) {
  const int32_t surfaceWidth = frame.cropWidth, surfaceHeight = frame.cropHeight;
  if (!cropInside(frame) || width < 1 || height < 1) return std::nullopt;
  if (near(surfaceWidth, width) && near(surfaceHeight, height)) return ProperPlace{};
  if (surfaceWidth < width - 1 || surfaceHeight < height - 1) return std::nullopt;
  auto box = opaqueBox(frame);
  if (!box || !near(box->width, width) || !near(box->height, height)) return std::nullopt;
  return ProperPlace{box->x, box->y};
}

}  // namespace qc
