// The runtime's long-running process: started, restarted and stopped, its error output turned into
// the status sentence and the log. Runs the test runtime (tests/fixtures/control/mcp.mjs) with node.

#include <filesystem>

#include "route/child_process.h"
#include "tests/route/fixture.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Runs Route against a real child process: orders sent to the runtime make it write or exit, and
// what Route then reports is compared with the log and with the events the runtime recorded. The
// runtime works on its own time, so its effects are polled for with eventually, and settle comes
// before checks that nothing more has happened. Tests needing a live runtime begin with connected,
// which waits for exactly one start and so has to come before any other.
class Runtime : public RouteTest {
 protected:
  void SetUp() override { withRuntime(); }

  // A Route whose runtime has been started and is ready for orders.
  Route& connected() {
    Route& r = make();
    r.connect(true);
    EXPECT_TRUE(eventually([&] { return events("start").size() == 1; }));
    return r;
  }

  // Has the runtime write `text` and a marker line in one write, and waits until the log shows it.
  void heard(const std::string& text) {
    // The newline keeps "heard 1" from matching inside "heard 10". The marker is written after the
    // text, so finding it means the text has been dealt with too, even when none of it was logged.
    std::string marker = "heard " + std::to_string(++said_) + "\n";
    sayErr(text + "\n" + marker);
    ASSERT_TRUE(eventually([&] { return log().find(marker) != std::string::npos; })) << text;
  }

  bool statusBecomes(const std::string& sentence) {
    return eventually([&] { return route->status() == sentence; });
  }

  // gtest builds a fresh fixture for each test, so the count restarts at "heard 1", which the
  // exact log comparisons rely on.
  int said_ = 0;
};
}  // namespace

// The phrases rank, lowest first: sign in to, is reachable, refused this computer, could not
// connect. Their place in the text does not matter: in the fifth case, matching line by line would
// end on connected, so the write is searched as a whole.
TEST_F(Runtime, StatusSentencesFollowThePhrasesWithTheLastRowOfTheTableWinning) {
  Route& r = connected();
  EXPECT_EQ(r.status(), "Connecting…");
  struct Case {
    std::string chunk;
    std::string status;
  } cases[] = {
      {"starting up", "Connecting…"},
      {"please sign in to example.com", "Waiting for you to sign in, in your browser"},
      {"this computer is reachable", "This computer is connected"},
      {"some news", "This computer is connected"},
      {"could not connect\nthis computer is reachable", "Could not connect; trying again"},
      {"is reachable but refused this computer", "The connection was refused"},
      {"sign in to go on; is reachable", "This computer is connected"},
      {"refused this computer; could not connect", "Could not connect; trying again"},
      {"Is Reachable", "Could not connect; trying again"},
      {"refused this computer, and sign in to", "The connection was refused"},
  };
  // The cases share one runtime and their order matters: "some news" and "Is Reachable" match no
  // phrase and must leave the sentence of the case before.
  for (const auto& c : cases) {
    heard(c.chunk);
    EXPECT_TRUE(statusBecomes(c.status)) << c.chunk << " gave " << r.status();
  }
}

TEST_F(Runtime, SignInLinesStayOutOfTheLogHoweverTheWritesCutThem) {
  edition(R"({"wording": {"connected": "Linked to the cloud"}})");
  Route& r = connected();
  sayErr("please sign in to https://example.com/one-time\n");
  EXPECT_TRUE(statusBecomes("Waiting for you to sign in, in your browser"));
  heard("first\nthen sign in to https://example.com/again\nsecond");
  EXPECT_EQ(log(), "first\nsecond\nheard 1\n");

  // The phrase split between writes, in capitals, or the link's tail in a later write: the whole
  // line stays out. Writes are put together into lines before anything is logged.
  sayErr("now Sig");
  sayErr("n in to https://exa");
  sayErr("mple.com/secret-tail");
  // The empty text still sends a newline ahead of the marker, and that ends the line left open by
  // the three writes above.
  heard("");
  sayErr("SIGN IN TO https://example.com/loud\n");
  heard("the computer is reach");
  EXPECT_EQ(log(), "first\nsecond\nheard 1\nheard 2\nthe computer is reach\nheard 3\n");
  EXPECT_EQ(log().find("secret"), std::string::npos);
  EXPECT_EQ(r.status(), "Waiting for you to sign in, in your browser");

  // Control characters never reach the log: no escape sequence can rewrite a terminal showing it.
  heard(
      "red \x1b[31malert\x1b[0m\rover\x07 \xc2\x9b"
      "2J tab\tkept");
  // Escape, carriage return, bell and U+009B (the bytes c2 9b) are dropped and the text around
  // them closes up; the tab stays. The literal is cut after \x9b because the hex escape would
  // otherwise swallow the 2.
  EXPECT_NE(log().find("red [31malert[0mover 2J tab\tkept\nheard 4\n"), std::string::npos) << log();

  heard("now it is reachable");
  EXPECT_TRUE(statusBecomes("Linked to the cloud"));
}

