#include "access/search.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "access/attributes.h"
#include "platform/platform.h"
#include "base/json_value.h"

namespace qc {

namespace {
// What a search looks at of each element, fetched together by backends that can.
const ReadPlan LOOKED_AT = {
    {"AXRole", Asked::Always},
    {"AXSubrole", Asked::Always},
    {"AXTitle", Asked::Always},
    {"AXDescription", Asked::Always},
    {"AXValue", Asked::Always},
    {"AXEnabled", Asked::Always},
    {"AXFocused", Asked::Always},
    {"AXSelected", Asked::Always},
    {"AXExpanded", Asked::Always},
    {"AXPosition", Asked::Always},
    {"AXSize", Asked::Always},
    {"AXChildren", Asked::Always},
    {"AXTitleUIElement", Asked::Nameless},
    {"AXPlaceholderValue", Asked::Nameless},
};

// One element as met, or nothing for furniture.
std::optional<Looked> lookAt(const Element& element, const Target& target) {
  Looked seen;
  seen.element = element;
  seen.role = role(element);
  if (FURNITURE.count(seen.role.system)) return std::nullopt;
  seen.name = name(element, seen.role.said);
  seen.box = frame(element);
  seen.showing = meets(seen.box, target.frame);
  return seen;
}
}  // namespace

bool meets(const std::optional<Rect>& box, const Rect& area) {
  if (!box || !(box->width > 0) || !(box->height > 0)) return false;
  return box->x < area.x + area.width && area.x < box->x + box->width && box->y < area.y + area.height &&
         area.y < box->y + box->height;
}

int64_t everyElement(const Target& target, const Element& root, const std::function<bool(const Looked&)>& visit,
                     Met& met) {
  // Depth first without recursion, so no depth of tree can exhaust the stack: each level is the
  // list of children still to look at.
  std::vector<std::pair<std::vector<Element>, size_t>> levels;
  levels.push_back({{root}, 0});
  accessibility().prefetch({root}, LOOKED_AT);
  int64_t looked = 0;
  while (!levels.empty()) {
    auto& [elements, next] = levels.back();
    if (next == elements.size()) {
      levels.pop_back();
      continue;
    }
    if (looked == SEARCHED) break;
    Element element = elements[next++];
    if (!met.insert(element).second) continue;
    ++looked;
    std::optional<Looked> seen = lookAt(element, target);
    if (!seen) continue;
    if (!visit(*seen)) break;
    std::vector<Element> kids = children(element);
    // Those met already are left out at once, so that a listing that repeats them costs nothing.
    kids.erase(std::remove_if(kids.begin(), kids.end(), [&](const Element& kid) { return met.count(kid) > 0; }),
               kids.end());
    if (kids.empty()) continue;
    accessibility().prefetch(kids, LOOKED_AT);
    levels.push_back({std::move(kids), 0});
  }
  return looked;
}

}  // namespace qc
