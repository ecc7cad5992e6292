#pragma once
// Real applications on one private headless desktop, shared by every test of this program (they
// run as one test, see tests/CMakeLists.txt): Mousepad is its first application, the others are
// started by the helper's `open` or by the tests. The helper answers on its standard input and
// output, as an agent uses it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "tests/support/child.h"
#include "tests/support/headless.h"

class AppsDesktop {
 public:
  static AppsDesktop& shared() {
    static AppsDesktop desktop;
    return desktop;
  }

  const HeadlessDesktop& desktop() const { return *desktop_; }
  const TempDir& home() const { return home_; }

  // The whole reply to one request.
  Json ask(const std::string& method, const Json& params = Json::object()) {
    Json request = {{"id", ++asked_}, {"method", method}, {"params", params}};
    std::string line = helper_->ask(request.dump(), 90);
    EXPECT_FALSE(line.empty()) << "no reply to " << request.dump();
    return Json::parse(line.empty() ? "{}" : line);
  }
  Json result(const std::string& method, const Json& params = Json::object()) {
    Json reply = ask(method, params);
    EXPECT_FALSE(reply.contains("error")) << method << " " << params.dump() << ": " << reply.dump();
    return reply.value("result", Json());
  }
  std::string error(const std::string& method, const Json& params = Json::object()) {
    Json reply = ask(method, params);
    EXPECT_TRUE(reply.contains("error")) << method << " " << params.dump() << ": " << reply.dump();
    return reply.value("error", std::string());
  }

 private:
  AppsDesktop() {
    desktop_ = std::make_unique<HeadlessDesktop>(std::vector<std::string>{"mousepad"});
    Environment env = desktop_->environment();
    env["HOME"] = home_.path();
    helper_ = std::make_unique<Child>(std::vector<std::string>{helperPath(), "--stdio"}, env);
  }

  TempDir home_;
  std::unique_ptr<HeadlessDesktop> desktop_;
  std::unique_ptr<Child> helper_;
  int asked_ = 0;
};

// Asks again (a generous deadline for a busy machine) until `holds` says the answer is the one.
inline Json until(const std::function<Json()>& asking, const std::function<bool(const Json&)>& holds, int seconds = 30) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  Json got = asking();
  while (!holds(got) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    got = asking();
  }
  return got;
}

// Every entry of a read answer, children included, in tree order.
inline void flatten(const Json& entries, std::vector<Json>& into) {
  if (!entries.is_array()) return;
  for (const Json& entry : entries) {
    into.push_back(entry);
    if (entry.contains("children")) flatten(entry["children"], into);
  }
}

inline std::vector<Json> entriesOf(const Json& answer) {
  std::vector<Json> all;
  flatten(answer, all);
  return all;
}

inline Json firstOf(const std::vector<Json>& all, const std::function<bool(const Json&)>& matches) {
  for (const Json& entry : all)
    if (matches(entry)) return entry;
  return Json();
}

inline bool hasState(const Json& entry, const std::string& state) {
  if (!entry.is_object() || !entry.contains("states")) return false;
  for (const Json& s : entry["states"])
    if (s == state) return true;
  return false;
}

inline Json with(Json params, const Json& more) {
  for (auto& [key, value] : more.items()) params[key] = value;
  return params;
}
