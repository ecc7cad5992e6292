#include "input/position.h"

#include <cmath>
#include <cstdio>

#include "input/pointer.h"
#include "base/failure.h"

namespace qc {

namespace {
// The coordinate without its fraction, cut toward zero. Past the 64-bit range the whole number is
// written out in full digits, so a position such as 1e300 is still named exactly.
std::string whole(double value) {
  double cut = std::trunc(value);
  if (cut >= -9223372036854775808.0 && cut < 9223372036854775808.0) return std::to_string(static_cast<int64_t>(cut));
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", cut);
  return digits;
}
}  // namespace

Point point(const Checked<Position>& value, const Target& in) {
  Point at{value->x, value->y};
  // The far edges belong to the next window over.
  if (!(at.x >= 0 && at.x < in.frame.width && at.y >= 0 && at.y < in.frame.height))
    fail("[" + whole(at.x) + ", " + whole(at.y) + "] is outside the window");
  (*pointer)[in.id] = at;
  return {in.frame.x + at.x, in.frame.y + at.y};
}

}  // namespace qc
