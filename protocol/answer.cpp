#include "protocol/answer.h"

#include <array>
#include <cassert>
#include <string_view>

#include "access/actions.h"
#include "access/find.h"
#include "access/read_forms.h"
#include "apps/apps.h"
#include "capture/screenshot.h"
#include "capture/wait_for.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "base/failure.h"
#include "base/steps.h"
#include "process/globals.h"
#include "recording/frames.h"
#include "recording/kept.h"
#include "recording/record.h"
#include "protocol/sessions.h"

namespace {
struct Command {
  std::string_view method;
  Json (*run)(const Json& params, Session* asking) = nullptr;      // runs whole on `work`
  Json (*waiting)(const Json& params, const Steps& steps) = nullptr;  // runs off it, steps on it
};

// Names are compared exactly, in this order.
constexpr std::array COMMANDS{
    Command{"hello", [](const Json&, Session*) { return hello(); }},
    Command{"apps", [](const Json&, Session*) { return apps(); }},
    Command{"open", nullptr, [](const Json& params, const Steps& steps) { return open(params, steps); }},
    Command{"window", [](const Json& params, Session*) { return window(params); }},
    Command{"screenshot", nullptr, [](const Json& params, const Steps& steps) { return screenshot(params, steps); }},
    Command{"read", [](const Json& params, Session* asking) { return readIn(params, readsOf(asking)); }},
    Command{"find", [](const Json& params, Session*) { return find(params); }},
    Command{"locate", [](const Json& params, Session*) { return locate(params); }},
    Command{"activate", [](const Json& params, Session*) { return activate(params); }},
    Command{"fill", [](const Json& params, Session*) { return fill(params); }},
    Command{"click", [](const Json& params, Session*) { return click(params); }},
    Command{"move", [](const Json& params, Session*) { return ::move(params); }},
    Command{"drag", [](const Json& params, Session*) { return drag(params); }},
    Command{"scroll", [](const Json& params, Session*) { return scroll(params); }},
    Command{"type", [](const Json& params, Session*) { return type(params); }},
    Command{"key", [](const Json& params, Session*) { return key(params); }},
    Command{"wait", nullptr, [](const Json& params, const Steps& steps) { return waitFor(params, steps); }},
    Command{"cursor", [](const Json& params, Session*) { return cursor(params); }},
    Command{"record_start", [](const Json& params, Session*) { return recordStart(params); }},
    Command{"record_stop", [](const Json& params, Session*) { return recordStop(params); }},
    Command{"frames", [](const Json& params, Session*) { return frames(params); }},
    Command{"storage", [](const Json&, Session*) { return storage(); }},
    Command{"sessions", [](const Json&, Session*) { return connected(); }},
    Command{"clear", [](const Json& params, Session*) { return clear(params); }},
};

const Command* named(std::string_view method) {
  for (const Command& command : COMMANDS)
    if (command.method == method) return &command;
  return nullptr;
}

// Each step of a waiting command, on `work`.
void onWork(const std::function<void()>& job) {
  assert(!work.onQueue());  // from `work` the step would run inline and the wait hold everyone
  work.sync(job);
}
}  // namespace

bool waits(std::string_view method) {
  const Command* command = named(method);
  return command && command->waiting;
}

Json answer(const std::string& method, const Json& params, Session* asking) {
  assert(work.onQueue());
  const Command* command = named(method);
  if (!command) fail("this helper cannot " + method);
  assert(command->run);
  return command->run(params, asking);
}

Json answerWaiting(const std::string& method, const Json& params) {
  assert(!work.onQueue());
  const Command* command = named(method);
  assert(command && command->waiting);
  return command->waiting(params, onWork);
}
