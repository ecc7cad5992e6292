// The socket server through real processes: the menu-bar application on a simulated desktop,
// agents connected to its socket.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "base/clock.h"
#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

namespace {
const std::string NOPE = R"({"id":1,"method":"nope"})";
const std::string NOPE_REPLY = R"({"id":1,"error":"this helper cannot nope"})";

std::string nope(int id) { return R"({"id":)" + std::to_string(id) + R"(,"method":"nope"})"; }
std::string nopeReply(int id) { return R"({"id":)" + std::to_string(id) + R"(,"error":"this helper cannot nope"})"; }

// The alerts the simulated desktop reported on standard error, oldest first.
Json alertsIn(const std::string& err) {
  const std::string mark = "the simulated desktop shows an alert: ";
  Json alerts = Json::array();
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(mark, 0) == 0) alerts.push_back(Json::parse(line.substr(mark.size())));
  return alerts;
}

Json okAlert(const std::string& message) {
  return {{"message", message}, {"informative", ""}, {"buttons", {"OK"}}, {"answer", "OK"}};
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode;
}

// Runs a second instance from the desk's bundle on a desktop without a status-bar socket (so it
// cannot take the first one's) and waits for it to end.
Finished startAside(Desk& desk, const std::string& home) {
  writeFile(desk.dir.file("aside.json"), "{}");
  return runChild({desk.bundle.executable}, "",
                  {{"QUORVANE_CONTROL_DESKTOP", desk.dir.file("aside.json")}, {"HOME", home}});
}
}  // namespace

TEST(Socket, LinesAreFramedByNewlinesAndOnlyCompleteLinesAreHandled) {
  Desk desk;
  auto app = desk.start();
  Agent agent(desk.socket());

  // Two requests in one write: two replies, in order.
  agent.write(nope(1) + "\n" + nope(2) + "\n");
  EXPECT_EQ(agent.line(), nopeReply(1));
  EXPECT_EQ(agent.line(), nopeReply(2));

  // One request in three writes is handled once its newline arrives.
  agent.write(R"({"id":3,"met)");
  agent.write(R"(hod":"nope"})");
  EXPECT_EQ(agent.line(0.3), std::nullopt);
  agent.write("\n");
  EXPECT_EQ(agent.line(), nopeReply(3));

  // "\r\n" endings; a line that is not UTF-8 gets no reply and the next one is still answered.
  agent.write(nope(4) + "\r\n" + R"({"id":"\xff","method":"nope"})" + "\n" + nope(5) + "\n");
  EXPECT_EQ(agent.line(), nopeReply(4));
  EXPECT_EQ(agent.line(), nopeReply(5));

  // A last request without its newline is never handled: the connection just ends.
  agent.write(nope(6));
  agent.shutdownWrite();
  EXPECT_TRUE(agent.ends());
  EXPECT_EQ(desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  EXPECT_EQ(app->wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(desk.socket()));  // quitting removes the socket file
}

TEST(Socket, AnAgentThatLeavesWithRequestsInFlightLeavesTheServerServing) {
  Desk desk;
  auto app = desk.start();
  {
    Agent leaving(desk.socket());
    std::string many;
    for (int i = 0; i < 2000; ++i) many += R"({"id":)" + std::to_string(i) + R"(,"method":"hello"})" + "\n";
    leaving.write(many);
  }  // closed at once: most replies meet a peer that has gone
  Agent agent(desk.socket());
  // Its session goes once the server has seen its end; the requests it left still ran.
  EXPECT_TRUE(
      eventually([&] { return Json::parse(agent.ask(R"({"id":1,"method":"sessions"})"))["result"].size() == 1; }));
  EXPECT_EQ(agent.ask(NOPE), NOPE_REPLY);
  EXPECT_EQ(::kill(app->pid(), 0), 0);
}

TEST(Socket, ASecondInstanceSaysAlreadyRunningAndQuitsWhileTheFirstServesOn) {
  Desk desk;
  auto app = desk.start();
  Agent agent(desk.socket());
  EXPECT_EQ(agent.ask(NOPE), NOPE_REPLY);

  Finished second = startAside(desk, desk.home());
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(alertsIn(second.err), Json::array({okAlert("Helper is already running")}));

  EXPECT_EQ(agent.ask(NOPE), NOPE_REPLY);
  EXPECT_EQ(Agent(desk.socket()).ask(NOPE), NOPE_REPLY);
  EXPECT_EQ(desk.bar({{"do", "alerts"}}), Json::array());
  EXPECT_TRUE(std::filesystem::exists(desk.socket()));
}

