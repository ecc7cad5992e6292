#pragma once
// JSON values as commands take and give them, by name only (nlohmann/json_fwd.hpp): enough for a
// header that passes them by reference or returns them. A file that builds, reads, copies or holds
// JSON includes base/json_value.h, the full library (1.5–5 s of compiling per file). Objects keep
// the order their members were added in, so replies read in the order the commands build them.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qc {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that every face of the helper reads (requests, the tray
// application's replies, MCP messages) and so the deepest any reply may be. Writing and freeing a
// value recurse once per level, so deeper text could exhaust the stack.
inline constexpr int JSON_DEPTH = 512;

// Whether JSON text nests at most JSON_DEPTH arrays and objects deep; deeper text is refused before
// parsing.
bool shallowEnough(std::string_view text);

// Parses one request line; nothing for text that is not exactly one JSON object or array.
std::optional<Json> parseLine(std::string_view text);

// Compact text with "/" as it is and non-ASCII characters as UTF-8; nothing when the value holds
// text that is not valid UTF-8 or a number JSON cannot carry.
std::optional<std::string> encode(const Json& value);

// The member `key` of an object when it is a string, else nothing.
const std::string* stringMember(const Json& object, const char* key);

// A number parameter's integer part clamped to [low, high]; `fallback` when absent or not a number.
int32_t clampedInteger(const Json& params, const char* key, int32_t fallback, int32_t low, int32_t high);

}  // namespace qc
