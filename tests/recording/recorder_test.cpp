// The recorder against a capture port whose deliveries the test makes itself.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "base/failure.h"
#include "recording/frame_reader.h"
#include "recording/recorder.h"
#include "tests/support/child.h"
#include "tests/support/media.h"

namespace qc {

namespace {
class HandStream : public FrameStream {
 public:
  void stop() override {}
};

class HandCapture : public Capture {
 public:
  bool allowed() override { return true; }
  bool request() override { return true; }
  std::vector<ShareableWindow> windows() override { return {}; }
  Picture picture(const ShareableWindow&, int32_t, int32_t) override { return {}; }
  std::unique_ptr<FrameStream> stream(const ShareableWindow&, const StreamOptions& options,
                                      std::function<void(StreamFrame&&)> onFrame,
                                      std::function<void(SoundChunk&&)> onSound) override {
    asked = options;
    frame = std::move(onFrame);
    sound = std::move(onSound);
    return std::make_unique<HandStream>();
  }
  StreamOptions asked;
  std::function<void(StreamFrame&&)> frame;
  std::function<void(SoundChunk&&)> sound;
};

StreamFrame picture(double time, int32_t width = 64, int32_t height = 48, FrameStatus status = FrameStatus::Complete) {
  StreamFrame frame;
  frame.time = time;
  frame.status = status;
  if (status == FrameStatus::Complete) {
    frame.picture = blankPicture(width, height);
    std::fill(frame.picture.rgba.begin(), frame.picture.rgba.end(), 200);
  }
  return frame;
}

SoundChunk silence(double time) {
  SoundChunk chunk;
  chunk.time = time;
  chunk.samples.assign(960 * 2, 0.0f);
  return chunk;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = std::make_unique<Platform>();
    auto capture = std::make_unique<HandCapture>();
    hand = capture.get();
    made->capture = std::move(capture);
    usePlatform(std::move(made));
  }
  void TearDown() override { usePlatform(nullptr); }
  std::unique_ptr<Recorder> make(bool audio, const std::string& name = "r.mp4") {
    return std::make_unique<Recorder>(RecordingRequest{
        "com.example.a", dir.file(name), ShareableWindow{501, 0, {0, 0, 64, 48}, 1, {}}, 64, 48, 10, audio, 60});
  }
  // Waits (without assuming any speed) until the encoder has written `count` pictures.
  static void writtenUpTo(Recorder& recorder, int64_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (recorder.counts().written < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  TempDir dir;
  HandCapture* hand = nullptr;
};
}  // namespace

TEST_F(RecorderTest, WritesFromTheFirstCompleteFrameUntilStopped) {
  auto recorder = make(true);
  recorder->start();
  EXPECT_EQ(hand->asked.width, 64);
  EXPECT_EQ(hand->asked.height, 48);
  EXPECT_EQ(hand->asked.fps, 10);
  EXPECT_TRUE(hand->asked.sound);
  ASSERT_TRUE(hand->sound);

  hand->sound(silence(4.9));  // before any picture: dropped
  hand->frame(picture(5.0, 64, 48, FrameStatus::Idle));
  hand->frame(picture(5.1, 64, 48, FrameStatus::Blank));
  EXPECT_EQ(recorder->counts().delivered, 0);
  for (int k = 0; k < 10; ++k) {
    const double at = 5.2 + k * 0.1;
    hand->frame(picture(at));
    writtenUpTo(*recorder, k + 1);
    for (int c = 0; c < 5; ++c) hand->sound(silence(at + c * 0.02));
  }
  const double seconds = recorder->stop();
  EXPECT_GE(seconds, 0);
  EXPECT_LE(seconds, 60);

  // Deliveries after stop are ignored.
  hand->frame(picture(7.0));
  auto counts = recorder->counts();
  EXPECT_EQ(counts.delivered, 10);
  EXPECT_EQ(counts.dropped, 0);
  EXPECT_EQ(counts.written, 10);

  auto file = probeMedia(dir.file("r.mp4"));
  ASSERT_TRUE(file);
  const Track* video = file->find("h264");
  const Track* sound = file->find("aac");
  ASSERT_TRUE(video && sound);
  EXPECT_EQ(video->width, 64);
  EXPECT_EQ(video->height, 48);
  EXPECT_EQ(video->frames, 10);
  EXPECT_EQ(sound->sampleRate, 48000);
  EXPECT_EQ(sound->channels, 2);
  // The file's time starts at the first picture, sound included: one second of both.
  EXPECT_NEAR(file->seconds, 1.0, 0.1);
}

TEST_F(RecorderTest, WithoutSoundTheStreamIsNotAskedForIt) {
  auto recorder = make(false);
  recorder->start();
  EXPECT_FALSE(hand->asked.sound);
  EXPECT_FALSE(hand->sound);
  hand->frame(picture(1.0));
  recorder->stop();
  auto file = probeMedia(dir.file("r.mp4"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->tracks.size(), 1u);
  EXPECT_TRUE(file->find("h264"));
}

TEST_F(RecorderTest, NothingRecordedWithoutACompleteFrame) {
  auto recorder = make(true);
  recorder->start();
  hand->frame(picture(1.0, 64, 48, FrameStatus::Blank));
  hand->sound(silence(1.0));
  try {
    recorder->stop();
    FAIL() << "stopped without a picture";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "nothing was recorded: the window showed no picture while it ran");
  }
  EXPECT_FALSE(exists(dir.file("r.mp4")));
}

TEST_F(RecorderTest, NeverReplacesAFile) {
  writeFile(dir.file("r.mp4"), "kept");
  try {
    make(false);
    FAIL() << "a recorder replaced a file";
  } catch (const Failure& error) {
    EXPECT_EQ(std::string(error.what()), "could not create " + dir.file("r.mp4") + ": File exists");
  }
  EXPECT_EQ(readFile(dir.file("r.mp4")), "kept");
}

TEST_F(RecorderTest, DeliveryNeverWaitsAndEveryFrameIsWrittenOrDropped) {
  auto recorder = std::make_unique<Recorder>(RecordingRequest{"com.example.a", dir.file("big.mp4"),
                                                              ShareableWindow{501, 0, {0, 0, 1280, 720}, 1, {}}, 1280,
                                                              720, 30, false, 60});
  recorder->start();
  for (int k = 0; k < 40; ++k) hand->frame(picture(k / 30.0, 1280, 720));
  recorder->stop();
  auto counts = recorder->counts();
  EXPECT_EQ(counts.delivered, 40);
  // A dropped frame's slot may be filled by repeating the picture before it, so every delivered
  // frame is written or dropped, and no more than one picture is written per slot of the 40.
  EXPECT_GE(counts.written + counts.dropped, 40);
  EXPECT_LE(counts.written, 40);
  auto file = probeMedia(dir.file("big.mp4"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->find("h264")->frames, counts.written);
}

TEST_F(RecorderTest, ARecorderThatIsNeverStoppedKeepsWhatItHas) {
  auto recorder = make(false, "kept.mp4");
  recorder->start();
  for (int k = 0; k < 3; ++k) {
    hand->frame(picture(k * 0.1));
    writtenUpTo(*recorder, k + 1);
  }
  recorder.reset();
  auto file = probeMedia(dir.file("kept.mp4"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->find("h264")->frames, 3);

  // One that never had a picture leaves nothing behind.
  make(false, "empty.mp4")->start();
  EXPECT_FALSE(exists(dir.file("empty.mp4")));
}

namespace {
// A complete frame of one colour as the X server keeps its pixels: blue, green, red, unused.
StreamFrame serverPicture(double time, uint8_t red, uint8_t green, uint8_t blue) {
  StreamFrame frame = picture(time);
  frame.picture.layout = PixelLayout::Bgrx;
  for (size_t i = 0; i < frame.picture.rgba.size(); i += 4) {
    frame.picture.rgba[i] = blue;
    frame.picture.rgba[i + 1] = green;
    frame.picture.rgba[i + 2] = red;
    frame.picture.rgba[i + 3] = 0;
  }
  return frame;
}

StreamFrame unchangedFrame(double time) {
  StreamFrame frame;
  frame.time = time;
  frame.unchanged = true;
  return frame;
}

// The colour shown at the middle of the video at `seconds`, as 0xRRGGBB with each channel taken as
// full or none (H.264 keeps colours only near what they were).
uint32_t colourAt(const std::string& path, double seconds) {
  FrameReader reader(path);
  auto shown = reader.at(seconds, 0.05);
  if (!shown) return 0xFFFFFFFFu;
  const Picture rgba = inRgba(std::move(*shown));
  const uint8_t* pixel = rgba.rgba.data() + (size_t(rgba.height / 2) * size_t(rgba.width) + size_t(rgba.width / 2)) * 4;
  auto near = [](uint8_t channel) { return channel > 128 ? 0xFFu : 0u; };
  return near(pixel[0]) << 16 | near(pixel[1]) << 8 | near(pixel[2]);
}
}  // namespace

TEST_F(RecorderTest, UnchangedFramesRepeatTheLastPictureAtTheirOwnTimes) {
  auto recorder = make(false);
  recorder->start();
  hand->frame(serverPicture(1.0, 255, 0, 0));
  for (int k = 1; k <= 4; ++k) hand->frame(unchangedFrame(1.0 + k * 0.1));
  hand->frame(serverPicture(1.5, 0, 0, 255));
  hand->frame(unchangedFrame(1.6));
  recorder->stop();
  EXPECT_EQ(recorder->counts().written, 7);
  const std::string file = dir.file("r.mp4");
  ASSERT_EQ(probeMedia(file)->find("h264")->frames, 7);
  EXPECT_EQ(colourAt(file, 0.4), 0xFF0000u);  // the first picture, repeated
  EXPECT_EQ(colourAt(file, 0.6), 0x0000FFu);
}

// A stream lends the server's memory, which the server writes its next picture into as soon as the
// delivery returns: what the file shows is what was lent at the time.
TEST_F(RecorderTest, LentPixelsAreTakenDuringTheirDeliveryAndNotReadAfterIt) {
  auto recorder = make(false);
  recorder->start();
  std::vector<uint8_t> server(64 * 48 * 4 + PICTURE_SLACK);
  auto lend = [&](double time, uint8_t red, uint8_t green, uint8_t blue) {
    for (size_t i = 0; i + 3 < server.size(); i += 4) server[i] = blue, server[i + 1] = green, server[i + 2] = red;
    StreamFrame frame;
    frame.time = time;
    frame.lent = PictureView{server.data(), 64, 48, PixelLayout::Bgrx};
    hand->frame(std::move(frame));
  };
  lend(1.0, 255, 0, 0);
  lend(1.1, 0, 0, 255);
  lend(1.2, 0, 255, 0);
  std::fill(server.begin(), server.end(), 0);
  recorder->stop();
  const std::string file = dir.file("r.mp4");
  EXPECT_EQ(colourAt(file, 0.0), 0xFF0000u);
  EXPECT_EQ(colourAt(file, 0.1), 0x0000FFu);
  EXPECT_EQ(colourAt(file, 0.2), 0x00FF00u);
}

TEST_F(RecorderTest, APictureThatArrivesWhileTheEncoderIsBehindIsTheOneLaterFramesRepeat) {
  auto recorder = std::make_unique<Recorder>(RecordingRequest{"com.example.a", dir.file("big.mp4"),
                                                              ShareableWindow{501, 0, {0, 0, 1280, 720}, 1, {}}, 1280,
                                                              720, 30, false, 60});
  recorder->start();
  // Far more than may wait, faster than any encoder: the last picture finds the queue full.
  for (int k = 0; k < 40; ++k) hand->frame(serverPicture(k / 30.0, 255, 0, 0));
  hand->frame(serverPicture(40 / 30.0, 0, 0, 255));
  for (int k = 41; k < 45; ++k) hand->frame(unchangedFrame(k / 30.0));
  recorder->stop();
  EXPECT_EQ(colourAt(dir.file("big.mp4"), 44 / 30.0), 0x0000FFu);
}

TEST_F(RecorderTest, MissedFramesShowThePictureBeforeThemUnlessTheWindowWasAway) {
  auto recorder = make(false);  // 10 frames a second
  recorder->start();
  hand->frame(serverPicture(1.0, 255, 0, 0));
  hand->frame(serverPicture(1.3, 0, 0, 255));             // two frames missed: red fills them
  hand->frame(unchangedFrame(2.4));                       // ten missed (a stall): blue fills them
  hand->frame(picture(2.5, 64, 48, FrameStatus::Blank));  // the window went away, and came back:
  hand->frame(serverPicture(3.0, 0, 255, 0));             // those four slots stay empty
  hand->frame(unchangedFrame(15.0));                      // a gap longer than any stall stays one too
  recorder->stop();
  EXPECT_EQ(recorder->counts().written, 17);
  const std::string file = dir.file("r.mp4");
  EXPECT_EQ(probeMedia(file)->find("h264")->frames, 17);
  EXPECT_EQ(colourAt(file, 0.2), 0xFF0000u);
  EXPECT_EQ(colourAt(file, 1.0), 0x0000FFu);
  EXPECT_EQ(colourAt(file, 2.0), 0x00FF00u);
}

// The stop a limit asks for comes late when the machine is busy: the file holds no more than the
// limit all the same.
TEST_F(RecorderTest, WhatComesAfterTheLimitIsNotWritten) {
  Recorder recorder(RecordingRequest{"com.example.a", dir.file("r.mp4"), ShareableWindow{501, 0, {0, 0, 64, 48}, 1, {}},
                                     64, 48, 10, true, 1});
  recorder.start();
  hand->frame(picture(5.0));
  for (double at : {5.5, 5.9, 6.0, 6.5}) {
    hand->frame(unchangedFrame(at));
    hand->sound(silence(at));
  }
  recorder.stop();
  EXPECT_EQ(recorder.counts().written, 10);
  auto file = probeMedia(dir.file("r.mp4"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->find("h264")->frames, 10);
  EXPECT_LE(file->seconds, 1.05);
}

}  // namespace qc
