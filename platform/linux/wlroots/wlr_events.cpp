#include "platform/linux/wlroots/wlr_events.h"

#include "base/failure.h"
#include "platform/linux/key_symbols.h"
#include "platform/linux/wayland/compositor_input.h"

namespace qc {

namespace {
constexpr const char* FAILURE = "the event could not be made: ";
}  // namespace

WlrInput& WlrEvents::input() {
  if (!input_) input_ = std::make_unique<WlrInput>();
  return *input_;
}

void WlrEvents::modifiers(EventFlags flags, bool down) {
  for (uint32_t key : modifierKeys(flags)) input().modifier(key, down);
}

void WlrEvents::focus(int32_t pid) {
  std::vector<SwayWindow> windows = ipc_.windows(FAILURE);
  const SwayWindow* first = nullptr;
  for (const SwayWindow& window : windows) {
    if (window.pid != pid) continue;
    if (window.focused) return;
    if (!first) first = &window;
  }
  if (first) ipc_.command("[con_id=" + std::to_string(first->id) + "] focus", FAILURE);
}

void WlrEvents::mouse(int32_t, MouseType type, double x, double y, MouseButton button, EventFlags flags, int64_t) {
  std::lock_guard hold(lock_);
  PointerStep step = pointerStep(type, button);
  modifiers(flags, true);
  input().moveTo(x, y);
  if (step.press || step.release) input().button(step.button, step.press);
  modifiers(flags, false);
}

void WlrEvents::scroll(int32_t, double x, double y, int32_t dy, int32_t dx, EventFlags flags) {
  std::lock_guard hold(lock_);
  modifiers(flags, true);
  input().moveTo(x, y);
  input().wheel(wheelSteps(dy), wheelSteps(dx));
  modifiers(flags, false);
}

void WlrEvents::key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) {
  std::lock_guard hold(lock_);
  if (down) focus(pid);
  if (!text.empty()) {
    // The text goes with the key going down; its key-up carries the same text and adds nothing.
    if (!down) return;
    std::vector<uint32_t> keysyms;
    for (char32_t character : codePoints(text))
      if (auto keysym = keysymOfCharacter(character == U'\r' ? U'\n' : character)) keysyms.push_back(*keysym);
    input().type(keysyms);
    return;
  }
  auto keysym = keysymOfKeyCode(code);
  if (!keysym) fail("the event could not be made");
  if (down) {
    input().prepare({*keysym});
    modifiers(flags, true);
  }
  input().key(*keysym, down);
  if (!down) modifiers(flags, false);
}

}  // namespace qc
