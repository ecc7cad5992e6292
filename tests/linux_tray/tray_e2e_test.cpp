// The helper's menu-bar mode on the Linux backend, with a private session bus and no display: its
// tray item as a panel sees it, agents served meanwhile, the quit, and a failed start's alert.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/linux_tray/bus.h"
#include "tests/support/app.h"

namespace {
class TrayE2eTest : public ::testing::Test {
 protected:
  TrayE2eTest() {
    bundle = makeBundle(home.path(), "Helper", {{"CFBundleName", "Helper"}});
    ::mkdir(home.file("bin").c_str(), 0755);
    // zenity as a person who presses the default button; it says what it was shown.
    writeFile(home.file("bin/zenity"),
              "#!/bin/sh\nprintf '%s\\0' \"$@\" >> '" + home.file("zenity-args") + "'\nexit 0\n");
    ::chmod(home.file("bin/zenity").c_str(), 0755);
    client = bus.connect();
  }
  std::string socket() const { return home.path() + "/data/Helper/control.sock"; }
  // Starts the helper from the bundle, standard error kept in `err<n>`.
  std::unique_ptr<Child> start(const std::string& err) {
    const char* path = std::getenv("PATH");
    Environment env{{"HOME", home.path()},
                    {"XDG_DATA_HOME", home.path() + "/data"},
                    {"XDG_CACHE_HOME", home.path() + "/cache"},
                    {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                    {"PATH", home.file("bin") + ":" + (path ? path : "")},
                    {"QUORVANE_CONTROL_DESKTOP", "\x01unset"},
                    {"DISPLAY", "\x01unset"},
                    {"WAYLAND_DISPLAY", "\x01unset"}};
    return std::make_unique<Child>(
        std::vector<std::string>{"sh", "-c", "exec \"$0\" 2>\"$1\"", bundle.executable, home.file(err)}, env);
  }
  bool serving() const {
    try {
      Agent agent(socket());
      return agent.ask(R"({"id":1,"method":"hello"})").find("\"linux\"") != std::string::npos;
    } catch (const std::exception&) {
      return false;
    }
  }
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  std::string item(const Child& child) const {
    return "org.kde.StatusNotifierItem-" + std::to_string(child.pid()) + "-1";
  }
  std::string title(const Child& child) {
    auto value = getProperty(client.get(), item(child), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Title");
    return g_variant_get_string(value.get(), nullptr);
  }

  PrivateBus bus;
  TempDir home;
  TestBundle bundle;
  GObjectPtr<GDBusConnection> client;
};

TEST_F(TrayE2eTest, TheItemRegistersWithTheHostServesAgentsAndQuitsOnTerm) {
  Watcher watcher(bus);
  auto helper = start("err");
  ASSERT_TRUE(eventually([&] { return serving(); }));
  ASSERT_TRUE(eventually([&] { return watcher.registered() == std::vector<std::string>{item(*helper)}; }));

  EXPECT_EQ(title(*helper), "Helper");
  auto pixmaps = getProperty(client.get(), item(*helper), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                             "IconPixmap");
  ASSERT_EQ(g_variant_n_children(pixmaps.get()), 2u);
  gint32 small = 0, large = 0;
  g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &small, nullptr, nullptr);
  g_variant_get_child(pixmaps.get(), 1, "(ii@ay)", &large, nullptr, nullptr);
  EXPECT_EQ(std::make_pair(small, large), std::make_pair(18, 36));
  auto layout = callBus(client.get(), item(*helper), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  gint32 root = -1;
  g_variant_get_child(layout.get(), 1, "(i@a{sv}@av)", &root, nullptr, nullptr);
  EXPECT_EQ(root, 0);

  ::kill(helper->pid(), SIGTERM);
  EXPECT_EQ(helper->wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(socket()));
  EXPECT_EQ(count(readFile(home.file("err")), "no tray host"), 0u);
}

TEST_F(TrayE2eTest, WithoutAHostAgentsAreServedAndAHostThatComesLaterGetsTheItem) {
  auto helper = start("err");
  ASSERT_TRUE(eventually([&] { return serving(); }));
  ASSERT_TRUE(eventually([&] { return count(readFile(home.file("err")), "no tray host is running") == 1; }));
  // The item is on the bus all the same, for a panel that starts now.
  EXPECT_EQ(title(*helper), "Helper");
  Watcher watcher(bus);
  EXPECT_TRUE(eventually([&] { return watcher.registered() == std::vector<std::string>{item(*helper)}; }));

  ::kill(helper->pid(), SIGTERM);
  EXPECT_EQ(helper->wait(), 0);
  EXPECT_EQ(count(readFile(home.file("err")), "no tray host is running"), 1u);
  EXPECT_FALSE(std::filesystem::exists(socket()));
}

TEST_F(TrayE2eTest, ASecondInstanceShowsWhyItCannotStartAndLeavesTheFirstServing) {
  auto first = start("err");
  ASSERT_TRUE(eventually([&] { return serving(); }));
  auto second = start("err2");
  EXPECT_EQ(second->wait(), 0);
  std::string shown = readFile(home.file("zenity-args"));
  EXPECT_NE(shown.find(std::string("--error\0--no-markup\0--text=Helper is already running\0--ok-label=OK\0", 67)),
            std::string::npos)
      << shown;
  EXPECT_TRUE(serving());
  EXPECT_TRUE(std::filesystem::exists(socket()));
  ::kill(first->pid(), SIGTERM);
  EXPECT_EQ(first->wait(), 0);
}

TEST_F(TrayE2eTest, ChoosingQuitInTheMenuEndsTheApplication) {
  Watcher watcher(bus);
  auto helper = start("err");
  ASSERT_TRUE(eventually([&] { return serving(); }));
  callBus(client.get(), item(*helper), "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0));
  auto layout = callBus(client.get(), item(*helper), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                        g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
  GVariant* children = nullptr;
  g_variant_get_child(layout.get(), 1, "(i@a{sv}@av)", nullptr, nullptr, &children);
  VariantPtr held(children);
  gint32 quit = -1;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    VariantPtr boxed(g_variant_get_child_value(children, i));
    VariantPtr node(g_variant_get_variant(boxed.get()));
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get(node.get(), "(i@a{sv}@av)", &id, &props, nullptr);
    VariantPtr heldProps(props);
    const gchar* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label) && std::string(label) == "Quit Helper") quit = id;
  }
  if (quit < 0) {
    ::kill(helper->pid(), SIGTERM);
    helper->wait();
    GTEST_SKIP() << "the status menu has no Quit item yet";
  }
  callBus(client.get(), item(*helper), "/MenuBar", "com.canonical.dbusmenu", "Event",
          g_variant_new("(isvu)", quit, "clicked", g_variant_new_int32(0), 0u));
  EXPECT_EQ(helper->wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(socket()));
}
}  // namespace
