#pragma once
// One request line in, one reply line out (or none).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/workspace.h"

// The app named by the most recent request that named one, and when. On `work`.
extern std::string lastApp;
extern double lastAsked;

// The reply line without its "\n", or nothing for a line that is not a usable request. `agent` is
// the asking connection (-1 for standard input).
//
// Threading: called on the agent's own thread, never on `work`, one line at a time per agent, so
// each agent's replies come in the order of its requests. The request is looked at and answered on
// `work`, except the body of a command that waits, which runs here (protocol/answer.h).
std::optional<std::string> handle(std::string_view line, int32_t agent = -1);

// The first running, not terminated application with exactly this bundle identifier.
std::optional<RunningApp> running(const std::string& id);
