#include "capture/region.h"

#include <algorithm>
#include <cmath>

#include "media/scale.h"
#include "base/failure.h"

namespace qc {

namespace {
const char* const NO_AREA = "that region has no area in the window";
const char* const NOT_ENLARGED = "the region could not be enlarged";

// Whole pixels covering [from, to), clipped to [0, limit]: the far edges round outwards, as a
// crop to a fractional rectangle keeps every pixel it touches.
std::pair<double, double> span(double from, double to, double limit) {
  return {std::max(std::floor(from), 0.0), std::min(std::ceil(to), limit)};
}
}  // namespace

Picture zoom(const Picture& picture, const Region& region, double W, double H) {
  const double sx = picture.width / W, sy = picture.height / H;
  // Edges in pixels; numbers from JSON are finite, so these may be infinite but never NaN.
  auto [left, right] = span(region.x * sx, (region.x + region.width) * sx, picture.width);
  auto [top, bottom] = span(region.y * sy, (region.y + region.height) * sy, picture.height);
  if (!(right > left) || !(bottom > top)) fail(NO_AREA);

  const double factor = std::max(1.0, std::min({4.0, W / region.width, H / region.height}));
  const double width = std::trunc(region.width * factor), height = std::trunc(region.height * factor);
  // A region inside the window never comes out larger than the window; one reaching beyond it
  // keeps its own size. Four times the window either way is far more than any agent can use, and
  // refusing beyond that keeps an absurd region (100000 points on a small window) from asking for
  // gigabytes. The scaler refuses what it cannot address (about 2^28 pixels) with the same message.
  if (!(width <= 4 * W) || !(height <= 4 * H)) fail(NOT_ENLARGED);

  const int cropX = static_cast<int>(left), cropY = static_cast<int>(top);
  const int cropWidth = static_cast<int>(right - left), cropHeight = static_cast<int>(bottom - top);

  auto zoomed = resized(picture, {cropX, cropY, cropWidth, cropHeight}, static_cast<int32_t>(width),
                        static_cast<int32_t>(height));
  if (!zoomed) fail(NOT_ENLARGED);
  return std::move(*zoomed);
}

}  // namespace qc
