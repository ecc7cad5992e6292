// The status menu over state no agent can set up quickly (old connections, remembered elements, a
// capture under way), with the application's Menu in this process and the real simulated bar.

#include <gtest/gtest.h>

#include <thread>

#include "access/references.h"
#include "base/clock.h"
#include "capture/capturing.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "process/globals.h"
#include "protocol/sessions.h"
#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

namespace {
std::vector<std::string> titles(const Json& menu) {
  std::vector<std::string> read;
  for (const Json& item : menu) read.push_back(item.contains("separator") ? "—" : item["title"].get<std::string>());
  return read;
}
}  // namespace

TEST(MenuState, OldAgentsRememberedElementsAndACaptureUnderWay) {
  Desk desk;
  NAME = STORE = "Helper";
  SUPPORT = desk.support();
  SOCKET = desk.socket();
  RECORDINGS = desk.home() + "/Library/Caches/Helper/recordings";
  BUNDLE = bundleOf(desk.bundle.executable);
  paused = false;
  capturingUntil = DISTANT_PAST;
  usePlatform(makeSimPlatform(desk.desktopFile()));
  Menu menu;
  std::thread main([&] { ui().run([&] { menu.launch(); }, [&] { menu.quit(); }); });
  ASSERT_TRUE(eventually([&] { return desk.serving(); }));

  // The connections that saw the application serve have gone. They may still wait to be accepted;
  // connections are accepted in the order they came, so once an agent of ours has its answer they
  // have been, and once it too has gone none is left.
  {
    Agent agent(desk.socket());
    ASSERT_NE(agent.ask(R"({"id":1,"method":"hello"})"), "");
  }
  ASSERT_TRUE(eventually([] { return work.sync([] { return sessions->empty(); }); }));
  // Descriptors no connection uses: the menu only reads these sessions.
  work.sync([] {
    (*sessions)[100001] = Session{now() - 120, "", DISTANT_PAST, {}};
    (*sessions)[100000] = Session{now() - 7300, "Example", now() - 3599, {}};
    references().byRef["e1"] = Known{};
    references().given = 1;
  });
  Json opened = desk.bar({{"do", "open"}});
  std::vector<std::string> lines = titles(opened);
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(
      std::vector<std::string>(lines.begin(), lines.begin() + 9),
      (std::vector<std::string>{"Agents", "2 agents are connected", "    using Example, 59 min ago, connected 2 h ago",
                                "    has not used an app yet, connected 2 min ago", "Pause", "Disconnect All",
                                "Stored on This Mac", "No recordings are kept", "1 thing remembered from windows"}));
  EXPECT_EQ(opened[9], Json::parse(R"({"title":"Clear Cache","enabled":true,"symbol":"eraser"})"));
  work.sync([] { references().byRef["e2"] = Known{}; });
  EXPECT_EQ(titles(desk.bar({{"do", "open"}}))[8], "2 things remembered from windows");

  // Clear Cache forgets every reference; the numbering goes on.
  EXPECT_EQ(desk.bar({{"do", "click"}, {"path", {9}}}), Json({{"ok", true}}));
  EXPECT_EQ(work.sync([] { return references().byRef.size(); }), 0u);
  EXPECT_EQ(work.sync([] { return references().given; }), 1);
  EXPECT_EQ(titles(desk.bar({{"do", "open"}}))[8], "Nothing is remembered of any window");

  // A capture under way is told right under the header, once the one-second sign has seen it.
  capturingUntil = now() + 600;
  ASSERT_TRUE(eventually([&] { return desk.bar({{"do", "status"}})["tint"] == "red"; }));
  opened = desk.bar({{"do", "open"}});
  EXPECT_EQ(opened[1], Json::parse(R"({"title":"Capturing a window now","enabled":false,"symbol":"record.circle"})"));
  EXPECT_EQ(opened[2]["title"], "2 agents are connected");
  capturingUntil = DISTANT_PAST;

  work.sync([] { sessions->clear(); });
  EXPECT_EQ(desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  main.join();
}

}  // namespace qc
