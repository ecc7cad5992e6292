#include "platform/linux/mutter/mutter_events.h"

#include <X11/keysym.h>
#include <atspi/atspi-constants.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "base/failure.h"
#include "platform/linux/input/caret_text.h"
#include "platform/linux/input/key_symbols.h"

namespace qc {

namespace {
constexpr EventFlags SHIFT = 0x20000, CONTROL = 0x40000, ALTERNATE = 0x80000, COMMAND = 0x100000;
// Wheel clicks per axis of one scroll event; more is a runaway value, not a request.
constexpr int32_t MOST_WHEEL_CLICKS = 1000;
// evdev button codes.
constexpr uint32_t BTN_LEFT = 0x110, BTN_RIGHT = 0x111, BTN_MIDDLE = 0x112;
// Before a press, after the motion that brought the pointer there: a press sent at once after the
// motion that brings the pointer into a window was seen lost.
constexpr auto POINTER_SETTLES = std::chrono::milliseconds(40);

[[noreturn]] void cannotMake() { fail("the event could not be made"); }
}  // namespace

bool typedAsKey(char32_t character) {
  return (character >= 0x20 && character <= 0x7e) || character == '\t' || character == '\n' || character == '\r' ||
         character == '\b';
}

void MutterEvents::modifiers(EventFlags flags, bool down) {
  // Command is the Control key here, as on the other Linux desktops.
  static constexpr struct {
    EventFlags flag;
    uint32_t keysym;
  } HELD[] = {{SHIFT, XK_Shift_L}, {CONTROL | COMMAND, XK_Control_L}, {ALTERNATE, XK_Alt_L}};
  for (const auto& held : HELD)
    if (flags & held.flag) input_.keysym(held.keysym, down);
}

void MutterEvents::aim(int32_t pid) {
  onScreen_ = xwayland_->shows(pid);
  if (onScreen_) {
    xwayland_->bringForward(pid);
    input_.aimAtScreen();
  } else {
    input_.aimAtFocusedWindow();
  }
}

void MutterEvents::mouse(int32_t pid, MouseType type, double x, double y, MouseButton button, EventFlags flags,
                         int64_t) {
  std::lock_guard hold(lock_);
  if (!std::isfinite(x) || !std::isfinite(y)) cannotMake();
  const uint32_t code = button == 1 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : BTN_LEFT;
  bool press = false, release = false;
  switch (type) {
    case MouseType::LeftDown:
    case MouseType::RightDown:
    case MouseType::OtherDown:
      press = true;
      break;
    case MouseType::LeftUp:
    case MouseType::RightUp:
    case MouseType::OtherUp:
      release = true;
      break;
    case MouseType::Moved:
    case MouseType::LeftDragged:
    case MouseType::RightDragged:
    case MouseType::OtherDragged:
      break;
    default:
      cannotMake();
  }
  // An interaction starts in the window that has the focus now (a dialog opened since the last
  // one has it); while a button is held the pointer stays in the window it went down in.
  // (A press right after the move that began it stays in that move's window.)
  if (!pressed_ && (type == MouseType::Moved || (press && !moved_))) aim(pid);
  modifiers(flags, true);
  input_.pointer(x, y);
  if (onScreen_) xwayland_->awaitPointer(x, y);
  if (press) std::this_thread::sleep_for(POINTER_SETTLES);
  if (press || release) input_.button(code, press);
  modifiers(flags, false);
  if (press) pressed_ = true;
  if (release) pressed_ = false;
  moved_ = type == MouseType::Moved;
}

void MutterEvents::scroll(int32_t pid, double x, double y, int32_t dy, int32_t dx, EventFlags flags) {
  std::lock_guard hold(lock_);
  if (!std::isfinite(x) || !std::isfinite(y)) cannotMake();
  if (!pressed_) aim(pid);
  moved_ = false;
  modifiers(flags, true);
  input_.pointer(x, y);
  if (onScreen_) xwayland_->awaitPointer(x, y);
  // A positive value turns the wheel up (or left): negative steps on mutter's axes.
  auto turn = [&](int32_t clicks, uint32_t axis) {
    const int32_t steps =
        static_cast<int32_t>(std::clamp<int64_t>(-static_cast<int64_t>(clicks), -MOST_WHEEL_CLICKS, MOST_WHEEL_CLICKS));
    if (steps) input_.wheel(axis, steps);
  };
  turn(dy, 0);
  turn(dx, 1);
  modifiers(flags, false);
}

void MutterEvents::key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) {
  std::lock_guard hold(lock_);
  if (!text.empty()) {
    // The text goes with the key going down; its key-up carries the same text and adds nothing.
    if (down) type(pid, text);
    return;
  }
  auto keysym = keysymOfKeyCode(code);
  if (!keysym) cannotMake();
  if (down) xwayland_->bringForward(pid);
  if (down) modifiers(flags, true);
  input_.keysym(*keysym, down);
  if (!down) modifiers(flags, false);
}

void MutterEvents::type(int32_t pid, const std::u16string& text) {
  auto press = [&](char32_t character) {
    auto keysym = keysymOfCharacter(character == '\r' ? U'\n' : character);
    if (!keysym) return;
    input_.keysym(*keysym, true);
    input_.keysym(*keysym, false);
  };
  // The session is started even for an insertion, so that what the session refuses says so first.
  input_.start();
  xwayland_->bringForward(pid);
  typeWithCaret(*desktop_, pid, codePoints(text), typedAsKey, press);
}

}  // namespace qc
