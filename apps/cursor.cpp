#include "apps/apps.h"
#include "input/pointer.h"

namespace qc {

Json cursor(const Json& params) {
  const std::string* app = stringMember(params, "app");
  auto found = pointer->find(app ? *app : std::string());
  if (found == pointer->end()) return {{"x", 0}, {"y", 0}};
  return {{"x", wholePoints(found->second.x, false)}, {"y", wholePoints(found->second.y, false)}};
}

}  // namespace qc
