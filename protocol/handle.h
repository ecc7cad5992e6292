#pragma once
// One request line in, one reply line out (or none).

#include <optional>
#include <string>
#include <string_view>

// The app named by the most recent request that named one, and when.
extern std::string lastApp;
extern double lastAsked;

struct Session;

// The reply line without its "\n", or nothing for a line that is not a usable request. `asking` is
// the connected agent's session the request came from (null on standard input): it records the app
// the request names.
std::optional<std::string> handle(std::string_view line, Session* asking);
