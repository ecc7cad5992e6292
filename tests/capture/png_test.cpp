// PNG encoding and Base64 as agents receive pictures.

#include <gtest/gtest.h>

#include "capture/png.h"
#include "tests/support/media.h"
#include "base/json_value.h"

namespace qc {

TEST(Base64, IsStandardWithPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xfb\xff\xbf", "+/+/"}};
  for (const auto& c : cases) EXPECT_EQ(base64(c.in), c.out) << c.in;
}

TEST(Png, KeepsEveryPixelOpaqueOrNot) {
  for (bool opaque : {true, false}) {
    Picture picture = blankPicture(7, 3);  // an odd width: rows are not a multiple of anything
    for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = static_cast<uint8_t>(i * 37);
    for (size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = opaque ? 255 : static_cast<uint8_t>(i);
    auto object = pictureObject(picture, "p.png");
    ASSERT_TRUE(object);
    EXPECT_EQ((*object)["name"], "p.png");
    auto decoded = decodePicture((*object)["data"].get<std::string>());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 7u);
    EXPECT_EQ(decoded->height, 3u);
    EXPECT_EQ(decoded->rgba, picture.rgba) << (opaque ? "opaque" : "translucent");
  }
}

TEST(Png, TakesThePixelsAsTheXServerKeepsThem) {
  Picture server = blankPicture(5, 2);
  server.layout = PixelLayout::Bgrx;
  for (size_t i = 0; i < server.rgba.size(); ++i) server.rgba[i] = static_cast<uint8_t>(i * 53);
  auto file = png(server);
  ASSERT_TRUE(file);
  auto decoded = decodePicture(base64(*file));
  ASSERT_TRUE(decoded);
  // Blue and red change places; the fourth byte is not alpha: the picture is opaque.
  EXPECT_EQ(decoded->rgba, inRgba(server).rgba);
  EXPECT_EQ(decoded->rgba[3], 255);
}

TEST(Png, APictureGivenUpIsWrittenThroughItsOwnPixelsToTheSameFile) {
  // One pixel wide, each row's PNG bytes start where its pixels did; wider, they start before.
  for (int32_t width : {1, 2, 7}) {
    for (PixelLayout layout : {PixelLayout::Rgba, PixelLayout::Bgrx}) {
      Picture picture = blankPicture(width, 4);
      picture.layout = layout;
      for (size_t i = 0; i < picture.rgba.size(); ++i)
        picture.rgba[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 29);
      const auto kept = png(picture);
      const auto given = png(std::move(picture));
      ASSERT_TRUE(kept && given);
      EXPECT_EQ(*given, *kept) << width;
    }
  }
}

TEST(Png, RefusesPicturesThatAreNotWhole) {
  EXPECT_FALSE(png(Picture{}));
  Picture short_ = blankPicture(4, 4);
  short_.rgba.pop_back();
  EXPECT_FALSE(png(short_));
}

}  // namespace qc
