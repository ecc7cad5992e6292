#include <algorithm>
#include <cmath>
#include <limits>

#include "access/known_windows.h"
#include "access/target.h"
#include "apps/apps.h"

namespace qc {

int64_t wholePoints(double value, bool roundHalfAway) {
  double whole = roundHalfAway ? std::round(value) : std::trunc(value);
  constexpr double LIMIT = 9007199254740992.0;  // 2^53: every integer up to it is exact
  if (!std::isfinite(whole)) return 0;
  return static_cast<int64_t>(std::clamp(whole, -LIMIT, LIMIT));
}

Json window(const Json& params) {
  Target found = target(params);
  return {{"width", wholePoints(found.frame.width, true)},
          {"height", wholePoints(found.frame.height, true)},
          {"title", knownWindows().title(found)}};
}

}  // namespace qc
