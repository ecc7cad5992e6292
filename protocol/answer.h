#pragma once
// The command table: a method name to the command that serves it.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

Json answer(const std::string& method, const Json& params);

// The methods of the table, in its order (other front doors list their own faces of them).
std::vector<std::string_view> methods();

// The "hello" command: machine, user, what this helper can do and the permissions it needs.
Json hello();
