#pragma once
// What the events port asks, in the terms of a Wayland compositor's input: evdev buttons and
// modifier keys. Shared by the KWin and wlroots families.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/events.h"

namespace qc {

struct PointerStep {
  bool press = false, release = false;  // neither: a motion
  uint32_t button = 0;                  // evdev button number
};

// Throws Failure("the event could not be made") for a type that is no mouse event.
PointerStep pointerStep(MouseType type, MouseButton button);
// The evdev modifier keys the flags hold down: Shift, Control (for Control and Command alike, as
// on the other Linux desktops) and Alt.
std::vector<uint32_t> modifierKeys(EventFlags flags);
// Wheel clicks as the port gives them (positive: up or left) as a compositor's steps (positive:
// down or right), at most a thousand either way.
int32_t wheelSteps(int32_t clicks);

}  // namespace qc
