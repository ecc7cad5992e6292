#pragma once
// The last position the mouse commands used in each application's window, by bundle identifier.
// Touched only on `work`.

#include <string>
#include <unordered_map>

#include "platform/accessibility.h"

namespace qc {

extern std::unordered_map<std::string, Point> pointer;

}  // namespace qc
