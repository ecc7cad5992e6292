/*
 * Reports an application's stored pointer position, or 0, 0 without one.
 */
#include "apps/apps.h"
#include "input/pointer.h"
#include "base/json_value.h"

namespace qc {

Json cursor(const CursorRequest& request) {
  auto found = pointer->find(request.app);
  if (found == pointer->end()) return {{"x", 0}, {"y", 0}};
  // Truncated, not rounded: 10.7 gives 10.
  return {{"x", wholePoints(found->second.x, false)}, {"y", wholePoints(found->second.y, false)}};
}

}  // namespace qc
