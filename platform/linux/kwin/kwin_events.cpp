/*
 * Sends key events to an application in a KWin session, as a key code or as text. A key going down
 * first brings a window of the application forward, since fake input names no target window. Text
 * goes through typeWithCaret, which presses keys or inserts at the caret; a code becomes a keysym
 * and then a key of the session's map.
 */
#include "platform/linux/kwin/kwin_events.h"

#include "base/failure.h"
#include "platform/linux/input/caret_text.h"
#include "platform/linux/input/key_symbols.h"

namespace qc {

namespace {
constexpr const char* FAILURE = "the event could not be made: ";
}  // namespace

// An eligible window that is already active ends the search even after another was noted, so focus
// does not jump between the application's windows. Otherwise the first one listed is activated;
// with none, nothing happens.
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

void KwinEvents::key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) {
  std::lock_guard hold(lock_);
  if (down) activate(pid);
  KwinInput& keys = kwin(pid);
  if (!text.empty()) {
    // The text goes with the key going down; its key-up carries the same text and adds nothing.
    if (!down) return;
    auto stroke = [&keys](char32_t character) -> std::optional<KeyStroke> {
      auto keysym = keysymOfCharacter(character == U'\r' ? U'\n' : character);
      return keysym ? keys.strokeFor(*keysym) : std::nullopt;
    };
    typeWithCaret(
        *desktop_, pid, codePoints(text), [&](char32_t c) { return stroke(c).has_value(); },
        [&](char32_t c) {
          if (auto found = stroke(c)) keys.type(*found);
        });
    return;
  }
  auto keysym = keysymOfKeyCode(code);
  if (!keysym) fail("the event could not be made");
  auto found = keys.strokeFor(*keysym);
  if (!found) fail(std::string(FAILURE) + "the session's keyboard map has no key for it");
  // Modifiers enclose the key: down before it goes down, up after it comes up.
  if (down) modifiers(pid, flags, true);
  keys.key(found->key, down);
  if (!down) modifiers(pid, flags, false);
}

}  // namespace qc
