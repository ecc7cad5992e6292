/*
 * Turns key events into keys of the virtual keyboard, after seeing that the target process has the
 * focus. An event with text is typed as keysyms, and one without goes by its key code together
 * with its modifiers.
 */
#include "platform/linux/wlroots/wlr_events.h"

#include "base/failure.h"
#include "platform/linux/input/key_symbols.h"

namespace qc {

namespace {
constexpr const char* FAILURE = "the event could not be made: ";
}  // namespace

// One focused window of the process is enough, even if it comes late in the list, so nothing is
// sent before all were looked at. With windows 4 and 9 and neither focused, 4 gets the command.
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

void WlrEvents::key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) {
  std::lock_guard hold(lock_);
  if (down) focus(pid);
  WlrInput& keys = wlr(pid);
  if (!text.empty()) {
    // The text goes with the key going down; its key-up carries the same text and adds nothing.
    if (!down) return;
    std::vector<uint32_t> keysyms;
    // Characters that have no keysym are left out, and the rest are still typed.
    for (char32_t character : codePoints(text))
      if (auto keysym = keysymOfCharacter(character == U'\r' ? U'\n' : character)) keysyms.push_back(*keysym);
    keys.type(keysyms);
    return;
  }
  auto keysym = keysymOfKeyCode(code);
  if (!keysym) fail("the event could not be made");
  // Modifiers go down before the key and come up after it, so that they enclose it.
  if (down) {
    keys.prepare({*keysym});
    modifiers(pid, flags, true);
  }
  keys.key(*keysym, down);
  if (!down) modifiers(pid, flags, false);
}

}  // namespace qc
