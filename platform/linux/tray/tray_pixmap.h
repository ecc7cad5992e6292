#pragma once
// The status item's image as a tray shows it: ARGB32 pixmaps in network byte order, one per size.
// The image is a template (only its coverage counts), so it is painted here in the colour of the
// state, since a tray does not colour pictures for us.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_ui.h"

namespace qc {

struct TrayPixmap {
  int32_t size = 0;  // width and height in pixels
  std::string argb;  // size × size pixels, A R G B bytes each
};

// 18 × 18 and 36 × 36 pixels, both from the same image.
std::vector<TrayPixmap> trayPixmaps(const StatusLook& look);

// A PNG file's pixels; nothing when the file cannot be read or decoded.
std::optional<Picture> decodePng(const std::string& path);

// The coverage of `picture` averaged over areas into size × size pixels (alpha only).
std::vector<uint8_t> coverageAt(const Picture& picture, int32_t size);

}  // namespace qc
