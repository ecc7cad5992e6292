// The remote connection's section at the top of the status menu, through the built application.

#include <gtest/gtest.h>

#include "route/files.h"
#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Gives null while there is no file. Parsing does not throw, so text that is not valid JSON gives
// a discarded value, which is no object either, and a caller that polls simply tries again.
Json settings(const Desk& desk) {
  auto text = readWhole(desk.support() + "/settings.json");
  return text ? Json::parse(*text, nullptr, false) : Json(nullptr);
}
}  // namespace

TEST(ConnectionSection, IsAtTheTopWithTheRuntimeAndItsChoicesReachTheSettings) {
  if (nodePath().empty()) GTEST_SKIP() << "no node on this machine";
  Desk desk;
  // The runtime is put into the bundle before the application starts from it.
  addRuntime(desk.bundle);
  auto app = desk.start();
  Json menu = desk.bar({{"do", "open"}});
  // Fatal, because the fixed positions below must exist.
  ASSERT_GE(menu.size(), 8u) << menu.dump();
  EXPECT_EQ(menu[0], Json::parse(R"({"title":"This Computer","enabled":false,"symbol":null,"header":true})"));
  EXPECT_EQ(menu[1]["enabled"], false);
  EXPECT_EQ(menu[2], Json::parse(R"({"title":"Connect This Computer…","enabled":true,"symbol":"link"})"));
  // The agents' section follows the connection's directly.
  size_t agents = 0;
  while (agents < menu.size() && menu[agents].value("title", "") != "Agents") ++agents;
  // The search stops at menu.size() when no title matches, so this must hold before the index is
  // used.
  ASSERT_LT(agents, menu.size());
  EXPECT_EQ(menu[agents - 1]["title"], "Microphone");

  // The path is a position in the menu as last opened. The menu is then opened again to see the
  // item's new title.
  EXPECT_EQ(desk.bar({{"do", "click"}, {"path", {2}}}), Json({{"ok", true}}));
  menu = desk.bar({{"do", "open"}});
  EXPECT_EQ(menu[2], Json::parse(R"({"title":"Disconnect This Computer","enabled":true,"symbol":"xmark.circle"})"));

  // Choosing a running app allows it.
  size_t apps = 0;
  while (apps < menu.size() && menu[apps].value("title", "") != "Apps") ++apps;
  ASSERT_LT(apps, menu.size());
  ASSERT_EQ(menu[apps]["items"], Json::parse(R"([{"title":"Example","enabled":true,"symbol":null,"state":"off"}])"));
  // Two positions: the Apps item, then the first entry of its submenu.
  EXPECT_EQ(desk.bar({{"do", "click"}, {"path", {apps, 0}}}), Json({{"ok", true}}));
  // The settings may reach the file after the click is answered, so the file is read until they
  // do.
  EXPECT_TRUE(eventually([&] {
    Json kept = settings(desk);
    return kept.is_object() && kept.value("apps", Json()) == Json::array({"Example"});
  }));
  EXPECT_EQ(desk.bar({{"do", "open"}})[apps]["items"][0]["state"], "on");
}

}  // namespace qc
