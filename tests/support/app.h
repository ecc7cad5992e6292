#pragma once
// Running the helper as a menu-bar application on a simulated desktop, and talking to it as agents
// and as the person at the machine (through the simulated status bar's "ui" socket).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/fd.h"
#include "base/json.h"
#include "tests/support/bundle.h"
#include "tests/support/child.h"
#include "base/json_value.h"

namespace qc {

// Polls `ready` until it is true or `seconds` have passed; answers its last value.
bool eventually(const std::function<bool()>& ready, double seconds = 30);

// One agent connected to a Unix socket, speaking lines.
class Agent {
 public:
  // Connects to `path`; throws when nobody answers there.
  explicit Agent(const std::string& path);
  void write(const std::string& bytes);
  // The next line without its "\n"; nothing when none comes within `seconds` or the socket ended.
  std::optional<std::string> line(double seconds = 30);
  // Sends `request` and a newline and answers the reply line ("" when none came).
  std::string ask(const std::string& request, double seconds = 30);
  // Whether the other end closes the connection, with no more bytes, within `seconds`.
  bool ends(double seconds = 30);
  void shutdownWrite();
  void close() { fd_.reset(); }
  int fd() const { return fd_.get(); }

 private:
  Fd fd_;
  std::string buffered_;
};

// A temporary home with a simulated desktop and a test bundle of the helper. The desktop's "ui"
// socket is in the home; one app ("Example", com.example.app, pid 501) runs; hello's user and host
// are "ada" and "desk". Any instance of the helper started from this bundle and still running when
// the Desk goes is quit through the bar, or else killed by its process id.
class Desk {
 public:
  explicit Desk(const std::string& name = "Helper", std::map<std::string, std::string> info = {},
                const Json& desktop = Json::object());
  ~Desk();
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;

  TempDir dir;
  TestBundle bundle;
  std::string store;
  std::string home() const { return dir.path(); }
  std::string desktopFile() const { return dir.file("desktop.json"); }
  std::string ui() const { return dir.file("ui.sock"); }
  std::string support() const { return home() + "/Library/Application Support/" + store; }
  std::string socket() const { return support() + "/control.sock"; }
  Environment env() const { return {{"QUORVANE_CONTROL_DESKTOP", desktopFile()}, {"HOME", home()}}; }
  // The desktop file's JSON, rewritten whole.
  void desktop(const Json& file);
  // One request line to the simulated status bar, its reply parsed (null when none came).
  Json bar(const Json& request, double seconds = 30) const;
  // Starts the menu-bar application from the bundle and waits until it serves agents and shows its
  // status item; throws when it does not.
  std::unique_ptr<Child> start();
  // Whether the socket answers and the bar shows a status item.
  bool serving() const;
  // Quits every instance started from this bundle: through the bar, then by process id.
  void stopAll();
};

// Resident memory of a process in bytes, from /proc.
long residentBytes(pid_t pid);
// The most it has been resident since it started.
long peakResidentBytes(pid_t pid);

}  // namespace qc
