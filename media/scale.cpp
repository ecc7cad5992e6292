/*
 * Crops and resizes a picture in one libswscale pass, giving nothing when the context cannot be
 * made, the target cannot be allocated or the number of rows written is not the height asked for.
 */
#include "media/scale.h"

#include <new>
#include <vector>

#include "media/av.h"

namespace qc {

std::optional<Picture> resized(const Picture& picture, Crop crop, int32_t width, int32_t height) {
  quietMedia();
  ScaleContext scaler(sws_getContext(crop.width, crop.height, pixelFormat(picture), width, height, AV_PIX_FMT_RGBA,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr,
                                     nullptr, nullptr));
  if (!scaler) return std::nullopt;
  Picture scaled;
  try {
    scaled = blankPicture(width, height);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  std::vector<uint8_t> copy;
  const uint8_t* pixels = convertible(picture, copy);
  // The crop is made by the starting address alone: x 10, y 2 in a picture 100 wide begins (2 *
  // 100 + 10) * 4 = 840 bytes in.
  const uint8_t* source[] = {
      pixels + (static_cast<size_t>(crop.y) * static_cast<size_t>(picture.width) + static_cast<size_t>(crop.x)) * 4};
  // Rows step by the whole picture's width, not the crop's.
  const int sourceStride[] = {picture.width * 4};
  uint8_t* target[] = {scaled.rgba.data()};
  const int targetStride[] = {scaled.width * 4};
  if (sws_scale(scaler.get(), source, sourceStride, 0, crop.height, target, targetStride) != scaled.height)
    return std::nullopt;
  return scaled;
}

}  // namespace qc
