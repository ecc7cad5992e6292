/*
 * Serves X sessions from one display connection, shared by the window list, the search for a
 * window and the events and capture made here. Whoever uses the display holds it first, for as
 * long as the requests run.
 */
#include "platform/linux/x11/x11_system.h"

#include "platform/linux/x11/x_capture.h"
#include "platform/linux/x11/x_events.h"
#include "platform/linux/x11/x_window_of.h"

namespace qc {

// The display is held just while the list is read; the copying below works on its own data and
// keeps nobody waiting.
std::vector<SystemWindow> X11System::windows() {
  std::vector<TopWindow> tops;
  {
    auto held = display_.hold();
    tops = display_.topWindows();
  }
  std::vector<SystemWindow> shown;
  for (const TopWindow& top : tops) {
    if (!top.viewable) continue;
    SystemWindow window;
    // The application's own window, not the frame a window manager puts round it.
    window.id = top.client;
    window.pid = top.pid;
    window.outer = top.box;
    window.title = top.title;
    window.appId = top.gtkApplicationId;
    window.instance = top.instance;
    window.className = top.className;
    window.popup = top.overrideRedirect;
    window.dialog = top.dialog;
    shown.push_back(std::move(window));
  }
  return shown;
}

std::optional<SystemWindow> X11System::windowOf(const WindowWanted& wanted) {
  auto held = display_.hold();
  return xWindowOf(display_, wanted);
}

// The display stays held from the connection check to the reading of the property. Without a
// connection there is no answer.
std::optional<std::string> X11System::accessibilityBus() {
  auto held = display_.hold();
  if (!display_.connection()) return std::nullopt;
  return display_.text(display_.root(), display_.atom("AT_SPI_BUS"));
}

void X11System::describe(Words& words) {
  words.screenRecordingFix = "Run this program in an X11 session, or under Xwayland, with DISPLAY set to that display.";
  words.screenRecordingRefused =
      "Screen Recording is not allowed for this program; run it in an X11 session, or under Xwayland, with DISPLAY "
      "set to that display";
}

std::unique_ptr<Events> X11System::makeEvents(std::shared_ptr<LinuxDesktop>) {
  return std::make_unique<XEvents>(display_);
}

// Capture works on this object's display, handed over by reference, so its requests take turns
// with those made here.
std::unique_ptr<Capture> X11System::makeCapture(std::shared_ptr<LinuxDesktop> desktop) {
  return std::make_unique<XCapture>(std::move(desktop), display_);
}

}  // namespace qc
