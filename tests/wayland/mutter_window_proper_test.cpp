// Where an accessible window lies in a mutter window cast's frame: the surface itself (GTK 3, whose
// window counts its shadow) or the opaque window proper inside a see-through shadow (GTK 4), and
// where that window proper is when its size is not known (GTK 3's).

#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/mutter/window_proper.h"

namespace qc {

namespace {
// A frame of `frameWidth` × `frameHeight` whose crop (the surface) starts at cropX, cropY with the
// given size; inside it an opaque rectangle `inner` (x, y relative to the crop), the rest of the
// surface a shadow's black of partial alpha.
struct Surface {
  int32_t frameWidth, frameHeight, cropX, cropY, cropWidth, cropHeight;
  Rect inner;

  // The frame, its pixels in `pixels`.
  VideoFrame frame(std::vector<uint8_t>& pixels) const {
    pixels.assign(size_t(frameWidth) * size_t(frameHeight) * 4, 0);
    for (int32_t y = 0; y < cropHeight && cropY + y < frameHeight; ++y)
      for (int32_t x = 0; x < cropWidth && cropX + x < frameWidth; ++x) {
        uint8_t* at = pixels.data() + (size_t(cropY + y) * size_t(frameWidth) + size_t(cropX + x)) * 4;
        const bool proper = x >= inner.x && x < inner.x + inner.width && y >= inner.y && y < inner.y + inner.height;
        at[0] = at[1] = at[2] = proper ? 0xf0 : 0;
        at[3] = proper ? 0xff : uint8_t(10 + x % 40);
      }
    return VideoFrame{pixels.data(), frameWidth, frameHeight, frameWidth * 4, AV_PIX_FMT_BGR0,
                      cropX,         cropY,      cropWidth,   cropHeight};
  }
};
}  // namespace

TEST(MutterWindowProper, IsTheSurfaceOrTheOpaquePartInsideItsShadow) {
  struct Case {
    const char* what;
    Surface surface;
    int32_t width, height;
    std::optional<ProperPlace> want;
  } cases[] = {
      {"GTK 3: the surface has the window's size, shadow and all",
       {200, 150, 0, 0, 120, 90, {10, 8, 100, 70}},
       120,
       90,
       ProperPlace{0, 0}},
      {"one point of rounding either way", {200, 150, 0, 0, 121, 89, {10, 8, 100, 70}}, 120, 90, ProperPlace{0, 0}},
      {"GTK 4: the window proper inside an uneven shadow",
       {200, 150, 0, 0, 120, 90, {7, 4, 100, 70}},
       100,
       70,
       ProperPlace{7, 4}},
      {"the crop's own corner does not count",
       {200, 150, 30, 20, 120, 90, {7, 4, 100, 70}},
       100,
       70,
       ProperPlace{7, 4}},
      {"a cast of another window: its window proper is another size",
       {200, 150, 0, 0, 120, 90, {7, 4, 90, 70}},
       100,
       70,
       std::nullopt},
      {"a surface smaller than the window", {200, 150, 0, 0, 80, 60, {0, 0, 80, 60}}, 100, 70, std::nullopt},
      {"a surface without an opaque pixel", {200, 150, 0, 0, 120, 90, {0, 0, 0, 0}}, 100, 70, std::nullopt},
      {"a crop that leaves the frame", {200, 150, 150, 100, 120, 90, {7, 4, 100, 70}}, 100, 70, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> pixels;
    auto got = properPlaceIn(c.surface.frame(pixels), c.width, c.height);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->x, c.want->x);
      EXPECT_EQ(got->y, c.want->y);
    }
  }
}

TEST(MutterWindowProper, ItsBoxIsTheOpaquePartOfTheSurface) {
  struct Case {
    const char* what;
    Surface surface;
    std::optional<ProperBox> want;
  } cases[] = {
      {"inside an uneven shadow", {200, 150, 0, 0, 120, 90, {7, 4, 100, 70}}, ProperBox{7, 4, 100, 70}},
      {"the crop's own corner does not count", {200, 150, 30, 20, 120, 90, {7, 4, 100, 70}}, ProperBox{7, 4, 100, 70}},
      {"no shadow (a maximised window): the whole surface",
       {200, 150, 0, 0, 120, 90, {0, 0, 120, 90}},
       ProperBox{0, 0, 120, 90}},
      {"a surface without an opaque pixel", {200, 150, 0, 0, 120, 90, {0, 0, 0, 0}}, std::nullopt},
      {"a crop that leaves the frame", {200, 150, 150, 100, 120, 90, {7, 4, 100, 70}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> pixels;
    EXPECT_EQ(properBoxIn(c.surface.frame(pixels)), c.want);
  }
}

}  // namespace qc
