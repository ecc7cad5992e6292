#pragma once
// Pixels as the ports hand them over and the encoders and converters read them.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qc {

// How a picture's pixels are laid out in memory, 4 bytes each.
enum class PixelLayout {
  Rgba,  // red, green, blue, alpha
  Bgrx,  // blue, green, red and a byte to ignore: opaque, as an X server keeps a 24-bit window
};

// Pixels as rows of 4 bytes a pixel, top row first, no padding between rows. A backend may hand
// over its own layout so the pixels are converted once, by whoever uses them.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;  // in `layout`, RGBA unless said otherwise
  PixelLayout layout = PixelLayout::Rgba;
};

// Pixels someone else owns, lent for the length of one call: read, converted or copied before it
// returns, never kept. Rows of 4 bytes a pixel, top row first, no padding between rows, with
// PICTURE_SLACK bytes readable after the last.
struct PictureView {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  PixelLayout layout = PixelLayout::Rgba;
  explicit operator bool() const { return pixels != nullptr; }
};

// The picture with its pixels in RGBA, for those that read them one by one.
inline Picture inRgba(Picture picture) {
  if (picture.layout == PixelLayout::Bgrx) {
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
      std::swap(picture.rgba[i], picture.rgba[i + 2]);
      picture.rgba[i + 3] = 255;
    }
    picture.layout = PixelLayout::Rgba;
  }
  return picture;
}

// Image converters read and write a little past the end of the last row for speed; a picture
// whose buffer has this much room to spare after its pixels is handed to them without a copy.
inline constexpr size_t PICTURE_SLACK = 256;

// A picture of width × height pixels, all zero, with that room to spare.
inline Picture blankPicture(int32_t width, int32_t height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  picture.rgba.reserve(bytes + PICTURE_SLACK);
  picture.rgba.resize(bytes);
  return picture;
}

}  // namespace qc
