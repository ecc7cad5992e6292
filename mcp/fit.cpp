#include "mcp/fit.h"

#include <algorithm>
#include <cmath>

#include "capture/png.h"
#include "media/scale.h"

namespace qc {

Pixels fitted(Pixels size) {
  if (size.width <= 0 || size.height <= 0) return size;
  const double width = size.width, height = size.height;
  const double factor =
      std::min({1.0, LONGEST_SIDE / std::max(width, height), std::sqrt(LARGEST_AREA / (width * height))});
  if (factor >= 1) return size;
  // A side that is meant to land on a whole number (the long side on its cap) must not lose a
  // pixel to rounding; the caps are checked again after.
  auto side = [factor](double length) { return std::max(1, static_cast<int32_t>(std::floor(length * factor + 1e-6))); };
  Pixels scaled{std::min(side(width), LONGEST_SIDE), std::min(side(height), LONGEST_SIDE)};
  while (int64_t{scaled.width} * scaled.height > LARGEST_AREA) {
    int32_t& longer = scaled.width >= scaled.height ? scaled.width : scaled.height;
    --longer;
  }
  return scaled;
}

std::optional<Fitted> fitPicture(const std::string& base64Png) {
  auto file = unbase64(base64Png);
  if (!file) return std::nullopt;
  auto declared = pngSize(*file);
  if (!declared) return std::nullopt;
  const Pixels original{declared->first, declared->second}, size = fitted(original);
  if (size == original) return Fitted{base64Png, original, size};

  auto picture = unpng(*file);
  if (!picture) return std::nullopt;
  auto smaller = resized(*picture, {0, 0, picture->width, picture->height}, size.width, size.height);
  if (!smaller) return std::nullopt;
  auto encoded = png(*smaller);
  if (!encoded) return std::nullopt;
  return Fitted{base64(*encoded), original, size};
}

}  // namespace qc
