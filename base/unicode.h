#pragma once
// Text as agents send it (UTF-8) and as key events carry it (UTF-16), with the Unicode rules the
// keyboard commands need. Case mapping is the full, locale-independent one, so a key typed on one
// machine means the same on another.

#include <cstddef>
#include <string>
#include <string_view>

namespace qc {

// Ill-formed sequences become U+FFFD in both directions.
std::u16string utf16(std::string_view text);
std::string utf8(std::u16string_view text);

std::string lowered(std::string_view text);
std::string uppered(std::string_view text);
// Full case folding, for comparing texts without regard to case in any script ("Straße" and
// "STRASSE" fold alike).
std::string folded(std::string_view text);

// The first `count` characters (code points) of UTF-8 text, never splitting one.
std::string firstCharacters(std::string text, size_t count);

// How many user-perceived characters (extended grapheme clusters) the text holds.
size_t characters(std::string_view text);

// The text without horizontal white space (tabs and space separators, not line breaks) at its ends.
std::string_view trimmedBlank(std::string_view text);
// The text without white space of any script (Unicode White_Space: line breaks, no-break and
// ideographic spaces too) at its ends.
std::string_view trimmedSpace(std::string_view text);

}  // namespace qc
