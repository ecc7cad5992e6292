// Faults around the agents' socket through real processes: agents that vanish in the middle of a
// request, a relay whose application quits or is killed, and the application started again.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <filesystem>

#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

namespace {
std::string nope(int id) { return R"({"id":)" + std::to_string(id) + R"(,"method":"nope"})"; }
std::string nopeReply(int id) { return R"({"id":)" + std::to_string(id) + R"(,"error":"this helper cannot nope"})"; }

size_t sessionCount(Agent& agent) {
  return Json::parse(agent.ask(R"({"id":"s","method":"sessions"})"))["result"].size();
}

// Closes the connection with a reset instead of an orderly end.
void reset(Agent& agent) {
  linger abrupt{1, 0};
  ::setsockopt(agent.fd(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
  agent.close();
}
}  // namespace

TEST(SocketFaults, AgentsThatVanishMidRequestLeaveEveryOtherAgentServed) {
  Desk desk;
  auto app = desk.start();
  Agent steady(desk.socket());
  EXPECT_EQ(steady.ask(nope(1)), nopeReply(1));

  std::string huge =
      R"({"id":2,"method":"type","params":{"app":"com.example.app","text":")" + std::string(4 << 20, 'a') + "\"}}";
  for (int round = 0; round < 8; ++round) {
    Agent half(desk.socket());
    half.write(huge.substr(0, huge.size() / 2));  // half a request, then gone
    half.close();
    Agent reset1(desk.socket());
    reset1.write(R"({"id":3,"method":"hel)");
    reset(reset1);
    Agent asked(desk.socket());
    asked.write(huge + "\n" + nope(4) + "\n");  // whole requests whose replies find nobody
    reset(asked);
    EXPECT_EQ(steady.ask(nope(10 + round)), nopeReply(10 + round));
  }
  // The sessions of the vanished agents go; the steady one is served throughout. The helper may
  // still be working through the 4 MiB requests (seconds each under AddressSanitizer), so this
  // waits for them rather than timing them.
  EXPECT_TRUE(eventually([&] { return sessionCount(steady) == 1; }, 150));
  EXPECT_EQ(Agent(desk.socket()).ask(nope(99)), nopeReply(99));
  EXPECT_EQ(::kill(app->pid(), 0), 0);
  EXPECT_EQ(desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  EXPECT_EQ(app->wait(), 0);
}

TEST(SocketFaults, ARelayWhoseApplicationQuitsDropsLinesQuietlyAndEndsWithItsInput) {
  Desk desk;
  auto app = desk.start();
  Child host({desk.bundle.executable, "connect"}, desk.env());
  EXPECT_EQ(host.ask(nope(1)), nopeReply(1));
  EXPECT_EQ(desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  EXPECT_EQ(app->wait(), 0);

  // Lines written to the gone application are dropped: no reply, no broken-pipe death.
  for (int i = 0; i < 50; ++i) host.send(nope(i) + "\n");
  EXPECT_EQ(host.line(0.5), std::nullopt);
  EXPECT_EQ(::kill(host.pid(), 0), 0);
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);

  // The next relay starts the application again from its bundle.
  Finished again = runChild({desk.bundle.executable, "connect"}, nope(2) + "\n", desk.env());
  EXPECT_EQ(again.out, nopeReply(2) + "\n");
  EXPECT_EQ(again.status, 0);
}

TEST(SocketFaults, AKilledApplicationLetsItsAgentsAndRelaysEndAndStartsAgainClean) {
  Desk desk;
  auto app = desk.start();
  Agent agent(desk.socket());
  Child host({desk.bundle.executable, "connect"}, desk.env());
  EXPECT_EQ(host.ask(nope(1)), nopeReply(1));
  EXPECT_EQ(agent.ask(nope(2)), nopeReply(2));

  ::kill(app->pid(), SIGKILL);
  app->wait();
  EXPECT_TRUE(agent.ends());
  host.send(nope(3) + "\n");
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);
  EXPECT_EQ(host.line(1), std::nullopt);

  // What the killed process left behind (its socket file) does not stop the next start.
  ::unlink(desk.ui().c_str());  // the simulated status bar's own socket
  auto restarted = desk.start();
  EXPECT_EQ(Agent(desk.socket()).ask(nope(4)), nopeReply(4));
  Finished relayed = runChild({desk.bundle.executable, "connect"}, nope(5) + "\n", desk.env());
  EXPECT_EQ(relayed.out, nopeReply(5) + "\n");
  EXPECT_EQ(desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  EXPECT_EQ(restarted->wait(), 0);
}

}  // namespace qc
