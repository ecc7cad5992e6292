#pragma once
// What the Linux ports share: the accessibility bus and what the current request has learnt from
// it, the X display, and the applications' desktop entries. Facts are kept for one request only;
// refresh() forgets them before the next.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/atspi_bus.h"
#include "platform/linux/atspi_tree.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/x_display.h"
#include "platform/linux/x_window_watch.h"
#include "platform/workspace.h"

// An application on the accessibility desktop.
struct BusApp {
  std::string bus;
  int32_t pid = 0;
  std::string name;  // the name its application object gives
};

class LinuxDesktop {
 public:
  LinuxDesktop();

  AtspiBus bus;
  AtspiTree tree{bus};
  XDisplay display;
  XWindowWatch windows;  // kept between requests: what was learnt of windows holds while it stays
  DesktopEntries entries;

  // Forgets what the last request learnt.
  void refresh();

  // Whether the accessibility bus answers and toolkit accessibility is on (asked once a request).
  bool trusted();
  // The applications on the accessibility desktop (asked once a request).
  std::vector<BusApp> busApps();
  // The bus name of the application with this process id; empty when it has none.
  std::string busOf(int32_t pid);
  // The running applications, found with `find` once a request.
  std::vector<RunningApp> running(const std::function<std::vector<RunningApp>()>& find);

 private:
  std::mutex lock_;
  std::optional<bool> trusted_;
  std::optional<std::vector<BusApp>> apps_;
  std::optional<std::vector<RunningApp>> running_;
};
