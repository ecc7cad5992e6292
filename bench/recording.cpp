// Recording a 1920 × 1080 window at 30 frames a second for 10 seconds, with part of it changing all
// the time: how many of the delivered frames are written, and how much processor time encoding
// takes per second of video, against the capture stream alone delivering the same frames.
//
// Run it under `taskset -c 0,1` to see a two-core machine.

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/support/desktop_file.h"
#include "bench/support/measure.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "recording/recorder.h"

namespace qc {

namespace {
constexpr double SECONDS = 10;
constexpr int RATE = 30;

double processorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A window laid out like an application, with a panel whose place and colour change every step.
std::string desktop(int step) {
  std::string children;
  auto box = [&](int x, int y, int w, int h, const std::string& colour) {
    if (!children.empty()) children += ",";
    char text[160];
    std::snprintf(text, sizeof text, R"({"AXRole":"AXGroup","AXPosition":[%d,%d],"AXSize":[%d,%d],"color":"%s"})", x, y,
                  w, h, colour.c_str());
    children += text;
  };
  box(0, 0, 1920, 56, "#e8e8e8");
  for (int i = 0; i < 14; ++i) box(8 + i * 100, 10, 90, 36, i % 3 ? "#fafafa" : "#3584e4");
  box(0, 56, 300, 1024, "#f0f0f0");
  for (int row = 0; row < 40; ++row) {
    box(16, 72 + row * 25, 200 - (row * 37) % 90, 12, "#404040");
    box(320, 72 + row * 25, 1580, 22, row % 2 ? "#ffffff" : "#f6f6f6");
    for (int word = 0; word < 12; ++word)
      box(332 + word * 125, 77 + row * 25, 40 + (row * 13 + word * 29 + step) % 70, 12, "#202020");
  }
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", (step * 7) % 256, 128, 255 - (step * 5) % 256);
  box(400 + (step * 23) % 1200, 200 + (step * 11) % 600, 320, 240, colour);
  return R"({"running":[{"id":"com.example.bench","pid":501,"main":0,"windows":[{"AXRole":"AXWindow","AXPosition":[0,0],"AXSize":[1920,1080],"children":[)" +
         children + "]}]}]}";
}

// Rewrites the desktop ten times a second while `body` runs.
template <class Body>
void animated(const std::string& file, Body body) {
  std::atomic<bool> done{false};
  std::thread animator([&] {
    for (int step = 0; !done; ++step) {
      std::string temporary = file + ".new";
      if (FILE* out = std::fopen(temporary.c_str(), "w")) {
        std::fputs(desktop(step).c_str(), out);
        std::fclose(out);
        std::rename(temporary.c_str(), file.c_str());
      }
      machine().refresh();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  body();
  done = true;
  animator.join();
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
}  // namespace

}  // namespace qc

using namespace qc;

int main() {
  const DesktopFile desktopFile(desktop(0));
  const std::string& file = desktopFile.path;
  usePlatform(makeSimPlatform(file));
  const ShareableWindow window = capture().windows().front();

  // The floor: the stream alone, its frames thrown away as they come.
  std::atomic<int64_t> streamed{0};
  double start = processorSeconds();
  animated(file, [&] {
    auto stream = capture().stream(
        window, StreamOptions{1920, 1080, RATE, false},
        [&](StreamFrame&& frame) { streamed += frame.status == FrameStatus::Complete; }, nullptr);
    sleepFor(SECONDS);
    stream->stop();
  });
  const double streamOnly = processorSeconds() - start;

  const std::string video = desktopFile.folder + "/bench.mp4";
  Recorder::Counts counts;
  start = processorSeconds();
  animated(file, [&] {
    Recorder recorder(RecordingRequest{"com.example.bench", video, window, 1920, 1080, RATE, false, 600});
    recorder.start();
    sleepFor(SECONDS);
    recorder.stop();
    counts = recorder.counts();
  });
  const double recorded = processorSeconds() - start;

  std::printf("recording 1920x1080 at %d fps for %.0f s on %ld processors\n", RATE, SECONDS,
              sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("frames written %lld of %lld delivered (%lld dropped): ratio %.3f\n",
              static_cast<long long>(counts.written), static_cast<long long>(counts.delivered),
              static_cast<long long>(counts.dropped),
              counts.delivered ? static_cast<double>(counts.written) / static_cast<double>(counts.delivered) : 0.0);
  const double encoder = (recorded - streamOnly) / SECONDS;
  report("encoder processor time per second of video", encoder, "one second of video", 1.0);
  report("recording processor time per second of video", recorded / SECONDS, "the stream alone", streamOnly / SECONDS);
  std::printf("stream alone delivered %lld frames\n", static_cast<long long>(streamed.load()));
}
