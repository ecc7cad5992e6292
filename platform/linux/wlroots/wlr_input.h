#pragma once
// Input in wlroots sessions (sway and its kin): a virtual pointer and a virtual keyboard of the
// helper's own, kept for the helper's life. The keyboard brings a map of its own (keymaps.h): every
// keysym it is asked for is placed on a key of that map, so any character types whatever the
// session's layout.
//
// Threading: one thread at a time (the events port's caller); nothing here runs on its own.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/linux/wayland/compositor_events.h"
#include "platform/linux/wayland/wl_client.h"
#include "platform/linux/wayland/wl_handles.h"
#include "virtual-keyboard-client-protocol.h"
#include "virtual-pointer-client-protocol.h"

namespace qc {

class WlrInput : public CompositorInput {
 public:
  // Throws Failure("the event could not be made: …") when the compositor offers no virtual pointer
  // or keyboard to this client.
  WlrInput();
  ~WlrInput() override;

  void moveTo(double x, double y) override;
  void button(uint32_t button, bool down) override;
  void wheel(int32_t dy, int32_t dx) override;
  // Places keysyms on the helper's own map before modifiers are pressed for them: a new map
  // resets the compositor's modifier state.
  void prepare(const std::vector<uint32_t>& keysyms) { place(keysyms); }
  // Presses or releases the key that gives `keysym` on the helper's own map.
  void key(uint32_t keysym, bool down);
  // Presses or releases a modifier key (EVDEV_SHIFT, EVDEV_CONTROL, EVDEV_ALT, EVDEV_SUPER) and
  // sets the modifier state to match: wlroots takes a virtual keyboard's state from its
  // modifiers request only, not from its keys.
  void modifier(uint32_t evdevKey, bool down) override;
  // Types each keysym in turn, with no modifier held.
  void type(const std::vector<uint32_t>& keysyms);

 private:
  // Places the keysyms on the map, sending a new map when one was missing; answers their keys.
  std::vector<uint32_t> place(const std::vector<uint32_t>& keysyms);
  void sendKey(uint32_t evdevKey, bool down);

  WlClient client_;
  WlPtr<zwlr_virtual_pointer_manager_v1, zwlr_virtual_pointer_manager_v1_destroy> pointers_;
  WlPtr<zwlr_virtual_pointer_v1, zwlr_virtual_pointer_v1_destroy> pointer_;
  WlPtr<zwp_virtual_keyboard_manager_v1, zwp_virtual_keyboard_manager_v1_destroy> keyboards_;
  WlPtr<zwp_virtual_keyboard_v1, zwp_virtual_keyboard_v1_destroy> keyboard_;
  std::vector<uint32_t> placed_;  // the keysyms on the map sent, in key order
  bool mapSent_ = false;
  std::chrono::steady_clock::time_point mapSentAt_;  // keys wait a moment after a new map
  uint32_t held_ = 0;                                // the modifiers held down, as a mask of the maps' modifiers
};

}  // namespace qc
