#pragma once
// A tool call run as the helper's own request, and its answer as an MCP tool result: JSON as text,
// pictures as image blocks made small enough for the host, errors as results the model reads.

#include <functional>
#include <string>

#include "base/json.h"
#include "mcp/tools.h"

namespace qc {

// Runs one command and gives the helper's reply without its id: {"result": …} or {"error": "…"}.
using Ask = std::function<Json(const std::string& method, const Json& params)>;

// Text longer than this is refused: hosts drop or choke on larger results.
inline constexpr size_t LONGEST_TEXT = 1048576;
// Pictures of one answer together (as Base64) stay below this: the official clients drop a
// connection on a line over 10 MiB.
inline constexpr size_t LONGEST_PICTURES = 8 << 20;

// The tool result of `tool` called with `arguments` (an object), as JSON text: {"content": [...]}
// with "structuredContent" for an object answer, or "isError": true with the helper's sentence.
std::string callTool(const Tool& tool, const Json& arguments, const Ask& ask);

// An error result carrying `sentence`.
Json failed(const std::string& sentence);

}  // namespace qc
