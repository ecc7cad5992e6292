#pragma once
// Input in wlroots sessions: the virtual pointer and keyboard of wlr_input.h, made at the first
// event and kept. Pointer events go where the pointer is; before a key, the target's window is
// given the focus through sway when another window has it. Any character types (the keyboard
// brings its own map).
//
// Calls are serialised by a lock of its own.

#include <memory>
#include <mutex>

#include "platform/events.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/wlroots/sway_ipc.h"
#include "platform/linux/wlroots/wlr_input.h"

namespace qc {

class WlrEvents : public Events {
 public:
  WlrEvents(std::shared_ptr<LinuxDesktop> desktop, SwayIpc ipc) : desktop_(std::move(desktop)), ipc_(std::move(ipc)) {}

  void mouse(int32_t pid, MouseType type, double x, double y, MouseButton button, EventFlags flags,
             int64_t clicks) override;
  void scroll(int32_t pid, double x, double y, int32_t dy, int32_t dx, EventFlags flags) override;
  void key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) override;

 private:
  WlrInput& input();
  void modifiers(EventFlags flags, bool down);
  // Gives the keyboard to a window of `pid` unless one has it.
  void focus(int32_t pid);

  std::shared_ptr<LinuxDesktop> desktop_;
  SwayIpc ipc_;
  std::mutex lock_;
  std::unique_ptr<WlrInput> input_;
};

}  // namespace qc
