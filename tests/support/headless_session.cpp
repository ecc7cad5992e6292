/*
 * Sends JSON requests to a helper process on a headless desktop and checks the replies with
 * GoogleTest expectations. ask() numbers a request, waits for one line and parses it; result(),
 * error() and readUntil() build on it. A failed expectation does not stop the test, so they still
 * hand back a value. The free functions flatten a tree of entries and search it. On destruction
 * the helper goes first, then the desktop, then the home folder, the reverse of their declaration.
 */
#include "tests/support/headless_session.h"
#include "base/json_value.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace qc {

namespace {
// A read of a big page on a busy machine takes seconds; a minute and a half is a hang.
constexpr double REPLY_SECONDS = 90;

// Puts a parent before its children: the tree A(B, C), D comes out as A, B, C, D. The copies keep
// their own "children", and anything but an array adds nothing.
void flatten(const Json& entries, std::vector<Json>& into) {
  if (!entries.is_array()) return;
  for (const Json& entry : entries) {
    into.push_back(entry);
    if (auto kids = entry.find("children"); kids != entry.end()) flatten(*kids, into);
  }
}
}  // namespace

HeadlessSession::HeadlessSession(const std::vector<std::string>& program, std::string app, const std::string& session)
    : app_(std::move(app)) {
  desktop_ = std::make_unique<HeadlessDesktop>(program, session);
  restartHelper();
}

void HeadlessSession::restartHelper(const Environment& changed) {
  helper_.reset();
  Environment env = desktop_->environment();
  env["HOME"] = home_.path();
  // Applied last, so `changed` can replace HOME as well.
  for (const auto& [name, value] : changed) env[name] = value;
  std::vector<std::string> argv;
  // A desktop that runs as another user (see scripts/desktop.sh) takes its programs from that user.
  auto user = env.find("QUORVANE_SESSION_USER");
  // Switching users takes root. The home folder, made by this process, is handed to the same user
  // the helper will run as.
  if (user != env.end() && getuid() == 0 && user->second != "root") {
    if (const passwd* entry = getpwnam(user->second.c_str())) {
      EXPECT_EQ(chown(home_.path().c_str(), entry->pw_uid, entry->pw_gid), 0) << home_.path();
    }
    argv = {"setpriv", "--reuid=" + user->second, "--regid=" + user->second, "--clear-groups"};
  }
  argv.push_back(helperPath());
  argv.push_back("--stdio");
  helper_ = std::make_unique<Child>(argv, env);
}

Json HeadlessSession::ask(const std::string& method, Json params) {
  if (!app_.empty() && method != "apps" && !params.contains("app")) params["app"] = app_;
  // restartHelper() does not reset asked_, so ids go on rising from one helper to the next.
  Json request = {{"id", ++asked_}, {"method", method}, {"params", params}};
  std::string line = helper_->ask(request.dump(), REPLY_SECONDS);
  EXPECT_FALSE(line.empty()) << "no reply to " << request.dump();
  Json reply = Json::parse(line.empty() ? "{}" : line);
  EXPECT_TRUE(line.empty() || reply.value("id", Json()) == asked_) << line;
  return reply;
}

Json HeadlessSession::result(const std::string& method, const Json& params) {
  Json reply = ask(method, params);
  EXPECT_FALSE(reply.contains("error")) << method << " " << params.dump() << ": " << reply.dump();
  return reply.value("result", Json());
}

std::string HeadlessSession::error(const std::string& method, const Json& params) {
  Json reply = ask(method, params);
  EXPECT_TRUE(reply.contains("error")) << method << " " << params.dump() << ": " << reply.dump();
  return reply.value("error", std::string());
}

std::vector<Json> HeadlessSession::readUntil(const std::function<bool(const std::vector<Json>&)>& holds,
                                             const Json& params, int seconds) {
  // A reply without a result counts as no entries, so `holds` must cope with an empty list.
  Json last = until([&] { return ask("read", params); },
                    [&](const Json& reply) { return holds(entriesOf(reply.value("result", Json()))); }, seconds);
  return entriesOf(last.value("result", Json()));
}

Json until(const std::function<Json()>& asking, const std::function<bool(const Json&)>& holds, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  Json got = asking();
  // The answer is tested before the clock, so even 0 seconds asks once, and a slow call can
  // overrun the deadline.
  while (!holds(got) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    got = asking();
  }
  return got;
}

std::vector<Json> entriesOf(const Json& answer) {
  std::vector<Json> all;
  flatten(answer, all);
  return all;
}

Json firstOf(const std::vector<Json>& all, const std::function<bool(const Json&)>& matches) {
  for (const Json& entry : all)
    if (matches(entry)) return entry;
  return Json();
}

Json named(const std::vector<Json>& all, const std::string& name) {
  return firstOf(all, [&](const Json& e) { return e.value("name", "") == name; });
}

bool hasState(const Json& entry, const std::string& state) {
  // A null entry is accepted, so what named() or firstOf() answers can be passed straight in.
  if (!entry.is_object() || !entry.contains("states")) return false;
  for (const Json& s : entry["states"])
    if (s == state) return true;
  return false;
}

Json with(Json params, const Json& more) {
  // On a shared key `more` wins.
  for (auto& [key, value] : more.items()) params[key] = value;
  return params;
}

}  // namespace qc