// The size is checked before a write, and a log over the limit is replaced by that write. At
// exactly 200000 bytes "one" and its marker are still appended, 4 + 8 bytes, so the next write
// finds 200012 and starts afresh.
TEST_F(Runtime, TheLogStartsAfreshOnlyOnceItIsOverItsLimit) {
  makeFolders(support);
  std::string full(199999, 'x');
  writeFile(support + "/runtime.log", full + "\n");  // exactly 200000 bytes
  connected();
  heard("one");
  // Both lines survive because one write is logged as a whole; with a check per line, "heard 1"
  // would find 200004 bytes and wipe "one".
  EXPECT_EQ(log(), full + "\none\nheard 1\n");
  heard("two");  // the log was 200012 bytes
  EXPECT_EQ(log(), "two\nheard 2\n");

  writeFile(support + "/runtime.log", full + "x\n");  // one byte over
  heard("three");
  EXPECT_EQ(log(), "three\nheard 3\n");
}

TEST_F(Runtime, TheRuntimeGetsItsArgumentsFolderPathAndStreams) {
  connected();
  Json start = events("start").at(0);
  EXPECT_EQ(start["argv"],
            Json({work(), "--cloud", "--first-run", "--with-app", "--edition", resources() + "/edition.json"}));
  EXPECT_EQ(start["cwd"], work());
  EXPECT_EQ(start["path"], runtimePath(std::getenv("PATH")));
  EXPECT_EQ(start["stdin"], true) << "a pipe held open";
  EXPECT_EQ(start["stdout"], true) << "the null device";
  EXPECT_EQ(commands(), (std::vector<std::string>{"connect", "sync", "accounts"}));
}

TEST_F(Runtime, EveryToggleAndFlipEndsTheRuntimeBeforeStartingItAgain) {
  Route& r = connected();
  r.toggle("apps", "Notes");
  ASSERT_TRUE(eventually([&] { return events("start").size() == 2; }));
  r.flip("camera");
  ASSERT_TRUE(eventually([&] { return events("start").size() == 3; }));
  r.settle();
  EXPECT_EQ(children().size(), 1u);

  std::vector<std::string> order;
  std::vector<int> pids;
  for (auto& line : lines("mcp.jsonl")) {
    order.push_back(line["event"]);
    pids.push_back(line["pid"]);
  }
  // Each old runtime records its stop before the next start; the process ids below tie each stop
  // to the start before it.
  EXPECT_EQ(order, (std::vector<std::string>{"start", "stop", "start", "stop", "start"}));
  ASSERT_EQ(pids.size(), 5u);
  EXPECT_EQ(pids[0], pids[1]);
  EXPECT_EQ(pids[2], pids[3]);
  EXPECT_NE(pids[0], pids[2]);
  // Three starts, each with connect, sync and accounts, make nine.
  EXPECT_EQ(commands().size(), 9u) << "a refresh before every start";
  EXPECT_NE(readFile(work() + "/quorvane.config.ts").find("\"camera\": true"), std::string::npos);

  // Not wanted: a change is written to the module, and nothing starts.
  r.connect(false);
  ASSERT_TRUE(eventually([&] { return events("stop").size() == 3; }));
  r.flip("microphone");
  r.settle();
  EXPECT_TRUE(children().empty());
  EXPECT_FALSE(r.running());
  EXPECT_NE(readFile(work() + "/quorvane.config.ts").find("\"microphone\": true"), std::string::npos);
}

