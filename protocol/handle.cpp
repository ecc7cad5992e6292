#include "protocol/handle.h"

#include "access/target.h"
#include "base/clock.h"
#include "platform/platform.h"
#include "protocol/answer.h"
#include "base/failure.h"
#include "process/globals.h"
#include "protocol/sessions.h"
#include "base/json_value.h"

namespace qc {

std::string lastApp;
double lastAsked = DISTANT_PAST;

namespace {
void noteApp(const Json& params, Session* asking) {
  const std::string* app = stringMember(params, "app");
  if (!app || app->empty()) return;
  std::string name = *app;
  if (auto found = runningApp(*app); found && found->name) name = *found->name;
  lastApp = name;
  lastAsked = now();
  if (asking) {
    asking->app = lastApp;
    asking->last = lastAsked;
  }
}

// Puts what `body` answers into the reply as its result (nothing: no result yet), or what it
// throws as its error.
template <class Body>
void answerInto(Json& reply, Body body) {
  try {
    if (std::optional<Json> result = body()) reply["result"] = std::move(*result);
  } catch (const Failure& failure) {
    reply["error"] = failure.message;
  } catch (const std::exception& error) {
    reply["error"] = std::string(error.what());
  }
}
}  // namespace

void respond(Json& reply, const std::string& method, const Json& params, Session* asking) {
  requireOffWork("respond");
  // The pause, the desktop's state and the app named are seen to on `work`, and a command that
  // does not wait is answered there; one that waits is answered here afterwards.
  bool waiting = false;
  work.sync([&] {
    if (paused && method != "hello") {
      reply["error"] = NAME + " is paused by the person at this machine";
      return;
    }
    answerInto(reply, [&]() -> std::optional<Json> {
      machine().refresh();
      noteApp(params, asking);
      waiting = waits(method);
      if (waiting) return std::nullopt;
      return answer(method, params, asking);
    });
  });
  if (waiting) answerInto(reply, [&]() -> std::optional<Json> { return answerWaiting(method, params); });
}

std::optional<std::string> handle(std::string_view line, Session* asking) {
  auto request = parseLine(line);
  if (!request || !request->is_object()) return std::nullopt;
  auto id = request->find("id");
  if (id == request->end()) return std::nullopt;

  const std::string* named = stringMember(*request, "method");
  std::string method = named ? *named : std::string();
  Json params = Json::object();
  if (auto given = request->find("params"); given != request->end() && given->is_object()) params = std::move(*given);

  Json reply = Json::object();
  reply["id"] = std::move(*id);
  respond(reply, method, params, asking);
  return encode(reply);
}

}  // namespace qc
