#include "protocol/answer.h"

#include <array>
#include <string_view>

#include "protocol/failure.h"
#include "server/sessions.h"

namespace {
struct Command {
  std::string_view method;
  Json (*run)(const Json& params);
};

// Names are compared exactly, in this order.
constexpr std::array COMMANDS{
    Command{"hello", [](const Json&) { return hello(); }},
    Command{"sessions", [](const Json&) { return connected(); }},
};
}  // namespace

Json answer(const std::string& method, const Json& params) {
  for (const Command& command : COMMANDS)
    if (command.method == method) return command.run(params);
  fail("this helper cannot " + method);
}
