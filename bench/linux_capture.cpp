// Pictures and recordings of a real GTK window on a private headless desktop (X server, the GTK
// widget factory resized to the asked size):
//  - a screenshot of a 1366 × 741 window (capture, PNG and Base64) against PNG encoding and Base64
//    alone of the same pixels;
//  - recording it at 1920 × 1080, 30 frames a second for 10 seconds: frames written against frames
//    delivered, and processor time per second of video (this program's and the X server's) against
//    the capture stream alone;
//  - the same recording with the application's sound (noise played by a child of it to a private
//    PulseAudio server), against the recording without sound.
// Skips with a line saying so when no headless desktop can be started.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/support/measure.h"
#include "capture/png.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "recording/recorder.h"

namespace {
const std::string SCRIPT = std::string(QC_SOURCE_DIR) + "/scripts/desktop.sh";
constexpr double SECONDS = 10;
constexpr int RATE = 30;

// A private PulseAudio server with one output into nothing, when PulseAudio is installed; ended by
// its process id when the value goes.
class SoundServer {
 public:
  SoundServer() {
    char pattern[] = "/tmp/qc-bench-sound-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder_ = pattern;
    const std::string start = "env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u PULSE_SERVER HOME=" + folder_ +
                              " XDG_RUNTIME_DIR=" + folder_ + " PULSE_RUNTIME_PATH=" + folder_ +
                              "/runtime pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no "
                              "--log-level=error -L module-null-sink -L 'module-native-protocol-unix "
                              "auth-anonymous=1 socket=" + folder_ + "/native' >/dev/null 2>&1 & echo $! >" + folder_ +
                              "/pid";
    if (std::system("command -v pulseaudio pacat >/dev/null") != 0 || std::system(start.c_str()) != 0) return;
    std::ifstream(folder_ + "/pid") >> pid_;
    for (int tries = 0; tries < 1500 && !ok_; ++tries) {
      ok_ = std::system(("PULSE_SERVER=" + address() + " pactl info >/dev/null 2>&1").c_str()) == 0;
      if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~SoundServer() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  bool ok() const { return ok_; }
  std::string address() const { return "unix:" + folder_ + "/native"; }
  // Loud noise played to it until the process is ended.
  std::string noise() const {
    return "env PULSE_SERVER=" + address() +
           " pacat --raw --rate=48000 --channels=2 --format=s16le </dev/urandom >/dev/null 2>&1";
  }

 private:
  std::string folder_;
  bool ok_ = false;
  int pid_ = 0;
};

// A headless desktop with the widget factory, stopped when the value goes. With a sound server,
// the widget factory has a child that plays noise, as its own sound.
class Desktop {
 public:
  explicit Desktop(const SoundServer& sound) {
    char pattern[] = "/tmp/qc-bench-desktop-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder_ = pattern;
    const std::string app =
        sound.ok() ? "--run sh -c '" + sound.noise() + " & exec gtk3-widget-factory'" : std::string("--app");
    ok_ = std::system((SCRIPT + " start " + folder_ + "/desktop " + app + " >&2").c_str()) == 0;
    if (!ok_) return;
    std::ifstream env(folder_ + "/desktop/env");
    std::string line;
    while (std::getline(env, line)) {
      auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      std::string name = line.substr(0, equals), value = line.substr(equals + 1);
      setenv(name.c_str(), value.c_str(), 1);
      if (name == "QUORVANE_APP_PID") pid_ = std::atoi(value.c_str());
    }
    std::ifstream pids(folder_ + "/desktop/pids");
    std::string name;
    int pid = 0;
    while (pids >> name >> pid)
      if (name == "xvfb") xvfb_ = pid;
  }
  ~Desktop() {
    std::system((SCRIPT + " stop " + folder_ + "/desktop").c_str());
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  bool ok() const { return ok_; }
  int pid() const { return pid_; }
  // The X server's processor time so far.
  double serverSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(xvfb_) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
  }

 private:
  std::string folder_;
  bool ok_ = false;
  int pid_ = 0, xvfb_ = 0;
};

double processorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Waits until the window has painted all of itself at its size: what it has not painted yet is
// black (the window has no background of its own), and the widget factory paints few black pixels
// of its own (under 0.2%).
void awaitPainted(const ShareableWindow& window, int width, int height) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const Picture picture = capture().picture(window, width, height);
    size_t black = 0;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
      black += picture.rgba[i] == 0 && picture.rgba[i + 1] == 0 && picture.rgba[i + 2] == 0;
    if (black * 100 < size_t(width) * size_t(height)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fprintf(stderr, "the window did not paint itself at %dx%d\n", width, height);
  std::exit(1);
}

// Gives the application's window a new size (there is no window manager to ask) and waits until
// the capture system sees it so.
ShareableWindow resized(int pid, int width, int height) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  for (int tries = 0; tries < 500; ++tries) {
    for (const ShareableWindow& window : capture().windows()) {
      if (window.pid != pid || window.layer != 0) continue;
      if (window.frame.width == width && window.frame.height == height) {
        xcb_disconnect(c);
        awaitPainted(window, width, height);
        return window;
      }
      const uint32_t values[] = {0, 0, uint32_t(width), uint32_t(height)};
      xcb_configure_window(c, xcb_window_t(window.id),
                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                           values);
      xcb_flush(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  xcb_disconnect(c);
  std::fprintf(stderr, "the window did not take the size %dx%d\n", width, height);
  std::exit(1);
}
}  // namespace

int main() {
  SoundServer sound;
  Desktop desktop(sound);
  if (!desktop.ok()) {
    std::printf("skipped: no headless desktop could be started (Xvfb, D-Bus, AT-SPI and gtk3-widget-factory are needed)\n");
    return 0;
  }
  usePlatform(makeLinuxPlatform(std::make_shared<LinuxDesktop>()));

  const ShareableWindow small = resized(desktop.pid(), 1366, 741);
  const double captureOnly = secondsPerCall([&] { (void)capture().picture(small, 1366, 741); }, 1.0);
  // Taken once the window has long finished painting at its new size.
  const Picture pixels = capture().picture(small, 1366, 741);
  const double encodeOnly = secondsPerCall([&] { (void)pictureObject(pixels, "screenshot.png"); }, 2.0);
  const double screenshot = secondsPerCall(
      [&] { (void)pictureObject(capture().picture(small, 1366, 741), "screenshot.png"); }, 2.0);
  std::printf("screenshot of a real 1366x741 window\n");
  report("capture alone (X pixmap to RGBA)", captureOnly, "PNG + Base64 of the same pixels", encodeOnly);
  report("screenshot (capture + PNG + Base64)", screenshot, "PNG + Base64 of the same pixels", encodeOnly);

  const ShareableWindow large = resized(desktop.pid(), 1920, 1080);
  std::atomic<int64_t> streamed{0};
  double start = processorSeconds(), serverStart = desktop.serverSeconds();
  {
    auto stream = capture().stream(large, StreamOptions{1920, 1080, RATE, false},
                                   [&](StreamFrame&& frame) { streamed += frame.status == FrameStatus::Complete; },
                                   nullptr);
    std::this_thread::sleep_for(std::chrono::duration<double>(SECONDS));
    stream->stop();
  }
  const double streamOnly = processorSeconds() - start, streamServer = desktop.serverSeconds() - serverStart;

  char folder[] = "/tmp/qc-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string video = std::string(folder) + "/bench.mp4";
  Recorder::Counts counts;
  start = processorSeconds();
  serverStart = desktop.serverSeconds();
  {
    Recorder recorder(RecordingRequest{"gtk3-widget-factory", video, large, 1920, 1080, RATE, false, 600});
    recorder.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(SECONDS));
    recorder.stop();
    counts = recorder.counts();
  }
  const double recorded = processorSeconds() - start, recordedServer = desktop.serverSeconds() - serverStart;

  // The same with the application's sound, taken from the sound server.
  double withSound = 0;
  bool heard = false;
  if (sound.ok()) {
    setenv("PULSE_SERVER", sound.address().c_str(), 1);
    start = processorSeconds();
    {
      Recorder recorder(RecordingRequest{"gtk3-widget-factory", video + ".sound.mp4", large, 1920, 1080, RATE, true, 600});
      recorder.start();
      std::this_thread::sleep_for(std::chrono::duration<double>(SECONDS));
      recorder.stop();
      heard = !recorder.silent();
    }
    withSound = processorSeconds() - start;
    std::remove((video + ".sound.mp4").c_str());
  }

  std::printf("recording a real 1920x1080 window at %d fps for %.0f s on %ld processors\n", RATE, SECONDS,
              sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("frames written %lld of %lld delivered (%lld dropped), %.0f expected: ratio %.3f\n",
              static_cast<long long>(counts.written), static_cast<long long>(counts.delivered),
              static_cast<long long>(counts.dropped), SECONDS * RATE,
              counts.delivered ? static_cast<double>(counts.written) / static_cast<double>(counts.delivered) : 0.0);
  std::printf("stream alone delivered %lld complete frames\n", static_cast<long long>(streamed.load()));
  report("recording processor time per second of video", recorded / SECONDS, "the stream alone", streamOnly / SECONDS);
  report("X server processor time per second, recording", recordedServer / SECONDS, "the stream alone",
         streamServer / SECONDS);
  report("stream processor time per second of video", streamOnly / SECONDS, "one second of video", 1.0);
  if (sound.ok())
    report(heard ? "recording with sound, processor time per second" : "recording with sound (none heard!)",
           withSound / SECONDS, "the same without sound", recorded / SECONDS);
  else
    std::printf("with sound: skipped, PulseAudio (pulseaudio, pacat) is not installed\n");
  std::remove(video.c_str());
  rmdir(folder);
  usePlatform(nullptr);
}
