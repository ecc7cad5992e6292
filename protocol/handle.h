#pragma once
// One request line in, one reply line out (or none).

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/workspace.h"

// The app named by the most recent request that named one, and when.
extern std::string lastApp;
extern double lastAsked;

// The reply line without its "\n", or nothing for a line that is not a usable request.
std::optional<std::string> handle(std::string_view line);

// What `handle` does once the line is parsed: adds the outcome of `method` with `params` to
// `reply`, as "result" or as "error" with the agent's sentence. Runs on `work` only.
void respond(Json& reply, const std::string& method, const Json& params);

// The first running, not terminated application with exactly this bundle identifier.
std::optional<RunningApp> running(const std::string& id);
