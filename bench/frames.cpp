// Twelve pictures out of a 60-second recording (1280 × 800, 30 frames a second) through the
// `frames` command, against decoding every picture of the same file once.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/support/measure.h"
#include "bench/support/temp_folder.h"
#include "media/av.h"
#include "process/globals.h"
#include "recording/frames.h"
#include "recording/mp4_writer.h"
#include "recording/yuv_frames.h"
#include "base/json_value.h"
#include "request/parse.h"

namespace qc {

namespace {
constexpr int WIDTH = 1280, HEIGHT = 800, RATE = 30, SECONDS = 60;

// Paints an opaque 0xRRGGBB rectangle, cut to the picture on all four sides, so one that hangs
// over an edge may be passed. At step 99 the panel starts at x = 300 + 693 = 993 and would reach
// 1313; it ends at the width, 1280.
void fill(Picture& picture, int x, int y, int w, int h, uint32_t rgb) {
  for (int row = std::max(y, 0); row < std::min(y + h, picture.height); ++row)
    for (int column = std::max(x, 0); column < std::min(x + w, picture.width); ++column) {
      // Rows follow each other without gaps, 4 bytes a pixel: at width 1280, column 2 of row 1
      // starts at byte (1280 + 2) * 4 = 5128.
      uint8_t* pixel =
          picture.rgba.data() + (static_cast<size_t>(row) * static_cast<size_t>(picture.width) + column) * 4;
      pixel[0] = static_cast<uint8_t>(rgb >> 16);
      pixel[1] = static_cast<uint8_t>(rgb >> 8);
      pixel[2] = static_cast<uint8_t>(rgb);
      pixel[3] = 255;
    }
}

// A window like an application's, whose text changes and across which a panel moves.
Picture window(int step) {
  Picture picture = blankPicture(WIDTH, HEIGHT);
  fill(picture, 0, 0, WIDTH, HEIGHT, 0xffffff);
  fill(picture, 0, 0, WIDTH, 48, 0xe8e8e8);
  fill(picture, 0, 48, 240, HEIGHT - 48, 0xf0f0f0);
  for (int row = 0; row < 30; ++row)
    for (int word = 0; word < 8; ++word)
      fill(picture, 268 + word * 110, 69 + row * 24, 40 + (row * 13 + word * 29 + step / 10) % 60, 12, 0x202020);
  // The panel is back at the left every 100 steps (700 / 7) and near the top about every 133 (400
  // / 3), so neighbouring pictures differ.
  fill(picture, 300 + (step * 7) % 700, 100 + (step * 3) % 400, 320, 240, 0x3584e4 + static_cast<uint32_t>(step % 64));
  return picture;
}

// The shortest run is the one least disturbed by other work on the machine. What the body stores
// outside itself is left as the third run made it.
template <class Body>
double bestOfThree(Body body) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Every picture of the file decoded once, nothing converted: the least any reader must do.
int64_t decodeAll(const std::string& path) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return -1;
  InputContext input(opened);
  avformat_find_stream_info(opened, nullptr);
  const AVCodec* codec = nullptr;
  int index = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  CodecContext decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), opened->streams[index]->codecpar);
  // 0 lets FFmpeg choose the number of threads; it must be set before the decoder is opened.
  decoder->thread_count = 0;
  avcodec_open2(decoder.get(), codec, nullptr);
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  int64_t decoded = 0;
  // One packet may yield no picture or several, so this takes pictures until the decoder has none
  // ready.
  auto receive = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) ++decoded;
  };
  while (av_read_frame(opened, packet.get()) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    receive();
  }
  // A null packet starts draining: pictures the decoder still holds come out, and without it the
  // count could fall short.
  avcodec_send_packet(decoder.get(), nullptr);
  receive();
  return decoded;
}
}  // namespace

}  // namespace qc

using namespace qc;

int main() {
  const TempFolder folder;
  RECORDINGS = folder.path();
  const std::string name = "bench";
  const std::string path = RECORDINGS + "/" + name + ".mp4";
  {
    // The writer and the converter live only in this block, so both are gone before the file is
    // read and timed.
    quietMedia();
    Mp4Writer writer(path, VideoFormat{WIDTH, HEIGHT, RATE, false});
    // A true answer from begin() or finish() ends the program with 1 before anything is timed.
    if (writer.begin()) return 1;
    YuvFrames converter(WIDTH, HEIGHT);
    // Makes 60 * 30 = 1800 pictures, one at a time; step / 30 is the time in seconds, so the last
    // is at 1799 / 30, about 59.97.
    for (int step = 0; step < SECONDS * RATE; ++step)
      writer.video(converter.convert(window(step)), static_cast<double>(step) / RATE);
    if (writer.finish()) return 1;
  }

  // Keeps the last run's count for the printed line, where -1 means the file could not be opened.
  int64_t decoded = 0;
  const double whole = bestOfThree([&] { decoded = decodeAll(path); });
  Json taken;
  // The request is built inside the timed body, so its cost is part of the figure.
  const double twelve = bestOfThree([&] { taken = frames(framesRequest({{"recording", name}, {"count", 12}})); });
  std::printf("%lld pictures in %.1f s of video; frames gave %zu pictures\n", static_cast<long long>(decoded),
              taken["seconds"].get<double>(), taken["frames"].size());
  report("frames, count 12, of a 60 s 1280x800 recording", twelve, "decoding the whole file once", whole);
}
