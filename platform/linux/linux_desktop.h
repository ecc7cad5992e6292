#pragma once
// What the Linux ports share: the accessibility bus and what the current request has learnt from
// it, the window system the session runs on, and the applications' desktop entries. Facts are
// kept for one request only; refresh() forgets them before the next.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/accessibility/atspi_bus.h"
#include "platform/linux/accessibility/atspi_tree.h"
#include "platform/linux/applications/desktop_entries.h"
#include "platform/linux/window_system.h"
#include "platform/workspace.h"

namespace qc {

// An application on the accessibility desktop.
struct BusApp {
  std::string bus;
  int32_t pid = 0;
  std::string name;              // the name its application object gives
  std::string toolkit, version;  // its toolkit's name and version ("GTK", "4.8.3")
};

class LinuxDesktop {
 public:
  // Without a window system, linux_platform.cpp gives it the session's before any port is made.
  explicit LinuxDesktop(std::unique_ptr<WindowSystem> system = nullptr);

  AtspiBus bus;
  AtspiTree tree{bus};
  DesktopEntries entries;

  // Set once, before other threads use the desktop; never null once the ports are made.
  void use(std::unique_ptr<WindowSystem> system);
  WindowSystem* system() const { return system_.get(); }

  // Forgets what the last request learnt.
  void refresh();

  // Whether the accessibility bus answers and toolkit accessibility is on (asked once a request).
  bool trusted();
  // The same, or nothing when the bus did not answer in time to tell.
  std::optional<bool> trust();
  // The applications on the accessibility desktop (asked once a request). A Chromium-based one seen
  // for the first time is woken first (see wakeChromium).
  std::vector<BusApp> busApps();
  // The bus name of the application with this process id; empty when it has none.
  std::string busOf(int32_t pid);
  // Whether the application's toolkit tells places relative to the window rather than the screen,
  // and sets SHOWING on windows only (GTK 4 does both).
  bool windowRelative(const std::string& bus);
  // The window system's window that shows an accessible window (asked once a request per window).
  std::optional<SystemWindow> shownWindow(const Ref& window);
  // The accessible window an object is in; empty when it is in none.
  Ref windowOf(const Ref& ref);
  // The running applications, found with `find` once a request.
  std::vector<RunningApp> running(const std::function<std::vector<RunningApp>()>& find);

 private:
  std::unique_ptr<WindowSystem> system_;
  std::mutex lock_;
  std::optional<bool> trusted_;
  std::optional<std::vector<BusApp>> apps_;
  std::optional<std::vector<RunningApp>> running_;
  std::unordered_map<Ref, std::optional<SystemWindow>, RefHash> shown_;
  std::set<std::string> woken_;  // the bus names of the Chromium-based applications woken

  // Chromium, and what is built on it, keeps its windows' objects (the browser's controls and the
  // pages alike) to itself until an assistive technology asks its application object for its
  // attributes, as screen readers do on meeting an application; from then on the whole tree is
  // there. So each such application, once, is asked. Only Chromium is: no other toolkit needs it.
  void wakeChromium(const std::vector<BusApp>& apps);
};

}  // namespace qc
