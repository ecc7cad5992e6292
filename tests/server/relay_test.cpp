// The relay through real processes: an agent host's standard input and output joined to the
// menu-bar application, which the relay starts when it is not running.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

namespace {
std::string nope(int id) { return R"({"id":)" + std::to_string(id) + R"(,"method":"nope"})"; }
std::string nopeReply(int id) { return R"({"id":)" + std::to_string(id) + R"(,"error":"this helper cannot nope"})"; }

Finished relay(const Desk& desk, const std::string& executable, const std::string& input) {
  return runChild({executable, "connect"}, input, desk.env());
}
}  // namespace

TEST(Relay, WithTheApplicationRunningRepliesComeBackInRequestOrder) {
  Desk desk;
  auto app = desk.start();
  Finished hello = relay(desk, desk.bundle.executable,
                         R"({"id":1,"method":"hello"})"
                         "\n");
  EXPECT_EQ(hello.out.rfind(R"({"id":1,"result":{"system":"macos","user":"ada","host":"desk",)", 0), 0u) << hello.out;
  EXPECT_EQ(hello.status, 0);

  // Many requests at once, the last without its newline (never sent), a line that is no request.
  std::string input, expected;
  for (int i = 0; i < 200; ++i) {
    input += nope(i) + "\n" + (i % 50 == 0 ? "not json\n" : "");
    expected += nopeReply(i) + "\n";
  }
  Finished many = relay(desk, desk.bundle.executable, input + nope(999));
  EXPECT_EQ(many.out, expected);
  EXPECT_EQ(many.err, "");
  EXPECT_EQ(many.status, 0);

  // Standard input closed at once.
  Finished nothing = relay(desk, desk.bundle.executable, "");
  EXPECT_EQ(nothing.out, "");
  EXPECT_EQ(nothing.status, 0);
}

TEST(Relay, AHostThatClosesItsInputBeforeReadingStillGetsEveryReply) {
  Desk desk;
  auto app = desk.start();
  Child host({desk.bundle.executable, "connect"}, desk.env());
  std::string requests;
  for (int i = 0; i < 100; ++i) requests += nope(i) + "\n";
  host.send(requests);
  host.closeInput();
  // The relay ends only once every reply is out; they wait in the pipe for the host to read.
  EXPECT_EQ(host.wait(), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(host.line(), nopeReply(i));
  EXPECT_EQ(host.line(1), std::nullopt);
}

TEST(Relay, StartsTheApplicationFromItsBundleAndAnswersWhatWasAlreadyWritten) {
  Desk desk;
  ASSERT_FALSE(std::filesystem::exists(desk.socket()));
  Finished started = relay(desk, desk.bundle.executable, nope(1) + "\n" + nope(2) + "\n");
  EXPECT_EQ(started.out, nopeReply(1) + "\n" + nopeReply(2) + "\n");
  EXPECT_EQ(started.status, 0);
  // The application it started stays, detached, serving the next agent.
  EXPECT_TRUE(desk.serving());
  EXPECT_EQ(Agent(desk.socket()).ask(nope(3)), nopeReply(3));
  EXPECT_EQ(desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(desk.socket()); }));
}

TEST(Relay, WithNothingToReachItSaysWhereToOpenTheApplicationAndExits69) {
  Desk desk;
  // Outside a bundle there is nothing to start.
  Finished outside = relay(desk, helperPath(), nope(1) + "\n");
  EXPECT_EQ(outside.out, "");
  EXPECT_EQ(outside.err, "Quorvane Control is not running; open it from Applications\n");
  EXPECT_EQ(outside.status, 69);

  // Inside a bundle whose application cannot serve (its socket's path is too long): it is started,
  // fails, and the relay gives up after its attempts.
  std::string deep = desk.dir.file("deep/" + std::string(120 - desk.dir.path().size(), 'x'));
  Finished gaveUp = runChild({desk.bundle.executable, "connect"}, nope(1) + "\n",
                             {{"QUORVANE_CONTROL_DESKTOP", desk.desktopFile()}, {"HOME", deep}});
  EXPECT_EQ(gaveUp.out, "");
  EXPECT_EQ(gaveUp.err, "Helper is not running; open it from Applications\n");
  EXPECT_EQ(gaveUp.status, 69);
}

TEST(Relay, OnTheLinuxDesktopTheStartedApplicationServesWithoutItsTrayIcon) {
  Desk desk;
  Environment linux{
      {"QUORVANE_CONTROL_DESKTOP", "\x01unset"}, {"HOME", desk.home()}, {"XDG_DATA_HOME", desk.dir.file("data")}};
  std::string socket = desk.dir.file("data/Helper/control.sock");
  Finished started = runChild({desk.bundle.executable, "connect"}, nope(1) + "\n", linux);
  EXPECT_EQ(started.out, nopeReply(1) + "\n");
  EXPECT_EQ(started.status, 0);
  Agent agent(socket);
  Json listed = Json::parse(agent.ask(R"({"id":2,"method":"sessions"})"))["result"];
  EXPECT_EQ(listed.size(), 1u) << listed;
  // Nothing answers on a status bar there; the Desk ends the application by its process id.
}

}  // namespace qc