TEST(Socket, ALeftoverSocketFileIsReplaced) {
  Desk desk;
  {
    auto killed = desk.start();
    ::kill(killed->pid(), SIGKILL);
    killed->wait();
  }
  ASSERT_TRUE(S_ISSOCK(modeOf(desk.socket())));  // left behind, nobody answers there
  ::unlink(desk.ui().c_str());
  auto app = desk.start();
  EXPECT_EQ(Agent(desk.socket()).ask(NOPE), NOPE_REPLY);
  EXPECT_EQ(desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  app->wait();

  // Any file at the socket's path, for that matter.
  writeFile(desk.socket(), "not a socket");
  app = desk.start();
  EXPECT_EQ(Agent(desk.socket()).ask(NOPE), NOPE_REPLY);
}

TEST(Socket, TheFoldersAreTheUsersAloneAndSoIsTheSocket) {
  Desk desk;
  mode_t before = ::umask(0);  // whatever the umask, the modes are set
  auto app = desk.start();
  ::umask(before);
  for (const std::string& folder :
       {desk.home() + "/Library", desk.home() + "/Library/Application Support", desk.support()}) {
    EXPECT_TRUE(S_ISDIR(modeOf(folder))) << folder;
    EXPECT_EQ(modeOf(folder) & 07777, 0700u) << folder;
  }
  EXPECT_TRUE(S_ISSOCK(modeOf(desk.socket())));
  EXPECT_EQ(modeOf(desk.socket()) & 07777, 0600u);
}

TEST(Socket, SessionsListTheAgentsByConnectionTimeWithTheirAppAndWhenTheyNamedIt) {
  Desk desk;
  auto app = desk.start();
  double before = now();
  Agent first(desk.socket());
  EXPECT_EQ(first.ask(NOPE), NOPE_REPLY);  // its session is registered before its first line is read
  Agent second(desk.socket());
  EXPECT_EQ(second.ask(R"({"id":2,"method":"nope","params":{"app":"com.example.missing"}})"),
            R"({"id":2,"error":"this helper cannot nope"})");
  double named = now();
  EXPECT_EQ(first.ask(R"({"id":3,"method":"nope","params":{"app":"com.example.app"}})"),
            R"({"id":3,"error":"this helper cannot nope"})");
  double after = now();

  // The start's own look at the socket is a connection too: listed until the server has heard it
  // close, which under load may come after these requests.
  Json listed;
  eventually([&] {
    listed = Json::parse(second.ask(R"({"id":4,"method":"sessions"})"))["result"];
    return listed.size() == 2;
  });
  ASSERT_EQ(listed.size(), 2u) << listed;
  auto within = [](const Json& seconds, double from, double to) {
    return seconds.is_number_integer() && seconds.get<int64_t>() >= static_cast<int64_t>(from) &&
           seconds.get<int64_t>() <= static_cast<int64_t>(to);
  };
  // The first to connect comes first; a running app is named by its name, another by its id.
  EXPECT_EQ(listed[0]["app"], "Example");
  EXPECT_TRUE(within(listed[0]["since"], before, after)) << listed;
  EXPECT_TRUE(within(listed[0]["last"], named, after)) << listed;
  EXPECT_EQ(listed[1]["app"], "com.example.missing");
  EXPECT_TRUE(within(listed[1]["since"], before, after)) << listed;
  EXPECT_TRUE(within(listed[1]["last"], before, named)) << listed;
  EXPECT_GE(listed[1]["since"], listed[0]["since"]);

  // A third that has never named an app; the ones that leave are no longer listed.
  Agent third(desk.socket());
  first.close();
  second.close();
  EXPECT_TRUE(eventually([&] {
    Json now = Json::parse(third.ask(R"({"id":5,"method":"sessions"})"))["result"];
    return now.size() == 1 && now[0]["app"] == "" && now[0]["last"] == 0;
  }));
}

TEST(Socket, StartingFailsWithAnAlertWhenTheSocketCannotBeMade) {
  Desk desk;
  // A home so deep that the socket's path does not fit a socket address: nothing is bound at a
  // cut path.
  std::string deep = desk.dir.file("deep/" + std::string(120 - desk.dir.path().size(), 'x'));
  std::string socket = deep + "/Library/Application Support/Helper/control.sock";
  Finished tooLong = startAside(desk, deep);
  EXPECT_EQ(tooLong.status, 0);
  EXPECT_EQ(alertsIn(tooLong.err), Json::array({okAlert("Helper could not listen at " + socket)}));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(desk.dir.path()))
    EXPECT_FALSE(entry.is_socket()) << entry.path();

  // A file where a folder must go.
  std::string blocked = desk.dir.file("blocked");
  std::filesystem::create_directories(blocked);
  writeFile(blocked + "/Library", "");
  Finished noFolder = startAside(desk, blocked);
  EXPECT_EQ(noFolder.status, 0);
  EXPECT_EQ(alertsIn(noFolder.err), Json::array({okAlert("cannot create the folder " + blocked +
                                                         "/Library/Application Support/Helper: Not a directory")}));
}

