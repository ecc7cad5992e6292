#pragma once
// The command table: a method name to the command that serves it.
//
// Threading: most commands run whole on `work` (answer). A command that waits for the desktop
// (`open` until the app runs, `wait` until what it waits for is seen, `screenshot` while the
// picture is taken) runs through answerWaiting on the asking agent's own thread instead, doing its
// short steps on `work` (see base/steps.h), so other agents are served meanwhile.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qc {

// Whether the command waits: answered by answerWaiting rather than answer.
bool waits(std::string_view method);

struct Session;

// Runs a command that does not wait, or fails for a method no command serves; `asking` is the
// agent's session (null on standard input). On `work`.
Json answer(const std::string& method, const Json& params, Session* asking = nullptr);

// Runs a command that waits. Never on `work`.
Json answerWaiting(const std::string& method, const Json& params);

// The methods of the table, in its order (other front doors list their own faces of them).
std::vector<std::string_view> methods();

// The "hello" command: machine, user, what this helper can do and the permissions it needs.
Json hello();

}  // namespace qc
