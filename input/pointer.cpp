/*
 * Defines the shared map that point() updates after its window check.
 */
#include "input/pointer.h"

namespace qc {

WorkState<std::unordered_map<std::string, Point>> pointer("the pointer positions");

}  // namespace qc
