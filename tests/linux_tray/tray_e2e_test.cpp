// The helper's menu-bar mode on the Linux backend, with a private session bus: its tray item and
// menu as a panel sees and uses them, agents served meanwhile, pause, the capture indicator, the
// quit, and a failed start's alert.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/linux_tray/bus.h"
#include "tests/support/app.h"
#include "tests/support/headless.h"
#include "base/json_value.h"

namespace qc {

namespace {
constexpr const char* PAUSED = R"({"id":2,"error":"Helper is paused by the person at this machine"})";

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
  // Starts the helper from the bundle, standard error kept in `err`; `more` overrides the
  // environment (another desktop's display and bus).
  std::unique_ptr<Child> start(const std::string& err, const Environment& more = {}) {
    const char* path = std::getenv("PATH");
    Environment env{{"HOME", home.path()},
                    {"XDG_DATA_HOME", home.path() + "/data"},
                    {"XDG_CACHE_HOME", home.path() + "/cache"},
                    {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                    {"QUORVANE_CONTROL_DESKTOP", "\x01unset"},
                    {"DISPLAY", "\x01unset"},
                    {"WAYLAND_DISPLAY", "\x01unset"}};
    for (const auto& [name, value] : more) env[name] = value;
    env["PATH"] = home.file("bin") + ":" + (path ? path : "");
    return std::make_unique<Child>(
        std::vector<std::string>{"sh", "-c", "exec \"$0\" 2>\"$1\"", bundle.executable, home.file(err)}, env);
  }
  bool serving() const {
    try {
      Agent agent(socket());
      return agent.ask(R"({"id":1,"method":"hello"})").find("\"result\"") != std::string::npos;
    } catch (const std::exception&) {
      return false;
    }
  }
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  std::string item(const Child& child) const {
    return "org.kde.StatusNotifierItem-" + std::to_string(child.pid()) + "-1";
  }
  // Whether the menu, opened again and again, comes to hold `part`.
  static bool opens(Panel& panel, const std::string& part) {
    return eventually([&] {
      panel.aboutToShow();
      return has(panel.layout(false), part);
    });
  }
  // Quits the helper as the person would and waits for it to end.
  static void quitThrough(Panel& panel, Child& helper) {
    panel.aboutToShow();
    panel.click(panel.id("Quit Helper"));
    EXPECT_EQ(helper.wait(), 0);
  }

  PrivateBus bus;
  TempDir home;
  TestBundle bundle;
  GObjectPtr<GDBusConnection> client;
};

// The colour and the strongest coverage of each pixmap, to tell the icon's states apart.
struct Look {
  int32_t size;
  int alpha, red, green;
  bool operator==(const Look&) const = default;
};
std::vector<Look> looks(const std::vector<std::pair<int32_t, std::string>>& icon) {
  std::vector<Look> out;
  for (const auto& [size, argb] : icon) {
    Look look{size, 0, 0, 0};
    for (size_t at = 0; at + 3 < argb.size(); at += 4)
      if (static_cast<uint8_t>(argb[at]) > look.alpha)
        look = {size, static_cast<uint8_t>(argb[at]), static_cast<uint8_t>(argb[at + 1]),
                static_cast<uint8_t>(argb[at + 2])};
    out.push_back(look);
  }
  return out;
}
const std::vector<Look> PLAIN{{18, 255, 0x9a, 0x9a}, {36, 255, 0x9a, 0x9a}};
const std::vector<Look> DIMMED{{18, 102, 0x9a, 0x9a}, {36, 102, 0x9a, 0x9a}};
const std::vector<Look> RED{{18, 255, 0xe0, 0x1b}, {36, 255, 0xe0, 0x1b}};

TEST_F(TrayE2eTest, TheItemRegistersWithTheHostServesAgentsAndQuitsOnTerm) {
  Watcher watcher(bus);
  auto helper = start("err");
  ASSERT_TRUE(eventually([&] { return serving(); }));
  ASSERT_TRUE(eventually([&] { return watcher.registered() == std::vector<std::string>{item(*helper)}; }));
  Panel panel(bus.address(), item(*helper));
  EXPECT_EQ(panel.title(), "Helper");
  EXPECT_EQ(looks(panel.icon()), PLAIN);

  ::kill(helper->pid(), SIGTERM);
  EXPECT_EQ(helper->wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(socket()));
  EXPECT_EQ(count(readFile(home.file("err")), "no tray host"), 0u);
}

TEST_F(TrayE2eTest, TheHostReadsTheStatusMenuAsThePersonSeesItAndItsCheckMarksFollowChoices) {
  addRuntime(bundle);
  Watcher watcher(bus);
  auto helper = start("err");
  ASSERT_TRUE(eventually([&] { return serving(); }));
  Panel panel(bus.address(), item(*helper));
  // No display and no accessibility bus here: both permissions are offered, nothing is connected
  // (once the agent that asked whether the helper serves is gone).
  ASSERT_TRUE(opens(panel, "'No agent is connected'"));
  const std::string menu = panel.layout(false);
  EXPECT_EQ(menu,
            "submenu ['This Computer' disabled, 'This computer is not connected' disabled, 'Connect This Computer…', "
            "'Apps' disabled, 'Folders' submenu ['Add a Folder…'], "
            "'Folders for Coding Agents' submenu ['Add a Folder…'], 'Camera' unchecked, 'Microphone' unchecked, "
            "'Agents' disabled, 'No agent is connected' disabled, 'Pause', "
            "'Stored on This Computer' disabled, 'No recordings are kept' disabled, "
            "'Nothing is remembered of any window' disabled, "
            "'Permissions' disabled, 'Allow Accessibility…', 'Allow Screen Recording…', "
            "separator, 'Quit Helper']")
      << menu;

  // A choice changes the model: the next opening shows the check mark and tells the host.
  const size_t updates = panel.signals("LayoutUpdated");
  panel.click(panel.id("Camera"));
  EXPECT_TRUE(opens(panel, "'Camera' checked, 'Microphone' unchecked"));
  EXPECT_TRUE(eventually([&] { return panel.signals("LayoutUpdated") > updates; }));

  quitThrough(panel, *helper);
}

TEST_F(TrayE2eTest, PauseRefusesAgentsUntilChosenAgainAndDimsTheIconMeanwhile) {
  Watcher watcher(bus);
  auto helper = start("err");
  ASSERT_TRUE(eventually([&] { return serving(); }));
  Panel panel(bus.address(), item(*helper));
  Agent agent(socket());
  const std::string sessions = R"({"id":2,"method":"sessions"})";
  ASSERT_TRUE(has(agent.ask(sessions), R"("result":[)"));
  const auto before = panel.icon();
  ASSERT_EQ(looks(before), PLAIN);
  const size_t icons = panel.signals("NewIcon");

  panel.aboutToShow();
  panel.click(panel.id("Pause"));
  EXPECT_TRUE(eventually([&] { return agent.ask(sessions) == PAUSED; }));
  // hello still answers, so an agent can tell what is going on.
  EXPECT_TRUE(has(agent.ask(R"({"id":3,"method":"hello"})"), R"("result")"));
  EXPECT_TRUE(eventually([&] { return looks(panel.icon()) == DIMMED; }));
  EXPECT_EQ(panel.title(), "Helper, paused");
  EXPECT_TRUE(eventually([&] { return panel.signals("NewIcon") > icons; }));
  // The agent that asked whether the helper serves may take a moment to be gone.
  EXPECT_TRUE(opens(panel,
                    "'Agents' disabled, 'Paused: agents are refused' disabled, "
                    "'    has not used an app yet, connected just now' disabled, 'Resume', 'Disconnect All'"))
      << panel.layout(false);
  EXPECT_EQ(panel.id("Pause"), -1);

  panel.click(panel.id("Resume"));
  EXPECT_TRUE(eventually([&] { return has(agent.ask(sessions), R"("result":[)"); }));
  // Back to the very same picture.
  EXPECT_TRUE(eventually([&] { return panel.icon() == before; }));
  EXPECT_EQ(panel.title(), "Helper");

  quitThrough(panel, *helper);
}

TEST_F(TrayE2eTest, TheMenuIsRebuiltWhenItOpensAndItsItemsKeepTheirIds) {
  Watcher watcher(bus);
  auto helper = start("err");
  ASSERT_TRUE(eventually([&] { return serving(); }));
  Panel panel(bus.address(), item(*helper));
  // Once the agent that asked whether the helper serves is gone.
  ASSERT_TRUE(opens(panel, "'No agent is connected' disabled, 'Pause', 'Stored"));
  const int32_t pause = panel.id("Pause"), quit = panel.id("Quit Helper");
  ASSERT_GT(pause, 0);
  // Opened again with nothing changed: the host has nothing to fetch.
  const uint32_t revision = panel.revision();
  const size_t updates = panel.signals("LayoutUpdated");
  EXPECT_FALSE(panel.aboutToShow());
  EXPECT_EQ(panel.revision(), revision);

  Agent agent(socket());
  ASSERT_TRUE(has(agent.ask(R"({"id":1,"method":"sessions"})"), R"("result":[)"));
  EXPECT_TRUE(panel.aboutToShow());
  EXPECT_GT(panel.revision(), revision);
  EXPECT_TRUE(eventually([&] { return panel.signals("LayoutUpdated") > updates; }));
  const std::string menu = panel.layout(false);
  EXPECT_TRUE(has(menu,
                  "'1 agent is connected' disabled, '    has not used an app yet, connected just now' disabled, "
                  "'Pause', 'Disconnect All', 'Stored"))
      << menu;
  // The lines above moved the items down; a host that still holds the ids it read before gets the
  // items it showed.
  EXPECT_EQ(panel.id("Pause"), pause);
  EXPECT_EQ(panel.id("Quit Helper"), quit);

  const int32_t disconnect = panel.id("Disconnect All");
  panel.click(disconnect);
  EXPECT_TRUE(agent.ends());
  EXPECT_TRUE(opens(panel, "'No agent is connected' disabled, 'Pause', 'Stored"));
  // An item no longer shown cannot be chosen through an id left from before.
  EXPECT_THROW(panel.click(disconnect), std::runtime_error);

  // Pause keeps its place for the host too: choosing it by the id read first pauses.
  panel.click(pause);
  Agent later(socket());
  EXPECT_TRUE(eventually([&] { return later.ask(R"({"id":2,"method":"sessions"})") == PAUSED; }));

  quitThrough(panel, *helper);
}

TEST_F(TrayE2eTest, ChoosingQuitInTheMenuEndsTheApplication) {
  Watcher watcher(bus);
  auto helper = start("err");
  ASSERT_TRUE(eventually([&] { return serving(); }));
  Agent agent(socket());
  ASSERT_TRUE(has(agent.ask(R"({"id":1,"method":"sessions"})"), R"("result":[)"));
  Panel panel(bus.address(), item(*helper));
  panel.aboutToShow();
  const int32_t quit = panel.id("Quit Helper");
  ASSERT_GT(quit, 0);
  // The click is answered before the application ends: the call does not fail.
  EXPECT_NO_THROW(panel.click(quit));
  EXPECT_EQ(helper->wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(socket()));
  EXPECT_TRUE(agent.ends());
}

TEST_F(TrayE2eTest, WithoutAHostAgentsAreServedAndAHostThatComesLaterGetsTheItem) {
  auto helper = start("err");
  ASSERT_TRUE(eventually([&] { return serving(); }));
  ASSERT_TRUE(eventually([&] { return count(readFile(home.file("err")), "no tray host is running") == 1; }));
  // The item is on the bus all the same, for a panel that starts now.
  Panel panel(bus.address(), item(*helper));
  EXPECT_EQ(panel.title(), "Helper");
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

// The icon as a panel polls it, every state it was seen in, in order, from a thread of its own.
class IconWatch {
 public:
  explicit IconWatch(Panel& panel)
      : thread_([this, &panel] {
          while (!stop_) {
            auto now = looks(panel.icon());
            {
              std::lock_guard lock(mutex_);
              if (seen_.empty() || seen_.back() != now) seen_.push_back(now);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~IconWatch() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::vector<Look>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::vector<Look>> seen_;
  std::thread thread_;
};

TEST_F(TrayE2eTest, CapturingAWindowTurnsTheIconRedUntilTheCaptureIsOver) {
  HeadlessDesktop desktop;
  const std::string address = desktop.environment().at("DBUS_SESSION_BUS_ADDRESS");
  Watcher watcher(address);
  // Its display and bus; the helper's own folders stay in the test's home.
  Environment env = desktop.environment();
  for (const char* own : {"PATH", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) env.erase(own);
  auto helper = start("err", env);
  ASSERT_TRUE(eventually([&] { return serving(); }));
  Panel panel(address, item(*helper));
  Agent agent(socket());

  // A screenshot: red within a second, plain again some three seconds later.
  {
    IconWatch watch(panel);
    ASSERT_TRUE(eventually([&] { return !watch.seen().empty(); }));
    const std::string shot = agent.ask(R"({"id":1,"method":"screenshot","params":{"app":"gtk3-widget-factory"}})");
    ASSERT_TRUE(has(shot, R"("mime":"image/png")")) << shot.substr(0, 300);
    EXPECT_TRUE(eventually([&] { return watch.seen().size() >= 3; }));
    EXPECT_EQ(watch.seen(), (std::vector<std::vector<Look>>{PLAIN, RED, PLAIN}));
  }

  // A recording keeps it red, and the menu says so, until it stops.
  const std::string started =
      agent.ask(R"({"id":2,"method":"record_start","params":{"app":"gtk3-widget-factory","seconds":60}})");
  ASSERT_TRUE(has(started, R"("result")")) << started;
  EXPECT_TRUE(eventually([&] { return looks(panel.icon()) == RED; }));
  EXPECT_EQ(panel.title(), "Helper, capturing a window");
  EXPECT_TRUE(opens(panel, "'Agents' disabled, 'Capturing a window now' disabled, '1 agent is connected'"))
      << panel.layout(false);
  const auto name = Json::parse(started)["result"]["recording"].get<std::string>();
  const std::string stopped = agent.ask(R"({"id":3,"method":"record_stop","params":{"recording":")" + name + R"("}})");
  ASSERT_TRUE(has(stopped, R"("result")")) << stopped;
  EXPECT_TRUE(eventually([&] { return looks(panel.icon()) == PLAIN; }));
  EXPECT_EQ(panel.title(), "Helper");

  // The recording is kept: the menu offers to show it and to delete it, which asks first.
  EXPECT_TRUE(opens(panel, "'Stored on This Computer' disabled, '1 recording kept, ")) << panel.layout(false);
  EXPECT_TRUE(has(panel.layout(false), "'Show Recordings in the File Manager', 'Delete All Recordings…'"));
  panel.click(panel.id("Delete All Recordings…"));
  EXPECT_TRUE(opens(panel, "'Stored on This Computer' disabled, 'No recordings are kept' disabled"));
  EXPECT_TRUE(
      has(readFile(home.file("zenity-args")), "They are removed from this computer and cannot be brought back."));

  quitThrough(panel, *helper);
}
}  // namespace

}  // namespace qc
