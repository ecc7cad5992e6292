#pragma once
#include <memory>

#include "platform/platform.h"

namespace qc {

class LinuxDesktop;
class WindowSystem;

// The real desktop this program runs on, over the session's window system.
std::unique_ptr<Platform> makeLinuxPlatform();
// The same over a desktop state the caller keeps a hold of (tests and benchmarks look into it); a
// state without a window system gets the session's.
std::unique_ptr<Platform> makeLinuxPlatform(const std::shared_ptr<LinuxDesktop>& desktop);

// The family of the session this process runs in, from its environment and its session bus: a
// Wayland session is its compositor's family when the helper has one for it (GNOME's mutter and
// KWin by their names on the session bus, wlroots compositors by sway's IPC socket); anything else
// is X11's (an X11 session, or Xwayland). QUORVANE_WINDOW_SYSTEM (x11, mutter, kwin, wlroots)
// chooses it instead.
std::unique_ptr<WindowSystem> chooseWindowSystem();

}  // namespace qc
