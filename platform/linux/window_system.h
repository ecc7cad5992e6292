#pragma once
// What differs between the window systems a Linux session runs on (X11, and under Wayland GNOME's
// mutter, KWin and wlroots compositors such as sway): which window shows an application's accessible window and where
// it is, whether the desktop's windows changed, input, pictures and streams, and what the session must allow for them.
// Reading, applications, the tray and sound are the same everywhere and stay in the shared code, which reaches the
// window system only through this.
//
// One family is chosen at start (linux_platform.cpp) and lives as long as the desktop state that
// holds it. Its calls may come from any thread; each family serialises what it must.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/events.h"
#include "platform/machine.h"

namespace qc {

class LinuxDesktop;

// What is known of an accessible window that is looked for.
struct WindowWanted {
  int32_t pid = 0;        // the application's process
  std::string title;      // its accessible name; empty when it has none
  Rect frame;             // its extents as the toolkit tells them
  bool relative = false;  // the toolkit tells extents relative to the window, not the screen (GTK 4)
  bool dialog = false;    // a dialog, alert or file chooser
  bool focused = false;   // its toolkit says it has the focus (ACTIVE); some say it of no window
};

// A window as the window system shows it.
struct SystemWindow {
  uint64_t id = 0;  // the family's own handle (an X window; a stream's window on mutter)
  int32_t pid = 0;  // its process; 0 when unknown
  Rect outer;       // the family's window on the screen
  Margins margins;  // what of it lies outside the window proper (a toolkit's shadow and border)
  std::string title;
  // Naming hints for matching a process to its desktop entry; empty when the family has none.
  std::string appId;                // GTK application id, Wayland app id
  std::string instance, className;  // X's WM_CLASS
  bool popup = false;               // a menu, tooltip or other pop-up
  bool dialog = false;
  // Its toolkit tells places on the screen in a family whose others tell them on their surface
  // (surfacePoints()): an X11 application's window on the Xwayland of a Wayland session.
  bool screenPoints = false;
  // The window proper on the screen: where the accessible window is.
  Rect content() const {
    return {outer.x + margins.left, outer.y + margins.top, outer.width - margins.left - margins.right,
            outer.height - margins.top - margins.bottom};
  }
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // "x11", "mutter", …: for messages and the benchmark's labels.
  virtual const char* name() const = 0;

  // The shown top-level windows it can list, bottom of the stack first (for the processes that
  // have windows but no accessibility). A family that cannot list windows answers none.
  virtual std::vector<SystemWindow> windows() = 0;
  // The window that best shows the accessible window described; nothing when it is not shown (or
  // the family cannot tell). Where a toolkit tells places relative to its window, `content()` of
  // the answer is where the window's origin is on the screen.
  virtual std::optional<SystemWindow> windowOf(const WindowWanted& wanted) = 0;
  // A number that stays the same while the desktop's windows and the keyboard focus stay as they
  // were; nothing when the family cannot tell (every request then looks afresh).
  virtual std::optional<uint64_t> state() { return std::nullopt; }
  // Makes a change of this window's title change state() too, for a caller that keeps the title
  // while state() stays; nothing to do for a family whose state() is unknown.
  virtual void watchTitle(const SystemWindow& window) { (void)window; }
  // Whether toolkits tell their places relative to their window's surface, as under Wayland,
  // where a client does not know where its surface is; the places then add `content()`'s corner
  // of the window, as those of a toolkit that does so on X (GTK 4) do, except in a window that
  // says it has `screenPoints`.
  virtual bool surfacePoints() const { return false; }
  // The accessibility bus's address where the session announces it besides the session bus (X's
  // root window property); nothing when it does not.
  virtual std::optional<std::string> accessibilityBus() { return std::nullopt; }

  // Puts the family's texts into the words: what the session must allow for input, pictures and
  // recordings, and what to do when it does not (hello's fixes, the refusals).
  virtual void describe(Words& words) = 0;

  // The ports that differ, made once by linux_platform.cpp. They may keep `desktop`.
  virtual std::unique_ptr<Events> makeEvents(std::shared_ptr<LinuxDesktop> desktop) = 0;
  virtual std::unique_ptr<Capture> makeCapture(std::shared_ptr<LinuxDesktop> desktop) = 0;
};

}  // namespace qc