TEST_F(Runtime, ConnectingAgainWhileItRunsStartsNothing) {
  Route& r = connected();
  r.connect(true);
  r.resume();
  r.settle();
  EXPECT_EQ(children().size(), 1u);
  // connect and resume refresh even though they start nothing: three calls for the first start and
  // three for each of them.
  EXPECT_EQ(commands().size(), 9u);
  EXPECT_TRUE(r.running());
}

TEST_F(Runtime, ARuntimeThatEndsByItselfLeavesConnectingAndIsNotStartedAgain) {
  Route& r = connected();
  heard("this computer is reachable");
  EXPECT_TRUE(statusBecomes("This computer is connected"));
  say({{"exit", 3}});
  // The connection is still wanted, so the sentence falls back to this one and not to "not
  // connected".
  EXPECT_TRUE(statusBecomes("Connecting…"));
  ASSERT_TRUE(eventually([&] { return !r.running(); }));
  r.settle();
  EXPECT_TRUE(children().empty());
  EXPECT_EQ(events("start").size(), 1u);

  r.flip("camera");  // a change of a choice starts it again
  EXPECT_TRUE(eventually([&] { return events("start").size() == 2; }));
}

TEST_F(Runtime, DisconnectingReturnsAtOnceEvenWhileTheRuntimeIsBusy) {
  Route& r = make();
  // The file has to exist before connecting: it keeps the sync call from finishing, so that
  // accounts and the disconnect wait behind it.
  workFile("hold", "");
  r.connect(true);
  ASSERT_TRUE(eventually([&] { return commands() == std::vector<std::string>{"connect", "sync"}; }));
  r.connect(false);  // queued behind the call that is holding
  EXPECT_EQ(r.status(), "This computer is not connected");
  EXPECT_FALSE(r.wanted());
  EXPECT_EQ(commands(), (std::vector<std::string>{"connect", "sync"}));

  std::filesystem::remove(work() + "/hold");
  r.settle();
  EXPECT_TRUE(eventually([&] { return children().empty(); }));
  EXPECT_FALSE(r.running());
}

TEST_F(Runtime, EndAsksTheRuntimeToStop) {
  Route& r = connected();
  r.end();
  EXPECT_TRUE(eventually([&] { return events("stop").size() == 1; }));
  EXPECT_TRUE(eventually([&] { return !r.running() && children().empty(); }));
}

TEST_F(Runtime, ARuntimeThatCannotBeStartedSaysSoUntilTheNextTry) {
  std::string node = bundle.path + "/Contents/Helpers/node";
  std::string real = std::filesystem::read_symlink(node);
  std::filesystem::remove(node);
  // An executable file whose interpreter does not exist looks like a runtime but fails at exec,
  // which brings about the failed start.
  writeFile(node, "#!/nowhere/interpreter\n");
  std::filesystem::permissions(node, std::filesystem::perms::owner_all);
  settings(R"({"connect": true})");
  Route& r = make();
  r.resume();
  r.settle();
  EXPECT_EQ(r.status(), "The runtime could not be started");

  std::filesystem::remove(node);
  std::filesystem::create_symlink(real, node);
  r.connect(true);
  r.settle();
  EXPECT_EQ(r.status(), "Connecting…");
  EXPECT_TRUE(eventually([&] { return events("start").size() == 1; }));
}

TEST_F(Runtime, NothingResumesWithoutARuntimeOrWhenNotWanted) {
  Route& r = make();
  r.resume();
  r.settle();
  // Resuming when not wanted still refreshes once; only the start is left out.
  EXPECT_EQ(commands(), (std::vector<std::string>{"connect", "sync", "accounts"}));
  EXPECT_TRUE(children().empty());

  std::filesystem::remove(bundle.path + "/Contents/Helpers/node");
  settings(R"({"connect": true})");
  r.resume();
  r.settle();
  // Without node even the refresh is skipped, so the count stays at three although the connection
  // is wanted.
  EXPECT_EQ(commands().size(), 3u);
  EXPECT_FALSE(r.running());
}

}  // namespace qc
