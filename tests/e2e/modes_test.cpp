// Which mode the helper starts in, and the names it takes from its bundle.

#include <gtest/gtest.h>

#include "platform/bundle.h"
#include "protocol/globals.h"
#include "tests/support/bundle.h"
#include "tests/support/child.h"

namespace {
const std::string HELLO = "{\"id\":1,\"method\":\"sessions\"}\n";
const std::string REPLY = "{\"id\":1,\"result\":[]}\n";

class Modes : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir.file("desktop.json"), "{}"); }
  Finished run(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return runChild(argv, HELLO, {{"QUORVANE_CONTROL_DESKTOP", dir.file("desktop.json")}, {"HOME", dir.path()}});
  }
  TempDir dir;
};
}  // namespace

TEST_F(Modes, OutsideABundleEveryArgumentButConnectGivesStdio) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--stdio"}, {"connect "}, {"Connect"}, {"x", "connect"}}) {
    auto done = run(helperPath(), args);
    EXPECT_EQ(done.out, REPLY) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(done.status, 0);
  }
  auto relay = run(helperPath(), {"connect"});
  EXPECT_EQ(relay.out, "");
  EXPECT_NE(relay.status, 0);
}

TEST_F(Modes, InsideABundleOnlyStdioAnswersOnStandardOutput) {
  auto bundle = makeBundle(dir.path(), "Helper", {{"CFBundleName", "Helper Name"}});
  EXPECT_EQ(run(bundle.executable, {"--stdio"}).out, REPLY);
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"connect "}, {"Connect"}, {"connect"}}) {
    auto done = run(bundle.executable, args);
    EXPECT_EQ(done.out, "") << (args.empty() ? "(none)" : args[0]);
    // Messages that name the program use the bundle's name.
    EXPECT_EQ(done.err.rfind("Helper Name ", 0), 0u) << done.err;
  }
}

TEST_F(Modes, NamesComeFromXmlAndBinaryInfoPlistsWithTheirFallbacks) {
  struct Case {
    std::map<std::string, std::string> info;
    PlistForm form;
    std::string name, store;
    std::optional<std::string> by;
  } cases[] = {
      {{}, PlistForm::Xml, "Quorvane Control", "Quorvane Control", std::nullopt},
      {{{"QuorvaneControlStore", "Store Only"}}, PlistForm::Xml, "Quorvane Control", "Store Only", std::nullopt},
      {{{"CFBundleName", "Named"}}, PlistForm::Binary, "Named", "Named", std::nullopt},
      {{{"CFBundleName", "Named"}, {"QuorvaneControlStore", "Kept"}, {"QuorvaneControlBy", "by Ada"}},
       PlistForm::Binary, "Named", "Kept", "by Ada"},
  };
  int i = 0;
  for (const auto& c : cases) {
    auto made = makeBundle(dir.file("b" + std::to_string(i++)), "App", c.info, c.form);
    Bundle bundle = bundleOf(made.executable);
    EXPECT_TRUE(bundle.isApp());
    readNames(bundle);
    EXPECT_EQ(NAME, c.name);
    EXPECT_EQ(STORE, c.store);
    EXPECT_EQ(BY, c.by);
  }
  EXPECT_FALSE(bundleOf(helperPath()).isApp());
}
