#pragma once
// Small text helpers shared by every layer: UTF-8 checking and repair, splitting, trimming, paths.

#include <string>
#include <string_view>
#include <vector>

namespace qc {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(std::string_view bytes);
// The bytes as UTF-8 text, every byte that starts no well-formed sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);

// The pieces of `text` between the separator characters, empty pieces dropped.
std::vector<std::string> split(std::string_view text, std::string_view separators);

// `text` without white space of any script, line ends included, at either end.
std::string trimmed(std::string_view text);

// The last component of a path: what follows its last '/', or the whole path when it has none.
std::string baseName(std::string_view path);

}  // namespace qc
