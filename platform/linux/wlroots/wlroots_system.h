#pragma once
// Wayland sessions of wlroots compositors, with sway's IPC for windows: their places come from
// sway's tree, input goes through a virtual pointer and keyboard (wlr_input.h), pictures are
// screen copies of the window's area (screencopy.h). A window covered by another shows the other
// where it is covered, as wlroots has no picture of one window alone.

#include <memory>
#include <optional>

#include "platform/linux/window_system.h"
#include "platform/linux/wlroots/sway_ipc.h"

namespace qc {

class WlrootsSystem : public WindowSystem {
 public:
  explicit WlrootsSystem(SwayIpc ipc) : ipc_(std::move(ipc)) {}

  const char* name() const override { return "wlroots"; }
  std::vector<SystemWindow> windows() override;
  std::optional<SystemWindow> windowOf(const WindowWanted& wanted) override;
  // Surfaces' places are known here: a toolkit's point is its surface's corner plus the point.
  bool surfacePoints() const override { return true; }
  void describe(Words& words) override;
  std::unique_ptr<Events> makeEvents(std::shared_ptr<LinuxDesktop> desktop) override;
  std::unique_ptr<Capture> makeCapture(std::shared_ptr<LinuxDesktop> desktop) override;

 private:
  SwayIpc ipc_;
};

}  // namespace qc
