#pragma once
// Positions sent by agents: {"x", "y"} offsets in points from the target window's top-left corner.

#include "access/target.h"
#include "base/geometry.h"
#include "request/requests.h"

namespace qc {

// The screen point of a position inside the target's window, which becomes the application's
// `pointer`; a position that is malformed (its refusal) or outside the window fails and changes
// nothing.
Point point(const Checked<Position>& value, const Target& in);

}  // namespace qc
