#include "base/json.h"
#include "base/json_value.h"

#include <algorithm>
#include <cmath>

namespace qc {

// Writing and freeing JSON recurse once per level of nesting, so text nested absurdly deep could
// exhaust the stack; such text is refused like any other text that is not usable.
bool shallowEnough(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > JSON_DEPTH) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::optional<Json> parseLine(std::string_view text) {
  if (!shallowEnough(text)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !(value.is_object() || value.is_array())) return std::nullopt;
  return value;
}

namespace {
bool finiteEverywhere(const Json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured())
    for (const auto& item : value)
      if (!finiteEverywhere(item)) return false;
  return true;
}
}  // namespace

std::optional<std::string> encode(const Json& value) {
  if (!finiteEverywhere(value)) return std::nullopt;
  try {
    return value.dump();
  } catch (const Json::exception&) {
    return std::nullopt;  // invalid UTF-8 inside a string
  }
}

const std::string* stringMember(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

int32_t clampedInteger(const Json& params, const char* key, int32_t fallback, int32_t low, int32_t high) {
  auto found = params.find(key);
  if (found == params.end() || !found->is_number()) return fallback;
  // Clamped as a double first, so that numbers beyond any integer still clamp.
  return static_cast<int32_t>(std::clamp(std::trunc(found->get<double>()), double(low), double(high)));
}

}  // namespace qc
