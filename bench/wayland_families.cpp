// Screenshots and recording streams of the GTK widget factory on each Linux window-system family,
// in one run: X11 (Xvfb) as the floor, then KWin and sway under Wayland, each on a private
// headless session of its own (scripts/desktop.sh --session). For each family:
//  - a screenshot (the port's picture and PNG encoding): processor time per megapixel, this
//    process's and the session's display server's (Xvfb, kwin_wayland, sway) together;
//  - a 30 frames a second stream of the window for five seconds: processor time per second of
//    stream per megapixel, and frames delivered of those asked.
// Each family runs in a child process of this program (the session bus and the display are the
// process's once chosen). A family whose session cannot start is reported as skipped.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "bench/support/process_time.h"
#include "capture/png.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"

namespace qc {

namespace {
constexpr double STREAM_SECONDS = 5;
constexpr double RATE = 30;
const char* const FAMILIES[] = {"x11", "kwin", "sway"};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double ownSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The session of one family, stopped when the value goes; its variables become this process's.
class Session {
 public:
  explicit Session(const std::string& family) {
    char pattern[] = "/tmp/qc-bench-session-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder_ = pattern;
    ::chmod(folder_.c_str(), 0711);  // sway's desktop runs as an ordinary user, who must reach it
    std::string command = std::string(QC_SOURCE_DIR) + "/scripts/desktop.sh start " + folder_ + "/desktop --session " +
                          family + " --app >&2";
    ok_ = std::system(command.c_str()) == 0;
    if (!ok_) return;
    std::ifstream env(folder_ + "/desktop/env");
    std::string line;
    while (std::getline(env, line)) {
      auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      std::string name = line.substr(0, equals), value = line.substr(equals + 1);
      setenv(name.c_str(), value.c_str(), 1);
      if (name == "QUORVANE_APP_PID") app_ = std::atoi(value.c_str());
    }
    if (family == "x11") unsetenv("WAYLAND_DISPLAY");
    std::ifstream pids(folder_ + "/desktop/pids");
    std::string name;
    int pid = 0;
    while (pids >> name >> pid)
      if (name == "xvfb" || name == "compositor") server_ = pid;
  }
  ~Session() {
    std::system((std::string(QC_SOURCE_DIR) + "/scripts/desktop.sh stop " + folder_ + "/desktop").c_str());
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  bool ok() const { return ok_; }
  int app() const { return app_; }
  int server() const { return server_; }

 private:
  std::string folder_;
  bool ok_ = false;
  int app_ = 0, server_ = 0;
};

// Measures one family and prints "name value" lines on standard output.
int measure(const std::string& family) {
  Session session(family);
  if (!session.ok()) return 2;
  usePlatform(makeLinuxPlatform(std::make_shared<LinuxDesktop>()));
  std::optional<ShareableWindow> window;
  for (int tries = 0; tries < 200 && !window; ++tries) {
    try {
      for (const ShareableWindow& shown : capture().windows())
        if (shown.pid == session.app() && shown.layer == 0) window = shown;
    } catch (const std::exception&) {
    }
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!window) {
    std::fprintf(stderr, "%s: the widget factory's window was not found\n", family.c_str());
    return 1;
  }
  const int32_t width = int32_t(window->frame.width), height = int32_t(window->frame.height);
  const double megapixels = double(width) * double(height) / 1e6;
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the window has painted itself

  capture().picture(*window, width, height);  // warm up: connections, trust
  const int shots = 20;
  double cpu0 = ownSeconds() + processSeconds(session.server());
  auto wall0 = std::chrono::steady_clock::now();
  size_t bytes = 0;
  for (int i = 0; i < shots; ++i) bytes += png(capture().picture(*window, width, height)).value_or("").size();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count() / shots;
  double cpu = (ownSeconds() + processSeconds(session.server()) - cpu0) / shots;

  StreamOptions options;
  options.width = width;
  options.height = height;
  options.fps = RATE;
  std::atomic<int> frames = 0;
  double streamCpu0 = ownSeconds() + processSeconds(session.server());
  {
    auto stream = capture().stream(
        *window, options,
        [&](StreamFrame&& frame) {
          if (frame.status == FrameStatus::Complete) ++frames;
        },
        nullptr);
    std::this_thread::sleep_for(std::chrono::duration<double>(STREAM_SECONDS));
    stream->stop();
  }
  double streamCpu = (ownSeconds() + processSeconds(session.server()) - streamCpu0) / STREAM_SECONDS;
  usePlatform(nullptr);

  std::printf("size %dx%d\n", width, height);
  std::printf("shot_wall %.6f\n", wall);
  std::printf("shot_cpu_per_mp %.6f\n", cpu / megapixels);
  std::printf("png_bytes %zu\n", bytes / shots);
  std::printf("stream_cpu_per_mp %.6f\n", streamCpu / megapixels);
  std::printf("stream_frames %.3f\n", frames / (STREAM_SECONDS * RATE));
  return 0;
}

// Runs this program for one family and reads its figures; empty when it could not run.
std::map<std::string, std::string> figuresOf(const char* self, const std::string& family) {
  std::map<std::string, std::string> figures;
  std::string command = std::string(self) + " --family " + family;
  FILE* out = popen(command.c_str(), "r");
  if (!out) return figures;
  char line[256];
  while (std::fgets(line, sizeof line, out)) {
    std::istringstream fields(line);
    std::string name, value;
    if (fields >> name >> value) figures[name] = value;
  }
  int status = pclose(out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) figures.clear();
  return figures;
}
}  // namespace

}  // namespace qc

using namespace qc;

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--family") return measure(argv[2]);
  std::map<std::string, std::map<std::string, std::string>> all;
  for (const char* family : FAMILIES) {
    all[family] = figuresOf(argv[0], family);
    if (all[family].empty()) std::printf("%s: skipped, its headless session did not start or failed\n", family);
  }
  const auto& floor = all["x11"];
  if (floor.empty()) return 1;
  for (const char* family : FAMILIES) {
    const auto& f = all[family];
    if (f.empty()) continue;
    std::printf("%s window %s, %s of the frames asked arrived, %s bytes of PNG\n", family, f.at("size").c_str(),
                f.at("stream_frames").c_str(), f.at("png_bytes").c_str());
    auto line = [&](const char* what, const char* key) {
      double ours = std::stod(f.at(key)) * 1e6, theirs = std::stod(floor.at(key)) * 1e6;
      std::printf("%s %s %.0f us   floor x11 %.0f us   ratio %.2f\n", family, what, ours, theirs, ours / theirs);
    };
    line("screenshot wall time", "shot_wall");
    line("screenshot cpu per megapixel", "shot_cpu_per_mp");
    line("stream cpu per second per megapixel", "stream_cpu_per_mp");
  }
  return 0;
}
