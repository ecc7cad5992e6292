#pragma once
// Small text helpers for what the runtime prints and the files it shares with us.

#include <string>
#include <string_view>
#include <vector>

// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);

// The pieces of `text` between the separator characters, empty pieces dropped.
std::vector<std::string> split(std::string_view text, std::string_view separators);

// `text` without white space of any script, line ends included, at either end.
std::string trimmed(std::string_view text);
