#pragma once
// Text typed where a keyboard has no key for some of its characters (KWin's fake input types only
// its map's keys): such text is inserted whole at the caret of the application's focused text
// element through its accessible EditableText (keys and insertions mixed could arrive out of
// order), and the caret is moved past it. Where no focused element takes text, the text fails with
// a message that says so; nothing is typed half.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/linux/linux_desktop.h"

namespace qc {

// Types `characters` into the application `pid`: through `press` when `keyed` accepts every one,
// else inserted at the caret. Throws Failure("the text could not be typed: …").
void typeWithCaret(LinuxDesktop& desktop, int32_t pid, const std::u32string& characters,
                   const std::function<bool(char32_t)>& keyed, const std::function<void(char32_t)>& press);

}  // namespace qc
