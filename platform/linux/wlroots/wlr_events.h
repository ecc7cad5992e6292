#pragma once
// Input in wlroots sessions: the virtual pointer and keyboard of wlr_input.h; pointer and modifiers
// as compositor_events.h does them. Before a key, the target's window is given the focus through
// sway when another window has it. Any character types (the keyboard brings its own map).

#include <memory>

#include "platform/linux/wayland/compositor_events.h"
#include "platform/linux/wlroots/sway_ipc.h"
#include "platform/linux/wlroots/wlr_input.h"

namespace qc {

class WlrEvents : public CompositorEvents {
 public:
  WlrEvents(std::shared_ptr<LinuxDesktop> desktop, SwayIpc ipc)
      : CompositorEvents(std::move(desktop)), ipc_(std::move(ipc)) {}

  void key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) override;

 private:
  std::unique_ptr<CompositorInput> makeInput() override { return std::make_unique<WlrInput>(); }
  WlrInput& wlr(int32_t pid) { return static_cast<WlrInput&>(input(pid)); }
  // Gives the keyboard to a window of `pid` unless one has it.
  void focus(int32_t pid);

  SwayIpc ipc_;
};

}  // namespace qc
