#pragma once
// The MCP face inside a bundle: each command goes to the tray application as one request line on
// its agents' socket, so the person's pause switch, capture indicator and sessions list apply.
// Used by one thread at a time.

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>

#include "base/fd.h"
#include "base/json.h"
#include "base/lines.h"

namespace qc {

class TrayLink {
 public:
  // Connects at once, starting the application when it is not running, so the agent is listed
  // from the start; when it cannot be reached, says so on standard error and tries again at the
  // next command.
  TrayLink();

  // The application's reply to one request, without its id: {"result": …} or {"error": "…"}.
  // When the application cannot be reached or goes away before it answers, the error says so.
  Json ask(const std::string& method, const Json& params);

 private:
  bool connect();
  std::optional<std::string> nextLine();

  // The application's replies are as long as they need to be (pictures, frames): no bound here.
  static constexpr Framing REPLIES{.longest = std::numeric_limits<size_t>::max()};

  Fd fd_;
  LineCutter cutter_{REPLIES};
  std::deque<std::string> lines_;  // complete lines not taken yet
  int64_t asked_ = 0;
};

}  // namespace qc
