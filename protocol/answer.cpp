#include "protocol/answer.h"

#include <array>
#include <string_view>

#include "access/actions.h"
#include "access/read.h"
#include "apps/apps.h"
#include "capture/screenshot.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "base/failure.h"
#include "recording/frames.h"
#include "recording/kept.h"
#include "recording/record.h"
#include "protocol/sessions.h"

namespace {
struct Command {
  std::string_view method;
  Json (*run)(const Json& params);
};

// Names are compared exactly, in this order.
constexpr std::array COMMANDS{
    Command{"hello", [](const Json&) { return hello(); }},
    Command{"apps", [](const Json&) { return apps(); }},
    Command{"open", [](const Json& params) { return open(params); }},
    Command{"window", [](const Json& params) { return window(params); }},
    Command{"screenshot", [](const Json& params) { return screenshot(params); }},
    Command{"read", [](const Json& params) { return read(params); }},
    Command{"locate", [](const Json& params) { return locate(params); }},
    Command{"activate", [](const Json& params) { return activate(params); }},
    Command{"fill", [](const Json& params) { return fill(params); }},
    Command{"click", [](const Json& params) { return click(params); }},
    Command{"move", [](const Json& params) { return ::move(params); }},
    Command{"drag", [](const Json& params) { return drag(params); }},
    Command{"scroll", [](const Json& params) { return scroll(params); }},
    Command{"type", [](const Json& params) { return type(params); }},
    Command{"key", [](const Json& params) { return key(params); }},
    Command{"cursor", [](const Json& params) { return cursor(params); }},
    Command{"record_start", [](const Json& params) { return recordStart(params); }},
    Command{"record_stop", [](const Json& params) { return recordStop(params); }},
    Command{"frames", [](const Json& params) { return frames(params); }},
    Command{"storage", [](const Json&) { return storage(); }},
    Command{"sessions", [](const Json&) { return connected(); }},
    Command{"clear", [](const Json& params) { return clear(params); }},
};
}  // namespace

Json answer(const std::string& method, const Json& params) {
  for (const Command& command : COMMANDS)
    if (command.method == method) return command.run(params);
  fail("this helper cannot " + method);
}
