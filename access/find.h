#pragma once
// Finding elements of a window by their text and role without reading all of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/search.h"
#include "base/json.h"
#include "request/requests.h"

namespace qc {

// The elements of the target window and its application's menus that are wanted, best first: an exact name, a name that
// starts with the text, a name that holds it, then a value or description that holds it; within
// each, showing ones before the rest, then in tree order. `searched` receives how many elements
// were looked at.
std::vector<Looked> matches(const Target& target, const Wanted& wanted, int64_t* searched = nullptr);

// The "find" command: `text` and/or `role`, `limit` (20, 1…100) entries with references.
Json find(const FindRequest& request);

}  // namespace qc
