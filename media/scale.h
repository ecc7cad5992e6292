#pragma once
// Resizing pictures: the one scaler behind enlarged screenshot regions and pictures made smaller
// for hosts that cap their size.

#include <cstdint>
#include <optional>

#include "media/picture.h"

namespace qc {

// A rectangle of whole pixels inside a picture.
struct Crop {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// The pixels of `crop` (inside `picture`) resized to width × height with a bicubic filter, which
// keeps text sharp both ways; nothing when the scaler refuses the sizes or memory runs out.
std::optional<Picture> resized(const Picture& picture, Crop crop, int32_t width, int32_t height);

}  // namespace qc
