#pragma once
// The X11-only applications of a GNOME Wayland session, which show their windows on the session's
// Xwayland (DISPLAY). Their toolkits tell places on Xwayland's screen, which is the compositor's
// (one monitor, unscaled), where a Wayland client tells them on its window's surface; which of the
// two an application is, its process tells: whether it shows a window on Xwayland. Without an
// Xwayland (no DISPLAY, or none answers) no application shows a window there.
//
// Threads: any; the calls are serialised on the display's lock.

#include <cstdint>
#include <optional>

#include "platform/linux/window_system.h"
#include "platform/linux/x11/x_display.h"

namespace qc {

class XwaylandWindows {
 public:
  // The X window that shows the accessible window (x_window_of.h), with `screenPoints`; nothing
  // when the application shows none on Xwayland.
  std::optional<SystemWindow> windowOf(const WindowWanted& wanted);
  // Whether the process shows a window on Xwayland.
  bool shows(int32_t pid);
  // Brings the process's window forward with the keyboard, unless one of its windows has it, and
  // waits until the compositor gave it (or a while has passed): the compositor sends input to
  // the window that has the focus, and cannot tell what covers a window of Xwayland's (its own
  // windows are not on Xwayland), so an interaction starts with its window forward, as after a
  // person's click. Nothing when the process shows no window on Xwayland.
  void bringForward(int32_t pid);
  // Waits until Xwayland has the pointer at x, y of its screen (or a while has passed): the
  // compositor moves it there on its own time, and a press that comes sooner lands where the
  // pointer was (seen in 2 of 10 fresh input sessions).
  void awaitPointer(double x, double y);

 private:
  XDisplay display_;
};

}  // namespace qc
