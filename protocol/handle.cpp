#include "protocol/handle.h"

#include "base/clock.h"
#include "platform/platform.h"
#include "protocol/answer.h"
#include "base/failure.h"
#include "process/globals.h"
#include "protocol/sessions.h"

std::string lastApp;
double lastAsked = DISTANT_PAST;

namespace {
void noteApp(const Json& params, Session* asking) {
  const std::string* app = stringMember(params, "app");
  if (!app || app->empty()) return;
  std::string name = *app;
  if (auto found = running(*app); found && found->name) name = *found->name;
  lastApp = name;
  lastAsked = now();
  if (asking) {
    asking->app = lastApp;
    asking->last = lastAsked;
  }
}
}  // namespace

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
  if (paused && method != "hello") {
    reply["error"] = NAME + " is paused by the person at this machine";
  } else {
    try {
      machine().refresh();
      noteApp(params, asking);
      reply["result"] = answer(method, params);
    } catch (const Failure& failure) {
      reply["error"] = failure.message;
    } catch (const std::exception& error) {
      reply["error"] = std::string(error.what());
    }
  }
  return encode(reply);
}
