// The helper installed under a prefix, as a package puts it: <prefix>/bin and the resource folder
// <prefix>/share/quorvane-control. The tray application starts only when asked by name, the relay
// starts it when it is not running, and the resource folder serves as the bundle's contents.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/bundle.h"
#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

namespace {
const std::string SESSIONS = "{\"id\":1,\"method\":\"sessions\"}\n";
const std::string NONE = "{\"id\":1,\"result\":[]}\n";

// A simulated desktop with a helper installed under <home>/usr, named as the Desk's bundle so that
// both use the same socket.
struct Installed {
  Desk desk;
  TestBundle installed = makeInstalled(desk.dir.file("usr"), {{"CFBundleName", "Helper"}});
};
}  // namespace

TEST(Installed, TheTrayStartsOnlyWhenAskedByNameAndTheRelayStartsIt) {
  Installed at;
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--stdio"}, {"Tray"}, {"tray "}, {"x", "tray"}}) {
    std::vector<std::string> argv{at.installed.executable};
    argv.insert(argv.end(), args.begin(), args.end());
    Finished done = runChild(argv, SESSIONS, at.desk.env());
    EXPECT_EQ(done.out, NONE) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(done.status, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(at.desk.socket()));

  // Nothing running: the relay starts `<prefix>/bin/quorvane-control tray` and is answered.
  Finished relayed = runChild({at.installed.executable, "connect"}, SESSIONS, at.desk.env());
  EXPECT_EQ(relayed.out.rfind(R"({"id":1,"result":[{)", 0), 0u) << relayed.out << relayed.err;
  EXPECT_EQ(relayed.status, 0);
  ASSERT_TRUE(at.desk.serving());
  // Named from the resource folder's Info.plist.
  EXPECT_EQ(at.desk.bar({{"do", "status"}})["description"], "Helper");
  EXPECT_EQ(at.desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(at.desk.socket()); }));

  // Started by name, it is the tray application and writes nothing on standard output.
  Child tray({at.installed.executable, "tray"}, at.desk.env());
  ASSERT_TRUE(eventually([&] { return at.desk.serving(); }));
  EXPECT_EQ(Agent(at.desk.socket()).ask(R"({"id":2,"method":"sessions"})").rfind(R"({"id":2,"result":[{)", 0), 0u);
  EXPECT_EQ(at.desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  EXPECT_EQ(tray.wait(), 0);
  EXPECT_EQ(tray.line(1), std::nullopt);
}

TEST(Installed, TheRuntimeInTheResourceFolderIsOffered) {
  if (nodePath().empty()) GTEST_SKIP() << "no node on this machine";
  Installed at;
  addRuntime(at.installed);
  auto app = std::make_unique<Child>(std::vector<std::string>{at.installed.executable, "tray"}, at.desk.env());
  ASSERT_TRUE(eventually([&] { return at.desk.serving(); }));
  Json menu = at.desk.bar({{"do", "open"}});
  ASSERT_FALSE(menu.empty()) << menu.dump();
  EXPECT_EQ(menu[0]["title"], "This Computer") << menu.dump();
}

TEST(Installed, OnlyAnExecutableInBinBesideAResourceFolderWithItsInfoIsAnInstallation) {
  TempDir dir;
  TestBundle installed = makeInstalled(dir.file("prefix"), {{"CFBundleName", "Named"}});
  Bundle bundle = bundleOf(installed.executable);
  EXPECT_TRUE(bundle.installed());
  EXPECT_FALSE(bundle.isApp());
  EXPECT_EQ(bundle.path, dir.file("prefix/share/quorvane-control"));
  EXPECT_EQ(bundle.info("CFBundleName"), "Named");
  EXPECT_EQ(bundle.resource("menubar", "png"), std::nullopt);
  writeFile(dir.file("prefix/share/quorvane-control/Resources/menubar.png"), "png");
  EXPECT_EQ(bundle.resource("menubar", "png"), dir.file("prefix/share/quorvane-control/Resources/menubar.png"));

  // A resource folder without its Info.plist, or an executable outside bin, is no installation.
  makeInstalled(dir.file("bare"), {});
  std::filesystem::remove(dir.file("bare/share/quorvane-control/Info.plist"));
  std::filesystem::create_directories(dir.file("elsewhere/share/quorvane-control"));
  writeFile(dir.file("elsewhere/share/quorvane-control/Info.plist"), "");
  for (const std::string& exe :
       {dir.file("bare/bin/quorvane-control"), dir.file("elsewhere/libexec/quorvane-control")}) {
    Bundle loose = bundleOf(exe);
    EXPECT_FALSE(loose.installed()) << exe;
    EXPECT_EQ(loose.contents, "") << exe;
    EXPECT_EQ(loose.resource("menubar", "png"), std::nullopt) << exe;
  }
}

}  // namespace qc
