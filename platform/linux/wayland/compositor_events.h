#pragma once
// The events port for compositors that take input from devices the helper makes itself (KWin's
// fake input, wlroots' virtual pointer and keyboard): pointer, wheel and modifiers here, keys by
// each family.
//
// The helper's devices may be the session's first pointer or keyboard (a session without input
// hardware, as headless ones are): the compositor then tells each client that its seat has one
// now, and a client that has not taken it up yet misses every event sent before it does. So the
// devices are made at the first event and kept, and before that event goes out the target
// application is given time to take them up (see CompositorEvents::input).
//
// Calls are serialised by a lock of its own; a family's key() takes it too.

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/events.h"
#include "platform/linux/linux_desktop.h"

namespace qc {

// What a family's devices do, in a compositor's terms (compositor_input.h).
class CompositorInput {
 public:
  virtual ~CompositorInput() = default;
  // x, y in the compositor's space (points).
  virtual void moveTo(double x, double y) = 0;
  virtual void button(uint32_t evdevButton, bool down) = 0;
  // Wheel clicks; positive dy scrolls down, positive dx right.
  virtual void wheel(int32_t dy, int32_t dx) = 0;
  // A modifier key (EVDEV_SHIFT, EVDEV_CONTROL, EVDEV_ALT), with the modifier state it makes.
  virtual void modifier(uint32_t evdevKey, bool down) = 0;
};

class CompositorEvents : public Events {
 public:
  void mouse(int32_t pid, MouseType type, double x, double y, MouseButton button, EventFlags flags,
             int64_t clicks) override;
  void scroll(int32_t pid, double x, double y, int32_t dy, int32_t dx, EventFlags flags) override;

 protected:
  explicit CompositorEvents(std::shared_ptr<LinuxDesktop> desktop) : desktop_(std::move(desktop)) {}
  // The family's devices; throws Failure("the event could not be made: …") when it gets none.
  virtual std::unique_ptr<CompositorInput> makeInput() = 0;
  // The devices, made at the first call; that call returns once the application `pid` has had
  // two turns of its main loop (it reads the compositor's news of the devices in one and its
  // answer goes out before the next) and the devices are a moment old. Call with lock_ held.
  CompositorInput& input(int32_t pid);
  // Presses or releases the modifier keys the flags hold down. Call with lock_ held.
  void modifiers(int32_t pid, EventFlags flags, bool down);

  std::shared_ptr<LinuxDesktop> desktop_;
  std::mutex lock_;

 private:
  std::unique_ptr<CompositorInput> input_;
};

}  // namespace qc
