/*
 * Resolves modifier words to one flag mask: each is lower-cased, looked up and OR-ed in, so
 * synonyms and repeats add nothing.
 */
#include "input/modifiers.h"

#include "base/unicode.h"
#include "base/failure.h"

namespace qc {

const std::unordered_map<std::string, EventFlags> HELD{
    {"shift", FLAG_SHIFT},     {"ctrl", FLAG_CONTROL},     {"control", FLAG_CONTROL},
    {"alt", FLAG_ALTERNATE},   {"option", FLAG_ALTERNATE}, {"cmd", FLAG_COMMAND},
    {"command", FLAG_COMMAND}, {"super", FLAG_COMMAND},    {"meta", FLAG_COMMAND},
};

EventFlags flags(const std::vector<std::string>& words) {
  EventFlags held = 0;
  for (const std::string& word : words) {
    auto found = HELD.find(lowered(word));
    // One unknown word fails the whole list, so callers get no partial mask.
    if (found == HELD.end()) fail("\"" + word + "\" is not a key that can be held");
    held |= found->second;
  }
  return held;
}

}  // namespace qc
