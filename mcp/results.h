#pragma once
// A tool call run as the helper's own request, and its answer as an MCP tool result: JSON as text,
// pictures as image blocks made small enough for the host, errors as results the model reads.

#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "mcp/tools.h"

namespace qc {

// Runs one command and gives the helper's reply without its id: {"result": …} or {"error": "…"}.
using Ask = std::function<Json(const std::string& method, const Json& params)>;

// A tool result longer than this, as written (escapes included), is refused: hosts drop or choke
// on larger results.
inline constexpr size_t LONGEST_TEXT = 1048576;
// An error's sentence is cut to at most this many bytes as written in JSON: sentences that quote
// what they were given (a method's name, a file's text) stay short enough to read.
inline constexpr size_t LONGEST_ERROR = 4096;
// Pictures of one answer together (as Base64) stay below this: the official clients drop a
// connection on a line over 10 MiB.
inline constexpr size_t LONGEST_PICTURES = 8 << 20;

// The tool result of `tool` called with `arguments` (an object), as JSON text: {"content": [...]}
// with "structuredContent" for an object answer, or "isError": true with the helper's sentence.
std::string callTool(const Tool& tool, const Json& arguments, const Ask& ask);

// An error result carrying `sentence`, cut as `clipped` cuts it.
Json failed(const std::string& sentence);

// `text` (UTF-8) cut at a character's start so that, written as a JSON string, its characters and
// their escapes take at most `longest` bytes, the last three of them an ellipsis ("…") when it was
// cut; `text` itself when it fits.
std::string clipped(std::string_view text, size_t longest = LONGEST_ERROR);

}  // namespace qc
