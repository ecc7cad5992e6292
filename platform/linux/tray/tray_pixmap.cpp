#include "platform/linux/tray/tray_pixmap.h"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace qc {

namespace {
struct SpngFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};

struct Colour {
  uint8_t r, g, b;
};
// A mid grey reads on light and dark panels alike; red while capturing, as the menu bar tints it.
constexpr Colour PLAIN{0x9a, 0x9a, 0x9a};
constexpr Colour RED{0xe0, 0x1b, 0x24};
// How much of its coverage a disabled (paused) item keeps.
constexpr double DIMMED = 0.4;
// Icons larger than this are not status-bar images; refusing them keeps a bad file from costing much.
constexpr uint32_t LARGEST = 4096;

std::vector<uint8_t> iconCoverage(const StatusIcon& icon, int32_t size) {
  if (!icon.png.empty())
    if (auto decoded = decodePng(icon.png)) return coverageAt(*decoded, size);
  // The drawn image, or what stands in for a resource that stopped decoding since it was checked.
  return coverageAt(icon.drawn.width > 0 ? icon.drawn : Picture{}, size);
}
}  // namespace

std::optional<Picture> decodePng(const std::string& path) {
  std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(0));
  if (!context) return std::nullopt;
  spng_set_crc_action(context.get(), SPNG_CRC_USE, SPNG_CRC_USE);
  if (spng_set_png_file(context.get(), file.get()) != 0) return std::nullopt;
  spng_ihdr header{};
  if (spng_get_ihdr(context.get(), &header) != 0) return std::nullopt;
  if (header.width == 0 || header.height == 0 || header.width > LARGEST || header.height > LARGEST) return std::nullopt;
  size_t bytes = 0;
  if (spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &bytes) != 0) return std::nullopt;
  Picture picture;
  picture.width = static_cast<int32_t>(header.width);
  picture.height = static_cast<int32_t>(header.height);
  picture.rgba.resize(bytes);
  if (spng_decode_image(context.get(), picture.rgba.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
    return std::nullopt;
  return picture;
}

std::vector<uint8_t> coverageAt(const Picture& picture, int32_t size) {
  std::vector<uint8_t> out(static_cast<size_t>(size) * size, 0);
  if (picture.width <= 0 || picture.height <= 0 || size <= 0) return out;
  const double sx = static_cast<double>(picture.width) / size, sy = static_cast<double>(picture.height) / size;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      // The source area this pixel covers, every source pixel weighted by how much of it is inside.
      const double left = x * sx, right = (x + 1) * sx, top = y * sy, bottom = (y + 1) * sy;
      double sum = 0;
      for (int32_t py = static_cast<int32_t>(top); py < std::min<double>(bottom, picture.height); ++py) {
        const double down = std::min<double>(bottom, py + 1) - std::max<double>(top, py);
        for (int32_t px = static_cast<int32_t>(left); px < std::min<double>(right, picture.width); ++px) {
          const double across = std::min<double>(right, px + 1) - std::max<double>(left, px);
          sum += across * down * picture.rgba[(static_cast<size_t>(py) * picture.width + px) * 4 + 3];
        }
      }
      out[static_cast<size_t>(y) * size + x] = static_cast<uint8_t>(std::lround(sum / (sx * sy)));
    }
  return out;
}

std::vector<TrayPixmap> trayPixmaps(const StatusLook& look) {
  const Colour colour = look.tint == "red" ? RED : PLAIN;
  std::vector<TrayPixmap> made;
  for (int32_t scale = 1; scale <= ICON_SCALE; ++scale) {
    TrayPixmap pixmap;
    pixmap.size = ICON_POINTS * scale;
    const auto coverage = iconCoverage(look.icon, pixmap.size);
    pixmap.argb.resize(coverage.size() * 4);
    for (size_t i = 0; i < coverage.size(); ++i) {
      const double alpha = look.disabled ? coverage[i] * DIMMED : coverage[i];
      pixmap.argb[i * 4] = static_cast<char>(std::lround(alpha));
      pixmap.argb[i * 4 + 1] = static_cast<char>(colour.r);
      pixmap.argb[i * 4 + 2] = static_cast<char>(colour.g);
      pixmap.argb[i * 4 + 3] = static_cast<char>(colour.b);
    }
    made.push_back(std::move(pixmap));
  }
  return made;
}

}  // namespace qc
