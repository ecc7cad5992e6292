#pragma once
// GNOME's compositor under Wayland, bare mutter or gnome-shell alike: input through mutter's
// RemoteDesktop, pictures and recordings through its ScreenCast into PipeWire, both spoken to
// directly on the session bus (no portal, so no dialog).
//
// Window identity and geometry: mutter tells other programs nothing of its windows (gnome-shell's
// Introspect answers only its own programs), and under Wayland a toolkit tells the accessibility
// bus its places relative to its window. So places here are the points of the window's surface
// (as mutter's window streams take them for the pointer): the surface is at 0, 0, and the window
// worked in is the one that has the focus. GTK 3 counts its client-side shadow in its window, so
// its accessible window is the surface; GTK 4 tells places from its window proper. Either way the
// window is its window proper, whose place inside the shadow only the surface's pixels tell
// (window_proper.h), from the cast kept for pictures (kept_cast.h): its margins are the shadow.
//
// X11-only applications show their windows on the session's Xwayland (xwayland_windows.h); their
// places are Xwayland's screen points, the pointer is placed on the screen for them, and their
// window's cast is pictured as any other.

#include <map>
#include <memory>
#include <mutex>

#include "platform/linux/mutter/kept_cast.h"
#include "platform/linux/mutter/xwayland_windows.h"
#include "platform/linux/window_system.h"

namespace qc {

class MutterSystem : public WindowSystem {
 public:
  // What the compositor serves on the session bus when the helper can work with it.
  static constexpr const char* BUS_NAME = "org.gnome.Mutter.RemoteDesktop";

  const char* name() const override { return "mutter"; }
  std::vector<SystemWindow> windows() override { return {}; }
  // A Wayland client's places are its surface's; an X11 application's on Xwayland say so.
  bool surfacePoints() const override { return true; }
  // An X11 application's window on Xwayland as the X11 family finds it; else the window's surface
  // at 0, 0, the shadow around its window proper as margins when it is the focused window or the
  // one kept pictured.
  std::optional<SystemWindow> windowOf(const WindowWanted& wanted) override;
  void describe(Words& words) override;
  std::unique_ptr<Events> makeEvents(std::shared_ptr<LinuxDesktop> desktop) override;
  std::unique_ptr<Capture> makeCapture(std::shared_ptr<LinuxDesktop> desktop) override;

 private:
  // A GTK 3 window's shadow as last measured, by its process and its surface's size; forgotten
  // all at once past MOST_SHADOWS (windows come and go).
  struct Shadowed {
    int32_t pid, width, height;
    auto operator<=>(const Shadowed&) const = default;
  };
  static constexpr size_t MOST_SHADOWS = 256;
  std::mutex lock_;
  std::map<Shadowed, Margins> shadows_;
  std::shared_ptr<KeptCast> kept_ = std::make_shared<KeptCast>();
  std::shared_ptr<XwaylandWindows> xwayland_ = std::make_shared<XwaylandWindows>();
};

}  // namespace qc
