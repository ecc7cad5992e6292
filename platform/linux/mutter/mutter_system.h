#pragma once
// GNOME's compositor under Wayland, bare mutter or gnome-shell alike: input through mutter's
// RemoteDesktop, pictures and recordings through its ScreenCast into PipeWire, both spoken to
// directly on the session bus (no portal, so no dialog).
//
// Window identity and geometry: mutter tells other programs nothing of its windows (gnome-shell's
// Introspect answers only its own programs), and under Wayland a toolkit tells the accessibility
// bus its places relative to its window. So places here are the window's own points: the
// accessible window is at 0, 0, and the window worked in is the one that has the focus.

#include "platform/linux/window_system.h"

namespace qc {

class MutterSystem : public WindowSystem {
 public:
  // What the compositor serves on the session bus when the helper can work with it.
  static constexpr const char* BUS_NAME = "org.gnome.Mutter.RemoteDesktop";

  const char* name() const override { return "mutter"; }
  std::vector<SystemWindow> windows() override { return {}; }
  // The accessible window itself, at 0, 0 in its own points.
  std::optional<SystemWindow> windowOf(const WindowWanted& wanted) override;
  void describe(Words& words) override;
  std::unique_ptr<Events> makeEvents(std::shared_ptr<LinuxDesktop> desktop) override;
  std::unique_ptr<Capture> makeCapture(std::shared_ptr<LinuxDesktop> desktop) override;
};

}  // namespace qc
