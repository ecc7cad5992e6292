/*
 * Finds the handler for a method name and runs it in one of two ways. A caller asks waits first,
 * then uses answer on `work` or answerWaiting off it; both check their thread before looking at
 * the table. A waiting handler receives onWork and passes its short steps through it, so `work` is
 * free between them.
 */
#include "protocol/answer.h"

#include <array>
#include <cassert>
#include <string_view>

#include "base/failure.h"
#include "base/steps.h"
#include "process/globals.h"
#include "protocol/commands.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Each row sets exactly one of the two pointers, and waits decides by whether `waiting` is set. A
// row with both would be treated as waiting.
struct Command {
  std::string_view method;
  Json (*run)(const Json& params, Session* asking) = nullptr;         // runs whole on `work`
  Json (*waiting)(const Json& params, const Steps& steps) = nullptr;  // runs off it, steps on it
};

// Names are compared exactly, in this order.
constexpr std::array COMMANDS{
    Command{"hello", commands::hello},
    Command{"apps", commands::apps},
    Command{"open", nullptr, commands::open},
    Command{"window", commands::window},
    Command{"screenshot", nullptr, commands::screenshot},
    Command{"read", commands::read},
    Command{"find", commands::find},
    Command{"locate", commands::locate},
    Command{"activate", commands::activate},
    Command{"fill", commands::fill},
    Command{"click", commands::click},
    Command{"move", commands::move},
    Command{"drag", commands::drag},
    Command{"scroll", commands::scroll},
    Command{"type", commands::type},
    Command{"key", commands::key},
    Command{"wait", nullptr, commands::wait},
    Command{"cursor", commands::cursor},
    Command{"record_start", commands::recordStart},
    Command{"record_stop", commands::recordStop},
    Command{"frames", commands::frames},
    Command{"storage", commands::storage},
    Command{"sessions", commands::sessions},
    Command{"clear", commands::clear},
};

// The pointer leads into the constant table and stays valid for the life of the process.
const Command* named(std::string_view method) {
  for (const Command& command : COMMANDS)
    if (command.method == method) return &command;
  return nullptr;
}

// Each step of a waiting command, on `work`.
void onWork(const std::function<void()>& job) {
  requireOffWork("a waiting command's step");  // from `work` it would run inline and the wait hold everyone
  // sync returns after the job has run, so a step may capture the caller's locals by reference.
  work.sync(job);
}
}  // namespace

bool waits(std::string_view method) {
  const Command* command = named(method);
  return command && command->waiting;
}

Json answer(const std::string& method, const Json& params, Session* asking) {
  requireWork("answer");
  const Command* command = named(method);
  // waits answers false for an unknown name too, so such a request arrives here and gets its
  // error.
  if (!command) fail("this helper cannot " + method);
  assert(command->run);
  return command->run(params, asking);
}

Json answerWaiting(const std::string& method, const Json& params) {
  requireOffWork("answerWaiting");
  const Command* command = named(method);
  // Callers must have seen waits(method) answer true; unlike in answer, an unknown name is not
  // reported as a failure here.
  assert(command && command->waiting);
  return command->waiting(params, onWork);
}

// The views refer to string literals, so they outlive the returned vector.
std::vector<std::string_view> methods() {
  std::vector<std::string_view> names;
  for (const Command& command : COMMANDS) names.push_back(command.method);
  return names;
}

}  // namespace qc
