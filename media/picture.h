#pragma once
// Pixels as the ports hand them over and the encoders and converters read them.

#include <cstddef>
#include <cstdint>
#include <vector>

// Pixels as 8-bit RGBA rows, top row first, no padding between rows.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;
};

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
