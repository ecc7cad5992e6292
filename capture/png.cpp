#include "capture/png.h"
#include "base/json_value.h"

#include <libdeflate.h>
#include <spng.h>

extern "C" {
#include <libavutil/base64.h>
}

#include <cstring>
#include <limits>
#include <memory>

namespace qc {

namespace {
// Window pictures are mostly flat areas and sharp edges: unfiltered rows compress to smaller files
// faster than adaptive filters. libdeflate at this level gives files no larger than zlib's level 6
// gave (bench/screenshot), in about half the time.
constexpr int LEVEL = 7;

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

bool opaque(const Picture& picture) {
  if (picture.layout == PixelLayout::Bgrx) return true;
  for (size_t i = 3; i < picture.rgba.size(); i += 4)
    if (picture.rgba[i] != 255) return false;
  return true;
}

void putWord(std::string& out, uint32_t word) {
  const char bytes[] = {char(word >> 24), char(word >> 16), char(word >> 8), char(word)};
  out.append(bytes, 4);
}

// A chunk: length, type, data, and the CRC of type and data.
void putChunk(std::string& out, const char type[4], const uint8_t* data, size_t length) {
  putWord(out, static_cast<uint32_t>(length));
  const size_t typeAt = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char*>(data), length);
  putWord(out, libdeflate_crc32(0, out.data() + typeAt, length + 4));
}

// The image data as the PNG's rows, each with its filter byte (none), in one pass over the pixels.
// `out` may be the pixels themselves when the picture is opaque: each row of 3-byte pixels starts
// no later than its 4-byte pixels did, and each pixel is read whole before it is written.
void rows(const Picture& picture, bool rgb, uint8_t* out) {
  const size_t width = static_cast<size_t>(picture.width);
  const uint8_t* in = picture.rgba.data();
  const bool bgrx = picture.layout == PixelLayout::Bgrx;
  for (int32_t y = 0; y < picture.height; ++y) {
    if (!rgb) {
      *out++ = 0;
      std::memcpy(out, in, width * 4);
      out += width * 4;
      in += width * 4;
      continue;
    }
    for (size_t x = 0; x < width; ++x, in += 4, out += 3) {
      const uint8_t first = in[0], second = in[1], third = in[2];
      if (x == 0) *out++ = 0;
      out[0] = bgrx ? third : first;
      out[1] = second;
      out[2] = bgrx ? first : third;
    }
  }
}

// The PNG file of rows made by rows().
std::optional<std::string> file(const uint8_t* raw, size_t rawBytes, size_t width, size_t height, bool rgb) {
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(LEVEL));
  if (!compressor) return std::nullopt;
  const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rawBytes);
  std::unique_ptr<uint8_t[]> packed(new uint8_t[bound]);
  const size_t packedBytes = libdeflate_zlib_compress(compressor.get(), raw, rawBytes, packed.get(), bound);
  if (packedBytes == 0 || packedBytes > 0x7FFFFFFF) return std::nullopt;

  std::string out;
  out.reserve(8 + 25 + 12 + packedBytes + 12);
  out.append("\x89PNG\r\n\x1a\n", 8);
  uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    header[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  header[8] = 8;            // bits per channel
  header[9] = rgb ? 2 : 6;  // truecolour, with alpha or not; compression, filter method, interlace 0
  putChunk(out, "IHDR", header, sizeof header);
  putChunk(out, "IDAT", packed.get(), packedBytes);
  putChunk(out, "IEND", nullptr, 0);
  return out;
}

// Whether the picture can be written as a PNG: whole, and of sizes a PNG can say.
bool whole(const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  const size_t width = static_cast<size_t>(picture.width), height = static_cast<size_t>(picture.height);
  // PNG sizes are 31-bit; pictures are bounded far below that (see region.cpp).
  return picture.rgba.size() == width * height * 4 && width <= 0x7FFFFFFF / 5 && height <= 0x7FFFFFFF / 5;
}
}  // namespace

std::optional<std::string> png(const Picture& picture) {
  if (!whole(picture)) return std::nullopt;
  const size_t width = static_cast<size_t>(picture.width), height = static_cast<size_t>(picture.height);
  // Screens are opaque: dropping the alpha channel there makes the file a quarter smaller to
  // compress and says the same.
  const bool rgb = opaque(picture);
  const size_t rawBytes = (1 + width * (rgb ? 3 : 4)) * height;
  std::unique_ptr<uint8_t[]> raw(new uint8_t[rawBytes]);  // written whole, so not cleared first
  rows(picture, rgb, raw.get());
  return file(raw.get(), rawBytes, width, height, rgb);
}

std::optional<std::string> png(Picture&& picture) {
  if (!whole(picture) || !opaque(picture)) return png(static_cast<const Picture&>(picture));
  const size_t width = static_cast<size_t>(picture.width), height = static_cast<size_t>(picture.height);
  rows(picture, true, picture.rgba.data());
  return file(picture.rgba.data(), (1 + width * 3) * height, width, height, true);
}

namespace {
struct SpngFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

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
  int length =
      av_base64_decode(reinterpret_cast<uint8_t*>(bytes.data()), terminated.c_str(), static_cast<int>(bytes.size()));
  if (length < 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

std::string base64(std::string_view bytes) {
  // FFmpeg's encoder takes an int size; pictures are bounded far below that (see region.cpp).
  if (bytes.size() >= static_cast<size_t>(std::numeric_limits<int>::max()) / 4 * 3) return {};
  std::string text(AV_BASE64_SIZE(bytes.size()), '\0');
  av_base64_encode(text.data(), static_cast<int>(text.size()), reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<int>(bytes.size()));
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

namespace {
std::optional<Json> objectOf(const std::optional<std::string>& file, const std::string& name) {
  if (!file) return std::nullopt;
  std::string data = base64(*file);
  if (data.empty()) return std::nullopt;
  return Json{{"mime", "image/png"}, {"data", std::move(data)}, {"name", name}};
}
}  // namespace

std::optional<Json> pictureObject(const Picture& picture, const std::string& name) {
  return objectOf(png(picture), name);
}

std::optional<Json> pictureObject(Picture&& picture, const std::string& name) {
  return objectOf(png(std::move(picture)), name);
}

}  // namespace qc
