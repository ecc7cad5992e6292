#include "menu/icon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace qc {

namespace {
struct Box {
  double x, y, w, h;  // points, origin at the top left
};

// The square, and the left half taken out of it leaving a border of 1.5 points. Drawn with the
// origin at the bottom left, the second box sits at y 3.5 from the bottom; both boxes are symmetric
// top to bottom, so they read the same from the top.
constexpr Box SQUARE{2, 2, 14, 14};
constexpr double BORDER = 1.5;
constexpr Box HOLLOW{SQUARE.x + BORDER, SQUARE.y + BORDER, SQUARE.w * 0.5 - BORDER, SQUARE.h - 2 * BORDER};

// How much of the pixel (px, py) the box covers, 0 to 1.
double coverage(const Box& box, int px, int py, int scale) {
  double left = static_cast<double>(px) / scale, right = static_cast<double>(px + 1) / scale;
  double top = static_cast<double>(py) / scale, bottom = static_cast<double>(py + 1) / scale;
  double across = std::max(0.0, std::min(right, box.x + box.w) - std::max(left, box.x));
  double down = std::max(0.0, std::min(bottom, box.y + box.h) - std::max(top, box.y));
  return across * down * scale * scale;
}

// A PNG starts with its signature and then its IHDR chunk; anything else does not load.
bool isPng(const std::string& path) {
  static const unsigned char START[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  char head[sizeof START];
  std::ifstream in(path, std::ios::binary);
  return in.read(head, sizeof head) && std::memcmp(head, START, sizeof START) == 0;
}
}  // namespace

Picture drawnIcon(int scale) {
  Picture picture;
  picture.width = picture.height = ICON_POINTS * scale;
  picture.rgba.assign(static_cast<size_t>(picture.width) * picture.height * 4, 0);
  for (int py = 0; py < picture.height; ++py)
    for (int px = 0; px < picture.width; ++px) {
      // Black filled over the square, then the hollow copied in as clear: what the copy covers of a
      // pixel takes that much of its paint away.
      double alpha = coverage(SQUARE, px, py, scale) * (1 - coverage(HOLLOW, px, py, scale));
      picture.rgba[(static_cast<size_t>(py) * picture.width + px) * 4 + 3] =
          static_cast<uint8_t>(std::lround(alpha * 255));
    }
  return picture;
}

StatusIcon statusIcon(const Bundle& bundle) {
  StatusIcon icon;
  if (auto png = bundle.resource("menubar", "png"); png && isPng(*png))
    icon.png = *png;
  else
    icon.drawn = drawnIcon();
  return icon;
}

}  // namespace qc
