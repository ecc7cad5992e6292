#include "capture/png.h"

#include <spng.h>

extern "C" {
#include <libavutil/base64.h>
}

#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {
struct SpngFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
struct MallocFree {
  void operator()(void* bytes) const { std::free(bytes); }
};

bool opaque(const Picture& picture) {
  for (size_t i = 3; i < picture.rgba.size(); i += 4)
    if (picture.rgba[i] != 255) return false;
  return true;
}
}  // namespace

std::optional<std::string> png(const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
  const size_t width = static_cast<size_t>(picture.width);
  if (picture.rgba.size() != width * static_cast<size_t>(picture.height) * 4) return std::nullopt;

  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!context) return std::nullopt;
  spng_ctx* png = context.get();
  // Window pictures are mostly flat areas and sharp edges: measured on such pictures, level 6
  // without row filters gives smaller files faster than the adaptive filters (bench/screenshot).
  spng_set_option(png, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, 6);
  spng_set_option(png, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);

  // Screens are opaque: dropping the alpha channel there makes the file a quarter smaller to
  // compress and says the same.
  const bool rgb = opaque(picture);
  spng_ihdr header{};
  header.width = static_cast<uint32_t>(picture.width);
  header.height = static_cast<uint32_t>(picture.height);
  header.bit_depth = 8;
  header.color_type = rgb ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(png, &header) != 0) return std::nullopt;

  if (!rgb) {
    if (spng_encode_image(png, picture.rgba.data(), picture.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
      return std::nullopt;
  } else {
    if (spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0)
      return std::nullopt;
    std::vector<uint8_t> row(width * 3);
    const uint8_t* source = picture.rgba.data();
    for (int32_t y = 0; y < picture.height; ++y) {
      for (size_t x = 0; x < width; ++x, source += 4) {
        row[x * 3] = source[0];
        row[x * 3 + 1] = source[1];
        row[x * 3 + 2] = source[2];
      }
      int status = spng_encode_row(png, row.data(), row.size());
      // The last row answers SPNG_EOI once the file is complete.
      if (status != 0 && !(status == SPNG_EOI && y == picture.height - 1)) return std::nullopt;
    }
  }

  size_t length = 0;
  int error = 0;
  std::unique_ptr<void, MallocFree> bytes(spng_get_png_buffer(png, &length, &error));
  if (!bytes || error != 0) return std::nullopt;
  return std::string(static_cast<const char*>(bytes.get()), length);
}

namespace {
// A decoder reading `file`, its header checked; nothing for bytes that are no PNG file.
std::unique_ptr<spng_ctx, SpngFree> decoder(std::string_view file, spng_ihdr& header) {
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(0));
  if (!context || spng_set_png_buffer(context.get(), file.data(), file.size()) != 0 ||
      spng_get_ihdr(context.get(), &header) != 0)
    return nullptr;
  return context;
}

// Pictures as the helper makes them stay far below this; a larger header is refused before any
// memory is asked for.
constexpr uint64_t LARGEST = uint64_t{1} << 28;
}  // namespace

std::optional<std::pair<int32_t, int32_t>> pngSize(std::string_view file) {
  spng_ihdr header{};
  if (!decoder(file, header) || uint64_t{header.width} * header.height > LARGEST) return std::nullopt;
  return std::pair{static_cast<int32_t>(header.width), static_cast<int32_t>(header.height)};
}

std::optional<Picture> unpng(std::string_view file) {
  spng_ihdr header{};
  auto context = decoder(file, header);
  if (!context || uint64_t{header.width} * header.height > LARGEST) return std::nullopt;
  size_t bytes = 0;
  if (spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &bytes) != 0) return std::nullopt;
  Picture picture = blankPicture(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height));
  if (bytes != picture.rgba.size() ||
      spng_decode_image(context.get(), picture.rgba.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
    return std::nullopt;
  return picture;
}

std::optional<std::string> unbase64(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() >= static_cast<size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  std::string bytes(AV_BASE64_DECODE_SIZE(text.size()), '\0');
  // FFmpeg's decoder wants a NUL-terminated string.
  std::string terminated(text);
  int length = av_base64_decode(reinterpret_cast<uint8_t*>(bytes.data()), terminated.c_str(), static_cast<int>(bytes.size()));
  if (length < 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

std::string base64(std::string_view bytes) {
  // FFmpeg's encoder takes an int size; pictures are bounded far below that (see region.cpp).
  if (bytes.size() >= static_cast<size_t>(std::numeric_limits<int>::max() / 4 * 3)) return {};
  std::string text(AV_BASE64_SIZE(bytes.size()), '\0');
  av_base64_encode(text.data(), static_cast<int>(text.size()), reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<int>(bytes.size()));
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::optional<Json> pictureObject(const Picture& picture, const std::string& name) {
  auto file = png(picture);
  if (!file) return std::nullopt;
  std::string data = base64(*file);
  if (data.empty()) return std::nullopt;
  return Json{{"mime", "image/png"}, {"data", std::move(data)}, {"name", name}};
}
