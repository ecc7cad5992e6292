#pragma once
// The keys agents name, by the virtual key codes the key table uses (those of an ANSI keyboard),
// as X keysyms; and the keysym that types one Unicode character.

#include <cstdint>
#include <optional>
#include <string>

namespace qc {

// The keysym of a virtual key code; nothing for a code no key of the table has.
std::optional<uint32_t> keysymOfKeyCode(uint16_t code);
// The keysym that types `character` (a Unicode code point); nothing for characters that no key
// types (control characters other than tab, line feed, carriage return and backspace).
std::optional<uint32_t> keysymOfCharacter(char32_t character);
// The code points of UTF-16 text; an unpaired surrogate is left out.
std::u32string codePoints(const std::u16string& text);

}  // namespace qc
