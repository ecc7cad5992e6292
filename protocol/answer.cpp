#include "protocol/answer.h"

#include <array>
#include <string_view>

#include "capture/screenshot.h"
#include "protocol/failure.h"
#include "recording/frames.h"
#include "recording/kept.h"
#include "recording/record.h"
#include "server/sessions.h"

namespace {
struct Command {
  std::string_view method;
  Json (*run)(const Json& params);
};

// Names are compared exactly, in this order.
constexpr std::array COMMANDS{
    Command{"hello", [](const Json&) { return hello(); }},
    Command{"screenshot", screenshot},
    Command{"record_start", recordStart},
    Command{"record_stop", recordStop},
    Command{"frames", frames},
    Command{"storage", [](const Json&) { return storage(); }},
    Command{"sessions", [](const Json&) { return connected(); }},
    Command{"clear", clear},
};
}  // namespace

Json answer(const std::string& method, const Json& params) {
  for (const Command& command : COMMANDS)
    if (command.method == method) return command.run(params);
  fail("this helper cannot " + method);
}
