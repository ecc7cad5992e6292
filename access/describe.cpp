#include "access/describe.h"

#include <cmath>

#include "access/attributes.h"
#include "access/references.h"

namespace {
// The first `count` characters (code points) of UTF-8 text, never splitting one.
std::string firstCharacters(std::string text, size_t count) {
  size_t seen = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) continue;  // inside a character
    if (seen++ == count) {
      text.erase(at);
      break;
    }
  }
  return text;
}

bool carriesValue(std::string_view word) { return word != "text" && !isToggleWord(word); }
}  // namespace

Json points(double value) {
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) return static_cast<int64_t>(value);
  return value;
}

Json describe(const Element& element, const Target& target, const Role& role, const std::string& name,
              std::optional<Rect>* frameRead) {
  Json entry = Json::object();
  entry["ref"] = ref(element, target.id, role.said, name);
  entry["role"] = role.said;
  if (!name.empty()) entry["name"] = name;
  if (carriesValue(role.said))
    if (auto value = text(element, "AXValue"); value && !value->empty() && *value != name)
      entry["value"] = firstCharacters(std::move(*value), VALUE_CHARACTERS);
  if (auto words = states(element, role.said); !words.empty()) entry["states"] = std::move(words);
  std::optional<Rect> box = frame(element);
  if (box) {
    double x = box->x - target.frame.x, y = box->y - target.frame.y;
    // A box that JSON cannot carry would lose the whole answer; it counts as no box.
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(box->width) && std::isfinite(box->height))
      entry["box"] = {{"x", points(x)}, {"y", points(y)}, {"width", points(box->width)}, {"height", points(box->height)}};
    else
      box.reset();
  }
  if (frameRead) *frameRead = box;
  return entry;
}

Json describe(const Element& element, const Target& target) {
  Role found = role(element);
  std::string called = name(element, found.said);
  return describe(element, target, found, called);
}
