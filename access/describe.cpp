/*
 * Turns one accessibility element into a JSON object, leaving out name, value, states or box when
 * there is nothing to tell. The short overload works out role and name, then hands them to the
 * long one, which obtains the reference and reads the remaining attributes.
 */
#include "access/describe.h"

#include <cmath>

#include "access/attributes.h"
#include "access/references.h"
#include "base/unicode.h"
#include "base/json_value.h"

namespace qc {

namespace {
Json boxOf(double x, double y, double width, double height) {
  Json box = Json::object();
  auto& members = box.get_ref<Json::object_t&>();
  members.reserve(4);
  members.emplace_back("x", points(x));
  members.emplace_back("y", points(y));
  members.emplace_back("width", points(width));
  members.emplace_back("height", points(height));
  return box;
}

// A toggle's AXValue is its check state, so it gets no value member.
bool carriesValue(std::string_view word) { return word != "text" && !isToggleWord(word); }
}  // namespace

Json points(double value) {
  // Below 2^53 the cast fits int64_t. Infinity fails this bound and NaN fails the equality, so
  // both stay doubles, as 12.5 does.
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) return static_cast<int64_t>(value);
  return value;
}

Json describe(const Element& element, const Target& target, const Role& role, const std::string& name,
              std::optional<Rect>* frameRead) {
  Json entry = Json::object();
  // Members go straight in, in their order: each key is new, so nothing needs looking up.
  auto& members = entry.get_ref<Json::object_t&>();
  members.reserve(7);  // every member an entry can have, "children" included
  members.emplace_back("ref", ref(element, target.id, role.said, name));
  members.emplace_back("role", role.said);
  if (!name.empty()) members.emplace_back("name", name);
  // The whole text is compared with the name before it is cut, so a value that merely repeats the
  // name is dropped.
  if (carriesValue(role.said))
    if (auto value = text(element, "AXValue"); value && !value->empty() && *value != name)
      members.emplace_back("value", firstCharacters(std::move(*value), TEXT_CHARACTERS));
  if (auto words = states(element, role.said); !words.empty()) {
    Json said = Json::array();
    for (auto& word : words) said.push_back(std::move(word));
    members.emplace_back("states", std::move(said));
  }
  std::optional<Rect> box = frame(element);
  if (box) {
    // Screen to window coordinates: x 130 in a window at 100 gives 30.
    double x = box->x - target.frame.x, y = box->y - target.frame.y;
    // A box that JSON cannot carry would lose the whole answer; it counts as no box.
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(box->width) && std::isfinite(box->height))
      members.emplace_back("box", boxOf(x, y, box->width, box->height));
    else
      box.reset();
  }
  // The caller receives screen coordinates, or nothing when the box was left out.
  if (frameRead) *frameRead = box;
  return entry;
}

Json describe(const Element& element, const Target& target) {
  Role found = role(element);
  std::string called = name(element, found.said);
  return describe(element, target, found, called);
}

}  // namespace qc
