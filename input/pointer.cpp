#include "input/pointer.h"

std::unordered_map<std::string, Point> pointer;
