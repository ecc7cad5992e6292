#pragma once
// Positions sent by agents: {"x", "y"} offsets in points from the target window's top-left corner.

#include "access/target.h"
#include "base/geometry.h"
#include "base/json.h"

namespace qc {

// The screen point of a position inside the target's window, which becomes the application's
// `pointer`; a position that is malformed or outside the window fails and changes nothing.
Point point(const Json& value, const Target& in);

// The parameter `key`, or null when the parameters have none.
const Json& parameter(const Json& params, const char* key);

}  // namespace qc
