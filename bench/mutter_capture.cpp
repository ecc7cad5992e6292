// Screenshots and recordings on GNOME under Wayland (mutter's screen casts through PipeWire)
// against the X11 backend (X pictures of Xvfb), in one run: the same widget factory window on a
// headless desktop of each kind, the built helper driven through its standard input and output.
//
// The figure is processor time, the helper's and the display server's together (Xvfb; mutter,
// PipeWire and WirePlumber), since on Wayland the compositor does the capture's work: per
// screenshot, and per second of a 30 fps recording of a window that changes. A picture after
// another reuses the kept window cast; the first one of a run starts it, which is what every
// picture cost while each had a cast of its own: both are given. Another build of the helper given
// as the second argument is measured on mutter too, in the same run (a baseline to compare with).
//
//   build/bench/bench_mutter_capture [screenshots, default 20] [baseline helper]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "bench/support/measure.h"
#include "bench/support/process_time.h"
#include "base/json_value.h"

namespace qc {

namespace {
std::string script() { return std::string(QC_SOURCE_DIR) + "/scripts/desktop.sh"; }

// A headless desktop of one kind with the widget factory, and the helper on it.
class Session {
 public:
  Session(const std::string& kind, std::string helper = QC_HELPER_PATH) : helperPath_(std::move(helper)) {
    char pattern[] = "/tmp/qc-bench-wayland-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder_ = pattern;
    ok_ = std::system((script() + " start " + folder_ + "/desktop --session " + kind + " --app >&2").c_str()) == 0;
    if (!ok_) return;
    std::ifstream env(folder_ + "/desktop/env");
    std::string line;
    while (std::getline(env, line))
      if (auto equals = line.find('='); equals != std::string::npos)
        env_[line.substr(0, equals)] = line.substr(equals + 1);
    env_["HOME"] = folder_;
    std::ifstream pids(folder_ + "/desktop/pids");
    std::string name;
    int pid = 0;
    while (pids >> name >> pid)
      if (name == "xvfb" || name == "compositor" || name == "pipewire" || name == "wireplumber")
        servers_.push_back(pid);
    startHelper();
  }
  ~Session() {
    if (helper_ > 0) {
      ::close(in_);
      ::close(out_);
      ::kill(helper_, SIGTERM);
      ::waitpid(helper_, nullptr, 0);
    }
    std::system((script() + " stop " + folder_ + "/desktop").c_str());
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  bool ok() const { return ok_ && helper_ > 0; }

  // The helper's and the servers' processor time so far.
  double cpu() const {
    double sum = processSeconds(helper_);
    for (int pid : servers_) sum += processSeconds(pid);
    return sum;
  }

  // One request; the reply's result, or null after printing its error.
  Json ask(const std::string& method, const Json& params) {
    const std::string line = Json{{"id", ++asked_}, {"method", method}, {"params", params}}.dump() + "\n";
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return nullptr;
    std::string reply;
    char c = 0;
    while (::read(out_, &c, 1) == 1 && c != '\n') reply += c;
    Json parsed = Json::parse(reply, nullptr, false);
    if (parsed.is_discarded() || parsed.contains("error")) {
      std::fprintf(stderr, "%s: %s\n", method.c_str(), reply.c_str());
      return nullptr;
    }
    return parsed.value("result", Json());
  }

 private:
  void startHelper() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    helper_ = ::fork();
    if (helper_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      for (const char* gone : {"DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "QUORVANE_CONTROL_DESKTOP"})
        ::unsetenv(gone);
      for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
      ::execl(helperPath_.c_str(), helperPath_.c_str(), "--stdio", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }

  std::string helperPath_;
  std::string folder_;
  bool ok_ = false;
  std::map<std::string, std::string> env_;
  std::vector<int> servers_;
  pid_t helper_ = -1;
  int in_ = -1, out_ = -1;
  int asked_ = 0;
};

const Json FACTORY = {{"app", "gtk3-widget-factory"}};

// Processor seconds of the first screenshot of a session.
double firstScreenshot(Session& session) {
  const double before = session.cpu();
  if (session.ask("screenshot", FACTORY).is_null()) return -1;
  return session.cpu() - before;
}

// Processor seconds per screenshot, after the first.
double screenshots(Session& session, int count) {
  const double before = session.cpu();
  for (int i = 0; i < count; ++i)
    if (session.ask("screenshot", FACTORY).is_null()) return -1;
  return (session.cpu() - before) / count;
}

// Processor seconds per second of a recording in which the window changes: a switch flipped
// every half second.
double recording(Session& session, double seconds) {
  Json tree = session.ask("read", {{"app", "gtk3-widget-factory"}, {"filter", "interactive"}});
  std::string toggle;
  std::vector<Json> level{tree};
  while (toggle.empty() && !level.empty()) {
    std::vector<Json> next;
    for (const Json& entries : level)
      for (const Json& entry : entries) {
        if (entry.value("role", "") == "switch" && entry.value("name", "") == "togglebutton" && toggle.empty())
          toggle = entry.value("ref", "");
        if (entry.contains("children")) next.push_back(entry["children"]);
      }
    level = std::move(next);
  }
  const double before = session.cpu();
  Json started = session.ask("record_start", {{"app", "gtk3-widget-factory"}, {"seconds", 60}, {"fps", 30}});
  if (started.is_null()) return -1;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
    if (!toggle.empty()) session.ask("activate", {{"app", "gtk3-widget-factory"}, {"ref", toggle}});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (session.ask("record_stop", {{"recording", started.value("recording", "")}}).is_null()) return -1;
  return (session.cpu() - before) / seconds;
}

struct Figures {
  double first = 0, shot = 0, record = 0;
  bool ok() const { return first > 0 && shot > 0 && record > 0; }
};

// The figures of a fresh desktop of `kind` with `helper` on it; nothing when it did not start.
std::optional<Figures> measure(const std::string& kind, const std::string& helper, int count) {
  Session session(kind, helper);
  if (!session.ok()) {
    std::fprintf(stderr, "the %s desktop did not start\n", kind.c_str());
    return std::nullopt;
  }
  Figures figures;
  figures.first = firstScreenshot(session);
  figures.shot = screenshots(session, count);
  figures.record = recording(session, 5);
  return figures;
}

}  // namespace

}  // namespace qc

using namespace qc;

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20;
  const std::string baseline = argc > 2 ? argv[2] : "";
  auto x11 = measure("x11", QC_HELPER_PATH, count);
  auto mutter = measure("mutter", QC_HELPER_PATH, count);
  std::optional<Figures> before;
  if (!baseline.empty()) before = measure("mutter", baseline, count);
  if (!x11 || !mutter || !x11->ok() || !mutter->ok() || (!baseline.empty() && (!before || !before->ok()))) {
    std::fprintf(stderr, "a measurement failed\n");
    return 1;
  }
  report("mutter screenshot, cpu per picture", mutter->shot, "x11 screenshot", x11->shot);
  report("mutter first screenshot (starts the cast), cpu", mutter->first, "x11 first screenshot", x11->first);
  report("mutter recording 30 fps, cpu per second", mutter->record, "x11 recording", x11->record);
  if (before) {
    report("mutter screenshot, cpu per picture", mutter->shot, "baseline helper's", before->shot);
    report("mutter first screenshot, cpu", mutter->first, "baseline helper's", before->first);
    report("mutter recording 30 fps, cpu per second", mutter->record, "baseline helper's", before->record);
  }
  return 0;
}
