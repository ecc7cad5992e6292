#pragma once
// One request line in, one reply line out (or none).

#include <optional>
#include <string>
#include <string_view>

#include "platform/workspace.h"

// The app named by the most recent request that named one, and when.
extern std::string lastApp;
extern double lastAsked;

// The reply line without its "\n", or nothing for a line that is not a usable request.
std::optional<std::string> handle(std::string_view line);

// The first running, not terminated application with exactly this bundle identifier.
std::optional<RunningApp> running(const std::string& id);
