// Which mode the helper starts in, and the names it takes from its bundle.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/bundle.h"
#include "process/globals.h"
#include "tests/support/app.h"
#include "tests/support/bundle.h"
#include "tests/support/child.h"
#include "base/json_value.h"

namespace qc {

namespace {
const std::string HELLO = "{\"id\":1,\"method\":\"sessions\"}\n";
const std::string REPLY = "{\"id\":1,\"result\":[]}\n";

// Gives each test its own directory with an empty simulated desktop. HOME points there too, so
// paths the helper builds from HOME stay inside it.
class Modes : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir.file("desktop.json"), "{}"); }
  // Runs the executable to its end with one request as input. The path goes in as argv[0], so args
  // begin at argv[1], where the mode word is looked for.
  Finished run(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return runChild(argv, HELLO, {{"QUORVANE_CONTROL_DESKTOP", dir.file("desktop.json")}, {"HOME", dir.path()}});
  }
  TempDir dir;
};
}  // namespace

TEST_F(Modes, OutsideABundleEveryArgumentButConnectGivesStdio) {
  // The near misses show that the word must match exactly, case and spaces included, and must come
  // first: with "x" before it, "connect" still gives stdio.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"--stdio"}, {"connect "}, {"Connect"}, {"x", "connect"}}) {
    auto done = run(helperPath(), args);
    EXPECT_EQ(done.out, REPLY) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(done.status, 0);
  }
  // Relay mode with nothing to relay to, and no bundle to start.
  auto relay = run(helperPath(), {"connect"});
  EXPECT_EQ(relay.out, "");
  EXPECT_EQ(relay.err, "Quorvane Control is not running; open it from Applications\n");
  EXPECT_EQ(relay.status, 69);
}

TEST_F(Modes, InsideABundleStdioAnswersAndAnyOtherArgumentButConnectIsTheMenuBarApplication) {
  Desk desk("Helper", {{"CFBundleName", "Helper Name"}});
  Finished stdio = runChild({desk.bundle.executable, "--stdio"}, HELLO, desk.env());
  EXPECT_EQ(stdio.out, REPLY);
  // Without a socket, the stdio run cannot have become the application that the loop below starts.
  EXPECT_FALSE(std::filesystem::exists(desk.socket()));
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"connect "}, {"Connect"}, {"x", "connect"}}) {
    std::vector<std::string> argv{desk.bundle.executable};
    argv.insert(argv.end(), args.begin(), args.end());
    Child app(argv, desk.env());
    // Start-up takes time, so the agent connects only once the socket is being served.
    ASSERT_TRUE(eventually([&] { return desk.serving(); })) << (args.empty() ? "(none)" : args[0]);
    Agent agent(desk.socket());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test and the fields after system may vary.
    EXPECT_EQ(agent.ask(R"({"id":1,"method":"hello"})").rfind(R"({"id":1,"result":{"system":"macos")", 0), 0u);
    // The application serves until it is told to quit, so this has to come before the wait for its
    // exit status.
    EXPECT_EQ(desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
    EXPECT_EQ(app.wait(), 0);
    EXPECT_EQ(app.line(1), std::nullopt);  // nothing on standard output
  }
}

TEST_F(Modes, NamesComeFromXmlAndBinaryInfoPlistsWithTheirFallbacks) {
  struct Case {
    std::map<std::string, std::string> info;
    PlistForm form;
    // Without CFBundleName the name is the default, and without QuorvaneControlStore the store
    // takes the name. The second row shows that a store given alone does not change the name.
    std::string name, store;
    std::optional<std::string> by;
  } cases[] = {
      {{}, PlistForm::Xml, "Quorvane Control", "Quorvane Control", std::nullopt},
      {{{"QuorvaneControlStore", "Store Only"}}, PlistForm::Xml, "Quorvane Control", "Store Only", std::nullopt},
      {{{"CFBundleName", "Named"}}, PlistForm::Binary, "Named", "Named", std::nullopt},
      {{{"CFBundleName", "Named"}, {"QuorvaneControlStore", "Kept"}, {"QuorvaneControlBy", "by Ada"}},
       PlistForm::Binary,
       "Named",
       "Kept",
       "by Ada"},
  };
  int i = 0;
  for (const auto& c : cases) {
    auto made = makeBundle(dir.file("b" + std::to_string(i++)), "App", c.info, c.form);
    Bundle bundle = bundleOf(made.executable);
    EXPECT_TRUE(bundle.isApp());
    // The names land in process-wide variables, so each row is compared before the next one
    // overwrites them.
    readNames(bundle);
    EXPECT_EQ(NAME, c.name);
    EXPECT_EQ(STORE, c.store);
    EXPECT_EQ(BY, c.by);
  }
  EXPECT_FALSE(bundleOf(helperPath()).isApp());
}

}  // namespace qc
