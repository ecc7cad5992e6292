/*
 * Runs the helper as a child process and exchanges JSON lines with it. Requests made by method
 * name pass through replyLine(), which numbers them; reply() parses the line and checks its id
 * against asked_, and result() and error() take one member from that. outcome() skips these checks
 * and records no test failure itself.
 */
#include "tests/support/helper_session.h"
#include "base/json_value.h"

#include <gtest/gtest.h>

namespace qc {

namespace {
// The prefix stays in front, so its program is the one started and the helper's path becomes its
// argument.
std::vector<std::string> helperCommand(std::vector<std::string> prefix) {
  prefix.push_back(helperPath());
  prefix.push_back("--stdio");
  return prefix;
}
}  // namespace

HelperSession::HelperSession(const Environment& env, std::vector<std::string> prefix)
    : Child(helperCommand(std::move(prefix)), env) {}

std::string HelperSession::replyLine(const std::string& method, const Json& params, double seconds) {
  return ask(Json{{"id", ++asked_}, {"method", method}, {"params", params}}.dump(), seconds);
}

Json HelperSession::reply(const std::string& method, const Json& params, double seconds) {
  std::string got = replyLine(method, params, seconds);
  if (got.empty()) {
    ADD_FAILURE() << "no reply to " << method << " " << params.dump();
    // ADD_FAILURE does not end the test, so callers get an object they can still look members up
    // in.
    return Json::object();
  }
  Json parsed = Json::parse(got);
  EXPECT_EQ(parsed.value("id", Json()), asked_) << got;
  return parsed;
}

Json HelperSession::result(const std::string& method, const Json& params) {
  Json got = reply(method, params);
  EXPECT_FALSE(got.contains("error")) << method << " " << params.dump() << ": " << got.dump();
  return got.value("result", Json());
}

std::string HelperSession::error(const std::string& method, const Json& params) {
  Json got = reply(method, params);
  EXPECT_TRUE(got.contains("error")) << method << " " << params.dump() << ": " << got.dump();
  return got.value("error", std::string());
}

Json HelperSession::outcome(const std::string& method, const Json& params) {
  std::string got = replyLine(method, params);
  if (got.empty()) return "no reply";
  Json parsed = Json::parse(got);
  return parsed.contains("result") ? parsed["result"] : parsed["error"];
}

}  // namespace qc
