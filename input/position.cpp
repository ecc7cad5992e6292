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

const Json& parameter(const Json& params, const char* key) {
  static const Json none;
  if (!params.is_object()) return none;
  auto found = params.find(key);
  return found == params.end() ? none : *found;
}

Point point(const Json& value, const Target& in) {
  const Json& x = parameter(value, "x");
  const Json& y = parameter(value, "y");
  if (!x.is_number() || !y.is_number()) fail("a position is { x, y } in pixels of the window");
  Point at{x.get<double>(), y.get<double>()};
  // The far edges belong to the next window over.
  if (!(at.x >= 0 && at.x < in.frame.width && at.y >= 0 && at.y < in.frame.height))
    fail("[" + whole(at.x) + ", " + whole(at.y) + "] is outside the window");
  (*pointer)[in.id] = at;
  return {in.frame.x + at.x, in.frame.y + at.y};
}

}  // namespace qc
