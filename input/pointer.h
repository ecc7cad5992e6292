#pragma once
// The last position the mouse commands used in each application's window, by bundle identifier.
// Belongs to `work` (its owner checks).

#include <string>
#include <unordered_map>

#include "base/geometry.h"
#include "process/work_state.h"

namespace qc {

extern WorkState<std::unordered_map<std::string, Point>> pointer;

}  // namespace qc
