#pragma once
// Finding elements of a window by their text and role without reading all of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/search.h"
#include "base/json.h"

namespace qc {

struct Wanted {
  std::string text;                // case-folded; empty: any text
  std::optional<std::string> role;  // a role word
  std::string said;                // the text as the agent gave it, for sentences
};

// The elements of the target window and its application's menus that are wanted, best first: an exact name, a name that
// starts with the text, a name that holds it, then a value or description that holds it; within
// each, showing ones before the rest, then in tree order. `searched` receives how many elements
// were looked at.
std::vector<Looked> matches(const Target& target, const Wanted& wanted, int64_t* searched = nullptr);

// The "find" command: `text` and/or `role`, `limit` (20, 1…100) entries with references.
Json find(const Json& params);

// `text` and `role` of a request; fails when neither is usable.
Wanted wantedOf(const Json& params);

}  // namespace qc
