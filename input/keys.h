#pragma once
// Key words to the virtual key codes of an ANSI keyboard, the codes key events carry.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace qc {

// Word, in lower case, to virtual key code.
extern const std::unordered_map<std::string, uint16_t> KEYS;

inline constexpr uint16_t RETURN_KEY = 36;  // pressed between the lines of typed text
inline constexpr uint16_t TYPING_KEY = 0;   // carried by typing events, whose text is what counts

}  // namespace qc
