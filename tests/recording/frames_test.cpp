// Pictures out of recordings: times, and the way a track says its pictures are shown.

#include <gtest/gtest.h>

#include "base/failure.h"
#include "process/globals.h"
#include "recording/frames.h"
#include "recording/mp4_writer.h"
#include "recording/yuv_frames.h"
#include "tests/support/child.h"
#include "tests/support/media.h"
#include "base/json_value.h"
#include "request/parse.h"

namespace qc {

namespace {
// 64 × 48 pictures, red on the left half and blue on the right, 10 a second for `seconds`.
void record(const std::string& path, int seconds) {
  Mp4Writer writer(path, VideoFormat{64, 48, 10, false});
  ASSERT_FALSE(writer.begin());
  YuvFrames converter(64, 48);
  for (int step = 0; step < seconds * 10; ++step) {
    Picture picture = blankPicture(64, 48);
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
      const bool left = (i / 4) % 64 < 32;
      picture.rgba[i] = left ? 255 : 0;
      picture.rgba[i + 2] = left ? 0 : 255;
      picture.rgba[i + 3] = 255;
    }
    writer.video(converter.convert(picture), step / 10.0);
  }
  ASSERT_FALSE(writer.finish());
}
}  // namespace

TEST(Frames, TenSecondsInFourPictures) {
  TempDir dir;
  RECORDINGS = dir.path();
  record(dir.file("ten.mp4"), 10);
  Json taken = frames(framesRequest({{"recording", "ten"}}));
  EXPECT_EQ(taken["recording"], "ten");
  EXPECT_EQ(taken["seconds"], 10.0);
  std::vector<std::string> names;
  std::vector<double> times;
  for (const Json& frame : taken["frames"]) {
    names.push_back(frame["name"]);
    times.push_back(frame["at"]);
  }
  // "%.1f" rounds the names' halves to even; "at" rounds them away from zero.
  EXPECT_EQ(names, (std::vector<std::string>{"frame-1.2s.png", "frame-3.8s.png", "frame-6.2s.png", "frame-8.8s.png"}));
  EXPECT_EQ(times, (std::vector<double>{1.3, 3.8, 6.3, 8.8}));
}

TEST(Frames, PicturesAreTurnedAsTheTrackSays) {
  TempDir dir;
  RECORDINGS = dir.path();
  record(dir.file("upright.mp4"), 1);
  ASSERT_TRUE(turnedCopy(dir.file("upright.mp4"), dir.file("turned.mp4"), 90));
  auto upright = decodePicture(
      frames(framesRequest({{"recording", "upright"}, {"count", 1}}))["frames"][0]["data"].get<std::string>());
  auto turned = decodePicture(
      frames(framesRequest({{"recording", "turned"}, {"count", 1}}))["frames"][0]["data"].get<std::string>());
  ASSERT_TRUE(upright && turned);
  EXPECT_EQ(upright->width, 64u);
  EXPECT_EQ(upright->height, 48u);
  EXPECT_GT(upright->rgb(8, 24) >> 16, 200u);  // red on the left
  // A quarter turn clockwise: the left half is now at the top.
  EXPECT_EQ(turned->width, 48u);
  EXPECT_EQ(turned->height, 64u);
  EXPECT_GT(turned->rgb(24, 8) >> 16, 200u);
  EXPECT_GT(turned->rgb(24, 56) & 0xff, 200u);
}

TEST(Frames, FilesThatAreNoRecording) {
  TempDir dir;
  RECORDINGS = dir.path();
  writeFile(dir.file("text.mp4"), "not a video");
  try {
    frames(framesRequest({{"recording", "text"}}));
    FAIL();
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()), "text.mp4 could not be opened: Invalid data found when processing input");
  }
  try {
    frames(framesRequest({{"recording", std::string("te\0xt", 5)}}));
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, std::string("there is no recording called te\0xt here", 39));
  }
}

}  // namespace qc
