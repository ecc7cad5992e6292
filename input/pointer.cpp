#include "input/pointer.h"

namespace qc {

std::unordered_map<std::string, Point> pointer;

}  // namespace qc
