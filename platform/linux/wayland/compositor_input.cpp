/*
 * Translates the port's mouse types, event flags and wheel clicks into evdev buttons, modifier
 * keys and compositor steps, with no state kept between calls.
 */
#include "platform/linux/wayland/compositor_input.h"

#include <linux/input-event-codes.h>

#include <algorithm>

#include "base/failure.h"
#include "platform/linux/wayland/keymaps.h"

namespace qc {

namespace {
// More is a runaway value, not a request.
constexpr int32_t MOST_WHEEL_CLICKS = 1000;
}  // namespace

// The button comes from `button` alone and the press or release from `type` alone.
// CompositorEvents::mouse() calls this before it presses modifiers, so a throw leaves none held
// down.
PointerStep pointerStep(MouseType type, MouseButton button) {
  PointerStep step;
  step.button = button == 1 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : BTN_LEFT;
  switch (type) {
    case MouseType::LeftDown:
    case MouseType::RightDown:
    case MouseType::OtherDown:
      step.press = true;
      break;
    case MouseType::LeftUp:
    case MouseType::RightUp:
    case MouseType::OtherUp:
      step.release = true;
      break;
    case MouseType::Moved:
    case MouseType::LeftDragged:
    case MouseType::RightDragged:
    case MouseType::OtherDragged:
      break;
    default:
      fail("the event could not be made");
  }
  return step;
}

std::vector<uint32_t> modifierKeys(EventFlags flags) {
  std::vector<uint32_t> keys;
  if (flags & FLAG_SHIFT) keys.push_back(EVDEV_SHIFT);
  // Control and Command together still give one key, so it is pressed once.
  if (flags & (FLAG_CONTROL | FLAG_COMMAND)) keys.push_back(EVDEV_CONTROL);
  if (flags & FLAG_ALTERNATE) keys.push_back(EVDEV_ALT);
  return keys;
}

int32_t wheelSteps(int32_t clicks) {
  // Widened before negating, since the lowest int32_t has no positive counterpart. 3 becomes -3
  // and 5000 becomes -1000.
  return static_cast<int32_t>(std::clamp<int64_t>(-int64_t(clicks), -MOST_WHEEL_CLICKS, MOST_WHEEL_CLICKS));
}

}  // namespace qc
