#include "platform/linux/kwin/kwin_events.h"

#include "base/failure.h"
#include "platform/linux/caret_text.h"
#include "platform/linux/key_symbols.h"
#include "platform/linux/wayland/compositor_input.h"

namespace qc {

namespace {
constexpr const char* FAILURE = "the event could not be made: ";
}  // namespace

KwinInput& KwinEvents::input() {
  if (!input_) input_ = std::make_unique<KwinInput>();
  return *input_;
}

void KwinEvents::modifiers(EventFlags flags, bool down) {
  for (uint32_t key : modifierKeys(flags)) input().key(key, down);
}

void KwinEvents::activate(int32_t pid) {
  const KwinWindow* first = nullptr;
  std::vector<KwinWindow> windows = session_->kwinWindows(FAILURE);
  for (const KwinWindow& window : windows) {
    if (window.pid != pid || !window.normal || window.minimized) continue;
    if (window.active) return;
    if (!first) first = &window;
  }
  if (first) session_->activate(first->id, FAILURE);
}

void KwinEvents::mouse(int32_t, MouseType type, double x, double y, MouseButton button, EventFlags flags, int64_t) {
  std::lock_guard hold(lock_);
  PointerStep step = pointerStep(type, button);
  modifiers(flags, true);
  input().moveTo(x, y);
  if (step.press || step.release) input().button(step.button, step.press);
  modifiers(flags, false);
}

void KwinEvents::scroll(int32_t, double x, double y, int32_t dy, int32_t dx, EventFlags flags) {
  std::lock_guard hold(lock_);
  modifiers(flags, true);
  input().moveTo(x, y);
  input().wheel(wheelSteps(dy), wheelSteps(dx));
  modifiers(flags, false);
}

void KwinEvents::key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) {
  std::lock_guard hold(lock_);
  if (down) activate(pid);
  if (!text.empty()) {
    // The text goes with the key going down; its key-up carries the same text and adds nothing.
    if (!down) return;
    auto stroke = [this](char32_t character) -> std::optional<KeyStroke> {
      auto keysym = keysymOfCharacter(character == U'\r' ? U'\n' : character);
      return keysym ? input().strokeFor(*keysym) : std::nullopt;
    };
    typeWithCaret(*desktop_, pid, codePoints(text), [&](char32_t c) { return stroke(c).has_value(); },
                  [&](char32_t c) {
                    if (auto keys = stroke(c)) input().type(*keys);
                  });
    return;
  }
  auto keysym = keysymOfKeyCode(code);
  if (!keysym) fail("the event could not be made");
  auto keys = input().strokeFor(*keysym);
  if (!keys) fail(std::string(FAILURE) + "the session's keyboard map has no key for it");
  if (down) modifiers(flags, true);
  input().key(keys->key, down);
  if (!down) modifiers(flags, false);
}

}  // namespace qc
