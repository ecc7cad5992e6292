#include <algorithm>
#include <cmath>
#include <limits>

#include "access/known_windows.h"
#include "access/target.h"
#include "apps/apps.h"
#include "base/failure.h"
#include "base/json_value.h"

namespace qc {

int64_t wholePoints(double value, bool roundHalfAway) {
  double whole = roundHalfAway ? std::round(value) : std::trunc(value);
  constexpr double LIMIT = 9007199254740992.0;  // 2^53: every integer up to it is exact
  if (!std::isfinite(whole)) return 0;
  return static_cast<int64_t>(std::clamp(whole, -LIMIT, LIMIT));
}

Json window(const WindowRequest& request) {
  Target found = target(request.app);
  std::optional<std::string> title = knownWindows().title(found);
  if (!title) {
    // The window went after it was found (a dialog answered a moment ago): the window the
    // application shows now is the answer, not the one that closed.
    knownWindows().forget(found.id);
    found = target(request.app);
    title = knownWindows().title(found);
    if (!title) fail(found.name + "'s window went away or stopped answering while it was read; ask again");
  }
  return {{"width", wholePoints(found.frame.width, true)},
          {"height", wholePoints(found.frame.height, true)},
          {"title", *title}};
}

}  // namespace qc
