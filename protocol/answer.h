#pragma once
// The command table: a method name to the command that serves it.

#include <string>

#include "base/json.h"

Json answer(const std::string& method, const Json& params);

// The "hello" command: machine, user, what this helper can do and the permissions it needs.
Json hello();