namespace {
// Runs a shell command as the user "nobody", from root.
std::vector<std::string> asNobody(const std::string& script) {
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", script};
}

// A listener run by another user at `socket`: it writes what it hears to `heard` and answers
// every line with a forged reply.
const char* const FORGER = R"(
import os, socket, sys
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); os.chmod(sys.argv[1], 0o777); s.listen(4)
open(sys.argv[2], "w").close()
while True:
    c, _ = s.accept()
    data = c.recv(65536)
    open(sys.argv[2], "ab").write(data)
    c.sendall(b'{"id":1,"result":"forged"}\n'); c.close()
)";
}  // namespace

TEST(Socket, ASupportFolderAnotherUserMadeIsRefusedAndTheirSocketNeverSpokenTo) {
  Desk desk;
  ::chmod(desk.home().c_str(), 0755);
  std::filesystem::create_directories(desk.home() + "/Library/Application Support");
  // Shared folders above, as /tmp is: everyone may make entries, and rename only their own.
  for (const char* folder : {"/Library", "/Library/Application Support"})
    ::chmod((desk.home() + folder).c_str(), 01777);
  Finished made = runChild(asNobody("mkdir -m 0777 '" + desk.support() + "'"), "");
  ASSERT_EQ(made.status, 0) << made.err;

  // The application refuses to serve there.
  Finished refused = startAside(desk, desk.home());
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(alertsIn(refused.err),
            Json::array({okAlert("the folder " + desk.support() +
                                 " cannot be used: another user owns it; remove or rename it so that a folder of "
                                 "this user's own is made there")}));
  EXPECT_FALSE(std::filesystem::exists(desk.socket()));

  // Their listener there hears nothing from an agent's relay.
  writeFile(desk.dir.file("forger.py"), FORGER);
  ::chmod(desk.dir.file("forger.py").c_str(), 0644);
  const std::string heard = desk.support() + "/heard";
  Child forger(
      asNobody("exec /usr/bin/python3 '" + desk.dir.file("forger.py") + "' '" + desk.socket() + "' '" + heard + "'"));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(heard); }));
  Finished relayed = runChild({desk.bundle.executable, "connect"}, NOPE + "\n", desk.env());
  EXPECT_EQ(relayed.status, 69);
  EXPECT_EQ(relayed.out, "");
  EXPECT_NE(relayed.err.find("the folder " + desk.support() + " cannot be used: another user owns it"),
            std::string::npos)
      << relayed.err;
  EXPECT_EQ(readFile(heard), "");
  ::kill(forger.pid(), SIGKILL);
}

TEST(Socket, AnotherUsersListenerInOurOwnOpenFolderIsNeverSpokenToAndItsFolderIsClosed) {
  Desk desk;
  ::chmod(desk.home().c_str(), 0755);
  std::filesystem::create_directories(desk.support());
  for (const char* folder : {"/Library", "/Library/Application Support"})
    ::chmod((desk.home() + folder).c_str(), 01777);
  ::chmod(desk.support().c_str(), 0777);  // ours, but open to everyone: someone got in first
  writeFile(desk.dir.file("forger.py"), FORGER);
  ::chmod(desk.dir.file("forger.py").c_str(), 0644);
  const std::string heard = desk.dir.file("heard");
  ::chmod(desk.dir.path().c_str(), 0777);
  Child forger(
      asNobody("exec /usr/bin/python3 '" + desk.dir.file("forger.py") + "' '" + desk.socket() + "' '" + heard + "'"));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(heard); }));

  // The application takes its place: the one answering is not this user, so it is not "running".
  auto app = desk.start();
  EXPECT_EQ(modeOf(desk.support()) & 07777, 0700u);
  EXPECT_EQ(Agent(desk.socket()).ask(NOPE), NOPE_REPLY);
  Child host({desk.bundle.executable, "connect"}, desk.env());
  EXPECT_EQ(host.ask(NOPE), NOPE_REPLY);
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);
  EXPECT_EQ(readFile(heard), "");
  ::kill(forger.pid(), SIGKILL);
}

}  // namespace qc
