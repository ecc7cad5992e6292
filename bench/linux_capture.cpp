// Pictures and recordings of a real GTK window on a private headless desktop (X server, the GTK
// widget factory resized to the asked size):
//  - a screenshot of a 1366 × 741 window (capture, PNG and Base64) against PNG encoding and Base64
//    alone of the same pixels;
//  - a screenshot of it at 1920 × 1080 against the floor: the pixels through shared memory, one
//    pass into PNG rows, libdeflate at level 6 and Base64; the PNG's size against libspng's;
//  - recording it at 1920 × 1080, 30 frames a second for 10 seconds: frames written against frames
//    delivered, and processor time per second of video (this program's and the X server's) against
//    FFmpeg's x11grab with x264 ultrafast recording the same window, in turn, and against the
//    capture stream alone;
//  - both recordings again while the window changes all the time (squares drawn over it);
//  - both recordings again with two busy processes (stress) on the same processors: frames written
//    of those asked;
//  - how long starting and stopping a recording take, without and with the busy processes
//    (`bench_linux_capture latency` measures only these).
// It keeps itself to two processors (the first two it may use: `taskset -c 2,3` chooses them), and
// so the X server and the neighbours with it.
//  - the same recording with the application's sound (noise played by a child of it to a private
//    PulseAudio server), against the recording without sound.
// Skips with a line saying so when no headless desktop can be started.

#include <libdeflate.h>
#include <sched.h>
#include <signal.h>
#include <spng.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/desktop.h"
#include "bench/support/measure.h"
#include "media/av.h"
#include "capture/png.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "recording/recorder.h"
#include "base/json_value.h"

