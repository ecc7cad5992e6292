#pragma once
// Text typed where a keyboard has no key for some of its characters (GNOME's remote desktop types
// only its layout's keysyms, KWin's fake input only its map's keys): those characters are inserted
// at the caret of the application's focused text element through its accessible EditableText,
// after the keys typed before them have arrived, and the caret is moved past them. Where no focused
// element takes text, the text fails with a message that says so; nothing is typed half.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/linux/linux_desktop.h"

// Types `characters` into the application `pid`: each that `keyed` accepts through `press`, the
// others inserted at the caret. Throws Failure("the text could not be typed: …").
void typeWithCaret(LinuxDesktop& desktop, int32_t pid, const std::u32string& characters,
                   const std::function<bool(char32_t)>& keyed, const std::function<void(char32_t)>& press);
