#include "protocol/answer.h"

#include <array>
#include <string_view>

#include "input/keyboard.h"
#include "input/mouse.h"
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
    Command{"click", [](const Json& params) { return click(params); }},
    Command{"move", [](const Json& params) { return ::move(params); }},
    Command{"drag", [](const Json& params) { return drag(params); }},
    Command{"scroll", [](const Json& params) { return scroll(params); }},
    Command{"type", [](const Json& params) { return type(params); }},
    Command{"key", [](const Json& params) { return key(params); }},
    Command{"sessions", [](const Json&) { return connected(); }},
};
}  // namespace

Json answer(const std::string& method, const Json& params) {
  for (const Command& command : COMMANDS)
    if (command.method == method) return command.run(params);
  fail("this helper cannot " + method);
}
