// Commands that wait (an app that never starts, a text that never shows) through the real menu-bar
// application: other agents are served meanwhile, and each agent's replies keep its order.

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

namespace {
using Clock = std::chrono::steady_clock;

const Json WAITING_DESKTOP = {
    {"folders", {{"/Applications", {{{"entry", "Slow.app"}, {"id", "com.example.slow"}, {"open", "hang"}}}}}},
    {"running",
     {{{"id", "com.example.app"},
       {"name", "Example"},
       {"pid", 501},
       {"main", 0},
       {"windows", {{{"AXRole", "AXWindow"}, {"AXPosition", {0, 0}}, {"AXSize", {100, 100}}}}}}}}};

// The apps the connected agents named last.
std::set<std::string> namedApps(Agent& agent) {
  std::set<std::string> apps;
  const Json reply = Json::parse(agent.ask(R"({"id":0,"method":"sessions"})"));
  for (const Json& session : reply["result"]) apps.insert(session["app"].get<std::string>());
  return apps;
}
}  // namespace

TEST(Waiting, OtherAgentsAreServedWhileOneWaitsAndEachAgentKeepsItsOrder) {
  Desk desk("Helper", {}, WAITING_DESKTOP);
  auto app = desk.start();
  Agent opening(desk.socket()), waiting(desk.socket()), other(desk.socket());
  // Each sends a request that waits and one behind it, in one write.
  opening.write(R"({"id":1,"method":"open","params":{"app":"com.example.slow"}})"
                "\n"
                R"({"id":2,"method":"nope"})"
                "\n");
  waiting.write(R"({"id":1,"method":"wait","params":{"app":"com.example.app","for":{"text":"never"},"seconds":3}})"
                "\n"
                R"({"id":2,"method":"nope"})"
                "\n");
  // Both waits have begun once both agents are seen naming their apps.
  ASSERT_TRUE(eventually([&] { return namedApps(other) == std::set<std::string>{"", "com.example.slow", "Example"}; }));

  // A hello takes well under a millisecond on an idle helper, and the waits hold for 3 and 20
  // seconds: a second leaves room for a loaded machine and sanitizers (100 ms was exceeded under
  // AddressSanitizer beside seven other suites), and is still far below any hold. Asked a few
  // times, so that it is not a lucky moment between two looks of the wait.
  for (int i = 0; i < 5; ++i) {
    auto asked = Clock::now();
    EXPECT_EQ(Json::parse(other.ask(R"({"id":7,"method":"hello"})"))["result"]["user"], "ada");
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - asked).count(), 1.0) << "hello " << i;
  }

  // Each agent's replies come in the order it asked, the waiting one first.
  EXPECT_EQ(waiting.line(),
            R"({"id":1,"error":"still waiting after 3 seconds: nothing in the window holds \"never\""})");
  EXPECT_EQ(waiting.line(), R"({"id":2,"error":"this helper cannot nope"})");
  EXPECT_EQ(opening.line(), R"({"id":1,"error":"the app did not start in time"})");
  EXPECT_EQ(opening.line(), R"({"id":2,"error":"this helper cannot nope"})");
}

}  // namespace qc
