// The simulated status bar that menu tests drive: the menu as the person sees it, choosing items,
// and alerts answered from the desktop file.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

// Runs the simulated desktop UI on a second thread, which plays the main thread, while the test
// thread drives it with requests through desk.bar(). The launch callback raises two alerts, then
// makes a status item whose menu is built by a callback. Once the bar answers a status request,
// the test opens the menu, clicks items by path and reads back the alerts. A click refers to the
// last opened menu, so open has to come before it. The locals captured by reference serve both
// threads until the join at the end.
TEST(SimBar, OpensTheMenuChoosesItemsAndAnswersAlertsFromTheDesktopFile) {
  Desk desk("Helper", {}, {{"answers", {{"Delete all recordings?", "Delete"}}}});
  usePlatform(makeSimPlatform(desk.desktopFile()));
  std::atomic<int> chosen{0};
  std::unique_ptr<StatusItem> item;
  std::vector<size_t> answered;
  std::thread main([&] {
    ui().run(
        [&] {
          answered.push_back(ui().alert({"Delete all recordings?", "They are removed.", {"Delete", "Cancel"}, true}));
          answered.push_back(ui().alert({"Something else?", "", {"Yes", "No"}, false}));
          item = ui().statusItem();
          item->menu([&] {
            std::vector<MenuItem> items(5);
            items[0].title = "Agents";
            items[0].header = true;
            items[1].title = "No agent is connected";
            items[2].title = "Pause";
            items[2].symbol = "pause.circle";
            items[2].action = [&] { chosen += 1; };
            items[3].title = "More";
            items[3].items.resize(1);
            items[3].items[0].title = "Inner";
            items[3].items[0].state = true;
            items[3].items[0].action = [&] { chosen += 10; };
            items[4].separator = true;
            return items;
          });
          item->show(StatusLook{});
        },
        nullptr);
  });
  // The launch callback gets its alerts answered before it makes the item, so the test polls until
  // status gives an object without an error.
  ASSERT_TRUE(eventually([&] {
    return desk.bar({{"do", "status"}}).is_object() && !desk.bar({{"do", "status"}}).contains("error");
  }));

  EXPECT_EQ(desk.bar({{"do", "open"}}), Json::parse(R"([
    {"title":"Agents","enabled":false,"symbol":null,"header":true},
    {"title":"No agent is connected","enabled":false,"symbol":null},
    {"title":"Pause","enabled":true,"symbol":"pause.circle"},
    {"title":"More","enabled":true,"symbol":null,"items":[{"title":"Inner","enabled":true,"symbol":null,"state":"on"}]},
    {"separator":true}])"));
  EXPECT_EQ(desk.bar({{"do", "click"}, {"path", {2}}}), Json({{"ok", true}}));
  EXPECT_EQ(desk.bar({{"do", "click"}, {"path", {3, 0}}}), Json({{"ok", true}}));
  // Pause adds 1 and Inner adds 10, so 11 means that each click ran its own action once.
  EXPECT_EQ(chosen, 11);
  // In turn: a line without an action, a parent that only holds a submenu, an index past the end,
  // an empty path, and a string where an array is expected.
  for (Json path : {Json::array({1}), Json::array({3}), Json::array({9}), Json::array(), Json("2")})
    EXPECT_EQ(desk.bar({{"do", "click"}, {"path", path}}),
              Json({{"error", "no item with an action at that path of the last opened menu"}}))
        << path;
  EXPECT_EQ(desk.bar({{"do", "fly"}}), Json({{"error", "the simulated status bar cannot fly"}}));

  EXPECT_EQ(answered, (std::vector<size_t>{0, 1}));  // as the file says, else the last button
  EXPECT_EQ(desk.bar({{"do", "alerts"}}), Json::parse(R"([
    {"message":"Delete all recordings?","informative":"They are removed.","buttons":["Delete","Cancel"],"answer":"Delete"},
    {"message":"Something else?","informative":"","buttons":["Yes","No"],"answer":"No"}])"));

  EXPECT_EQ(desk.bar({{"do", "quit"}}), Json({{"ok", true}}));
  main.join();
}

}  // namespace qc
