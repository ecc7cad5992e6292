#include "platform/linux/wayland/compositor_input.h"

#include <linux/input-event-codes.h>

#include <algorithm>

#include "base/failure.h"
#include "platform/linux/wayland/keymaps.h"

namespace {
// More is a runaway value, not a request.
constexpr int32_t MOST_WHEEL_CLICKS = 1000;
}  // namespace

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
  if (flags & (FLAG_CONTROL | FLAG_COMMAND)) keys.push_back(EVDEV_CONTROL);
  if (flags & FLAG_ALTERNATE) keys.push_back(EVDEV_ALT);
  return keys;
}

std::u32string codePoints(const std::u16string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if ((unit & 0xfc00) == 0xd800 && i + 1 < text.size() && (text[i + 1] & 0xfc00) == 0xdc00) {
      out += static_cast<char32_t>(0x10000 + ((unit - 0xd800) << 10) + (text[i + 1] - 0xdc00));
      ++i;
    } else if ((unit & 0xf800) != 0xd800) {
      out += unit;
    }
  }
  return out;
}

int32_t wheelSteps(int32_t clicks) {
  return static_cast<int32_t>(std::clamp<int64_t>(-int64_t(clicks), -MOST_WHEEL_CLICKS, MOST_WHEEL_CLICKS));
}
