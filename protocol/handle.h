#pragma once
// One request line in, one reply line out (or none).

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qc {

// The app named by the most recent request that named one, and when. On `work`.
extern std::string lastApp;
extern double lastAsked;

struct Session;

// The reply line without its "\n", or nothing for a line that is not a usable request. `asking` is
// the connected agent's session the request came from (null on standard input): it records the app
// the request names and the agent's last reads. It lives as long as the connection and is touched
// only on `work`.
//
// Threading: called on the agent's own thread, never on `work`, one line at a time per agent, so
// each agent's replies come in the order of its requests. The request is looked at and answered on
// `work`, except the body of a command that waits, which runs here (protocol/answer.h).
std::optional<std::string> handle(std::string_view line, Session* asking);

// What `handle` does once the line is parsed: adds the outcome of `method` with `params` to
// `reply`, as "result" or as "error" with the agent's sentence. Threading as for `handle`: never on
// `work`, whose jobs it starts itself.
void respond(Json& reply, const std::string& method, const Json& params, Session* asking);

}  // namespace qc