namespace qc {

namespace {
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
                              "auth-anonymous=1 socket=" +
                              folder_ + "/native' >/dev/null 2>&1 & echo $! >" + folder_ + "/pid";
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
      xcb_configure_window(
          c, xcb_window_t(window.id),
          XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
      xcb_flush(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  xcb_disconnect(c);
  std::fprintf(stderr, "the window did not take the size %dx%d\n", width, height);
  std::exit(1);
}

// The floor of a screenshot: the window's pixels through shared memory, one pass into the PNG's
// unfiltered RGB rows, libdeflate at level 6, Base64 (no PNG chunks: they cost nothing).
class ScreenshotFloor {
 public:
  ScreenshotFloor(xcb_window_t window, int width, int height)
      : c_(xcb_connect(nullptr, nullptr)),
        window_(window),
        width_(width),
        height_(height),
        compressor_(libdeflate_alloc_compressor(6)) {
    const size_t bytes = size_t(width) * size_t(height) * 4;
    id_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    pixels_ = static_cast<uint8_t*>(shmat(id_, nullptr, 0));
    segment_ = xcb_generate_id(c_);
    std::free(xcb_request_check(c_, xcb_shm_attach_checked(c_, segment_, uint32_t(id_), 0)));
    shmctl(id_, IPC_RMID, nullptr);
    rows_.resize((size_t(width) * 3 + 1) * size_t(height));
    packed_.resize(libdeflate_zlib_compress_bound(compressor_, rows_.size()));
  }
  ~ScreenshotFloor() {
    xcb_shm_detach(c_, segment_);
    shmdt(pixels_);
    xcb_disconnect(c_);
    libdeflate_free_compressor(compressor_);
  }
  size_t operator()() {
    std::free(xcb_shm_get_image_reply(c_,
                                      xcb_shm_get_image(c_, window_, 0, 0, uint16_t(width_), uint16_t(height_), ~0u,
                                                        XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
                                      nullptr));
    const uint8_t* in = pixels_;
    uint8_t* out = rows_.data();
    for (int y = 0; y < height_; ++y) {
      *out++ = 0;
      for (int x = 0; x < width_; ++x, in += 4, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
    }
    const size_t packed =
        libdeflate_zlib_compress(compressor_, rows_.data(), rows_.size(), packed_.data(), packed_.size());
    return base64(std::string_view(reinterpret_cast<const char*>(packed_.data()), packed)).size();
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t window_;
  int width_, height_;
  libdeflate_compressor* compressor_;
  int id_ = -1;
  uint8_t* pixels_ = nullptr;
  uint32_t segment_ = 0;
  std::vector<uint8_t> rows_, packed_;
};

// The size of the PNG file libspng made of a picture, as screenshots were written before: zlib at
// level 6, unfiltered RGB rows.
size_t formerPngSize(const Picture& picture) {
  const Picture rgba = inRgba(picture);
  std::vector<uint8_t> rgb;
  rgb.reserve(rgba.rgba.size() / 4 * 3);
  for (size_t i = 0; i < rgba.rgba.size(); i += 4)
    rgb.insert(rgb.end(), rgba.rgba.begin() + long(i), rgba.rgba.begin() + long(i) + 3);
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> png(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_set_option(png.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(png.get(), SPNG_IMG_COMPRESSION_LEVEL, 6);
  spng_set_option(png.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
  spng_ihdr header{uint32_t(rgba.width), uint32_t(rgba.height), 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
  spng_set_ihdr(png.get(), &header);
  spng_encode_image(png.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t length = 0;
  int error = 0;
  std::free(spng_get_png_buffer(png.get(), &length, &error));
  return length;
}

// Processor time of this process's children that have ended, in seconds.
double childSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The video pictures in a file.
int64_t picturesIn(const std::string& path) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return 0;
  InputContext input(opened);
  if (avformat_find_stream_info(opened, nullptr) < 0) return 0;
  const int video = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  PacketPtr packet(av_packet_alloc());
  int64_t count = 0;
  while (av_read_frame(opened, packet.get()) >= 0) {
    count += packet->stream_index == video;
    av_packet_unref(packet.get());
  }
  return count;
}

// FFmpeg's own screen grabber recording the same part of the screen (the window at 0, 0) with
// x264's fastest preset, as a person would record it; answers the processor time it took.
double ffmpegRecording(const std::string& path, int width, int height) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f x11grab -framerate " + std::to_string(RATE) +
                              " -video_size " + std::to_string(width) + "x" + std::to_string(height) + " -i " +
                              std::getenv("DISPLAY") + "+0,0 -t " + std::to_string(int(SECONDS)) +
                              " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + path;
  const double before = childSeconds();
  if (std::system(command.c_str()) != 0) return -1;
  return childSeconds() - before;
}

// Two processes that keep a processor busy each, on the processors this one may use (children
// inherit them), for `seconds`; ended by their process group when the value goes.
class Neighbours {
 public:
  explicit Neighbours(int seconds) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::execlp("stress", "stress", "-q", "-c", "2", "-t", std::to_string(seconds).c_str(), nullptr);
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~Neighbours() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// What one recording of SECONDS made and took.
struct Recorded {
  Recorder::Counts counts;
  double processor = 0;               // this process's processor time, in seconds
  double starting = 0, stopping = 0;  // wall time of the start and of the stop, in seconds
  double ran = 0;                     // how long it ran, from being asked for to being stopped: its frames are asked
};

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Records the window for `seconds`.
Recorded recordOurs(const std::string& path, const ShareableWindow& window, double seconds = SECONDS) {
  Recorded made;
  const double start = processorSeconds();
  auto begun = std::chrono::steady_clock::now();
  Recorder recorder(RecordingRequest{"gtk3-widget-factory", path, window, 1920, 1080, RATE, false, 600});
  recorder.start();
  made.starting = since(begun);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  auto stopped = std::chrono::steady_clock::now();
  made.ran = recorder.stop();
  made.stopping = since(stopped);
  made.counts = recorder.counts();
  made.processor = processorSeconds() - start;
  return made;
}

// Keeps the window changing while it lives: a square of a new colour at a new place 60 times a
// second, drawn over the window's own picture from a connection of its own (the toolkit does not
// paint it over, as nothing exposes the window).
class Painter {
 public:
  explicit Painter(xcb_window_t window) : c_(xcb_connect(nullptr, nullptr)), window_(window) {
    thread_ = std::thread([this] {
      const xcb_gcontext_t gc = xcb_generate_id(c_);
      xcb_create_gc(c_, gc, window_, 0, nullptr);
      for (uint32_t step = 0; !done_; ++step) {
        const uint32_t colour = step * 2654435761u;
        xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t square{int16_t(step * 37 % 1520), int16_t(step * 23 % 780), 400, 300};
        xcb_poly_fill_rectangle(c_, window_, gc, 1, &square);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
      }
      xcb_free_gc(c_, gc);
    });
  }
  ~Painter() {
    done_ = true;
    thread_.join();
    xcb_disconnect(c_);
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

 private:
  xcb_connection_t* c_;
  xcb_window_t window_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// How long starting and stopping a recording take: the medians and the longest of several short
// recordings of the changing window, without neighbours and then with two busy ones.
struct Latency {
  double start = 0, stop = 0, longestStart = 0, longestStop = 0;
};

Latency latency(const std::string& path, const ShareableWindow& window, bool loaded) {
  constexpr int ROUNDS = 7;
  std::vector<double> starts, stops;
  for (int round = 0; round < ROUNDS; ++round) {
    std::unique_ptr<Neighbours> neighbours;
    if (loaded) neighbours = std::make_unique<Neighbours>(5);
    const Recorded made = recordOurs(path, window, 2.0);
    starts.push_back(made.starting);
    stops.push_back(made.stopping);
    std::remove(path.c_str());
  }
  std::sort(starts.begin(), starts.end());
  std::sort(stops.begin(), stops.end());
  return {starts[ROUNDS / 2], stops[ROUNDS / 2], starts.back(), stops.back()};
}

// Start and stop of a recording of the changing window, each against one frame time (how many
// frames' time the recording is not running for), idle and with two busy neighbours; and of the
// first recording of a new capture port, which finds no connection kept from an earlier picture.
void reportLatency(const std::string& path, const ShareableWindow& window) {
  Painter painter(xcb_window_t(window.id));
  // The first recording of a capture port that has pictured nothing yet: the platform made anew.
  usePlatform(nullptr);
  usePlatform(makeLinuxPlatform(std::make_shared<LinuxDesktop>()));
  const Recorded first = recordOurs(path, window, 2.0);
  std::remove(path.c_str());
  std::printf("start and stop of the first 2 s recording of a new capture port: %.3f s, %.3f s\n", first.starting,
              first.stopping);
  const Latency idle = latency(path, window, false);
  const bool stress = std::system("command -v stress >/dev/null") == 0;
  const Latency loaded = stress ? latency(path, window, true) : Latency{};
  std::printf(
      "start and stop of a 2 s recording, medians of 7 (longest): idle %.3f s (%.3f), %.3f s (%.3f); "
      "two busy neighbours %.3f s (%.3f), %.3f s (%.3f)\n",
      idle.start, idle.longestStart, idle.stop, idle.longestStop, loaded.start, loaded.longestStart, loaded.stop,
      loaded.longestStop);
  report("recording start (median of 7)", idle.start, "one frame time at 30 fps", 1.0 / RATE);
  report("recording stop (median of 7)", idle.stop, "one frame time at 30 fps", 1.0 / RATE);
  if (stress) {
    report("recording start, two busy neighbours", loaded.start, "one frame time at 30 fps", 1.0 / RATE);
    report("recording stop, two busy neighbours", loaded.stop, "one frame time at 30 fps", 1.0 / RATE);
  }
}

// Keeps this process, and so what it starts (the X server, the application, FFmpeg, the busy
// neighbours), to two of the processors it may use: the figures are of recordings on two cores.
void keepToTwoProcessors() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) <= 2) return;
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &two), ++taken;
  sched_setaffinity(0, sizeof two, &two);
}
}  // namespace

}  // namespace qc

using namespace qc;

// `latency` as the argument measures starting and stopping only.
int main(int argc, char** argv) {
  const bool latencyOnly = argc > 1 && std::string(argv[1]) == "latency";
  keepToTwoProcessors();  // before any thread or child starts: they inherit it
  SoundServer sound;
  // With a sound server, the widget factory has a child that plays noise, as its own sound.
  Desktop desktop(sound.ok() ? "--run sh -c '" + sound.noise() + " & exec gtk3-widget-factory'" : std::string("--app"));
  if (!desktop.ok()) {
    std::printf(
        "skipped: no headless desktop could be started (Xvfb, D-Bus, AT-SPI and gtk3-widget-factory are needed)\n");
    return 0;
  }
  usePlatform(makeLinuxPlatform(std::make_shared<LinuxDesktop>()));

  if (latencyOnly) {
    const ShareableWindow large = resized(desktop.pid(), 1920, 1080);
    char folder[] = "/tmp/qc-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    reportLatency(std::string(folder) + "/latency.mp4", large);
    rmdir(folder);
    usePlatform(nullptr);
    return 0;
  }
  const ShareableWindow small = resized(desktop.pid(), 1366, 741);
  const double captureOnly = secondsPerCall([&] { (void)capture().picture(small, 1366, 741); }, 1.0);
  // Taken once the window has long finished painting at its new size.
  const Picture pixels = capture().picture(small, 1366, 741);
  const double encodeOnly = secondsPerCall([&] { (void)pictureObject(pixels, "screenshot.png"); }, 2.0);
  const double screenshot =
      secondsPerCall([&] { (void)pictureObject(capture().picture(small, 1366, 741), "screenshot.png"); }, 2.0);
  std::printf("screenshot of a real 1366x741 window\n");
  report("capture alone (X pixmap to RGBA)", captureOnly, "PNG + Base64 of the same pixels", encodeOnly);
  report("screenshot (capture + PNG + Base64)", screenshot, "PNG + Base64 of the same pixels", encodeOnly);

  const ShareableWindow large = resized(desktop.pid(), 1920, 1080);
  {
    ScreenshotFloor floor(xcb_window_t(large.id), 1920, 1080);
    auto [ours, least] =
        interleaved([&] { (void)pictureObject(capture().picture(large, 1920, 1080), "screenshot.png"); },
                    [&] { (void)floor(); }, 5, 1.0);
    const Picture picture = capture().picture(large, 1920, 1080);
    const size_t now = png(picture)->size(), before = formerPngSize(picture);
    std::printf("screenshot of a real 1920x1080 window: PNG %zu bytes, %.4f of libspng's at zlib level 6 (%zu)\n", now,
                double(now) / double(before), before);
    report("screenshot 1920x1080 (capture, PNG, Base64)", ours, "shm + 1 pass + libdeflate 6 + Base64", least);
  }
  std::atomic<int64_t> streamed{0};
  double start = processorSeconds(), serverStart = desktop.serverSeconds();
  {
    auto stream = capture().stream(
        large, StreamOptions{1920, 1080, RATE, false},
        [&](StreamFrame&& frame) { streamed += frame.status == FrameStatus::Complete; }, nullptr);
    std::this_thread::sleep_for(std::chrono::duration<double>(SECONDS));
    stream->stop();
  }
  const double streamOnly = processorSeconds() - start, streamServer = desktop.serverSeconds() - serverStart;

  char folder[] = "/tmp/qc-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string video = std::string(folder) + "/bench.mp4";
  const std::string grabbed = std::string(folder) + "/ffmpeg.mp4";
  // In turn with FFmpeg's grabber, twice each, so that both meet the same load.
  Recorder::Counts counts;
  double recorded = 0, recordedServer = 0, ffmpeg = 0, ffmpegServer = 0;
  for (int round = 0; round < 2; ++round) {
    serverStart = desktop.serverSeconds();
    const Recorded made = recordOurs(video, large);
    counts = made.counts;
    recorded += made.processor / 2;
    recordedServer += (desktop.serverSeconds() - serverStart) / 2;
    std::remove(video.c_str());
    serverStart = desktop.serverSeconds();
    ffmpeg += ffmpegRecording(grabbed, 1920, 1080) / 2;
    ffmpegServer += (desktop.serverSeconds() - serverStart) / 2;
    std::remove(grabbed.c_str());
  }

  // Both again while the window changes all the time.
  Recorder::Counts changing;
  double changed = 0, ffmpegChanged = 0;
  {
    Painter painter(xcb_window_t(large.id));
    for (int round = 0; round < 2; ++round) {
      const Recorded made = recordOurs(video, large);
      changing = made.counts;
      changed += made.processor / 2;
      std::remove(video.c_str());
      ffmpegChanged += ffmpegRecording(grabbed, 1920, 1080) / 2;
      std::remove(grabbed.c_str());
    }
  }

  // Both again with two processes keeping busy the processors this one runs on.
  Recorded loaded;
  int64_t ffmpegLoaded = -1;
  const bool stress = std::system("command -v stress >/dev/null") == 0;
  if (stress) {
    {
      Neighbours neighbours(int(SECONDS) + 5);
      loaded = recordOurs(video, large);
    }
    {
      Neighbours neighbours(int(SECONDS) + 5);
      if (ffmpegRecording(grabbed, 1920, 1080) >= 0) ffmpegLoaded = picturesIn(grabbed);
    }
    std::remove(video.c_str());
    std::remove(grabbed.c_str());
  }

  reportLatency(video, large);

  // The same with the application's sound, taken from the sound server.
  double withSound = 0;
  bool heard = false;
  if (sound.ok()) {
    setenv("PULSE_SERVER", sound.address().c_str(), 1);
    start = processorSeconds();
    {
      Recorder recorder(
          RecordingRequest{"gtk3-widget-factory", video + ".sound.mp4", large, 1920, 1080, RATE, true, 600});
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
  report("recording processor time per second of video", recorded / SECONDS, "ffmpeg x11grab x264 ultrafast",
         ffmpeg / SECONDS);
  report("recording + X server time per second of video", (recorded + recordedServer) / SECONDS,
         "ffmpeg x11grab ultrafast + X server", (ffmpeg + ffmpegServer) / SECONDS);
  report("recording processor time per second of video", recorded / SECONDS, "the stream alone", streamOnly / SECONDS);
  report("X server processor time per second, recording", recordedServer / SECONDS, "the stream alone",
         streamServer / SECONDS);
  std::printf("changing window: frames written %lld of %lld delivered (%lld dropped)\n",
              static_cast<long long>(changing.written), static_cast<long long>(changing.delivered),
              static_cast<long long>(changing.dropped));
  report("recording a changing window, processor time per second", changed / SECONDS,
         "ffmpeg x11grab ultrafast, the same", ffmpegChanged / SECONDS);
  if (stress) {
    // Asked: a frame for each frame time from the start request to the stop.
    const double asked = std::floor(loaded.ran * RATE);
    std::printf(
        "with two busy neighbours on the same processors: frames written %lld of %.0f asked in %.2f s "
        "(%lld read, %lld dropped), start %.2f s, stop %.2f s; ffmpeg x11grab ultrafast wrote %lld of %.0f: "
        "ratio %.3f\n",
        static_cast<long long>(loaded.counts.written), asked, loaded.ran,
        static_cast<long long>(loaded.counts.delivered), static_cast<long long>(loaded.counts.dropped), loaded.starting,
        loaded.stopping, static_cast<long long>(ffmpegLoaded), SECONDS * RATE,
        static_cast<double>(loaded.counts.written) / asked);
  } else {
    std::printf("under load: skipped, stress is not installed\n");
  }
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
