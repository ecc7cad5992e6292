#pragma once
// The JSON-RPC side of MCP over stdio: each message read is answered at once, or is a tool call to
// run, or cancels one. Serves both eras: clients that open with `initialize` (2025-11-25,
// 2025-06-18, 2025-03-26) and clients of 2026-07-28, which name their version in every request's
// `_meta` and need no opening exchange. Holds no state, so any thread may call it.

#include <optional>
#include <string>
#include <string_view>

#include "base/json_value.h"
#include "mcp/tools.h"

namespace qc {

inline constexpr const char* MODERN_VERSION = "2026-07-28";

// A tool call to run; its answer goes out with `answered`.
struct ToolCall {
  Json id;
  const Tool* tool = nullptr;
  Json arguments;       // an object
  bool modern = false;  // the request named the 2026-07-28 revision
};

// What one message asks for: at most one of the three.
struct Step {
  std::optional<std::string> reply;  // a line to write now
  std::optional<ToolCall> call;
  std::optional<Json> cancel;  // the id of a request whose answer the client no longer wants
};

Step take(std::string_view line);

// The response line to `call` with its tool result (an object as JSON text).
std::string answered(const ToolCall& call, std::string_view result);

}  // namespace qc
