#pragma once
// Modifier keys named by word, held while mouse and key events are posted.

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/events.h"

namespace qc {

// Modifier word, in lower case, to the flag it holds.
extern const std::unordered_map<std::string, EventFlags> HELD;

// The union of the flags of a list of modifier words, matched without regard to case (a request's
// `modifiers` that is not a list of strings is parsed as none).
EventFlags flags(const std::vector<std::string>& words);

}  // namespace qc
