// The "This Computer" section of the status menu as a model: titles, symbols, states, order, and
// what its actions do to the settings and the runtime.

#include <sys/stat.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "process/globals.h"
#include "route/menu_section.h"
#include "tests/route/fixture.h"
#include "base/json_value.h"

namespace qc {

namespace {
// The folder picker answers what the test put in `next`.
class PickingUi : public DesktopUi {
 public:
  // The callbacks are dropped: these cases call menu actions directly and need no event loop.
  void run(std::function<void()>, std::function<void()>) override {}
  void quit() override {}
  void every(double, std::function<void()>) override {}
  std::unique_ptr<StatusItem> statusItem() override { return nullptr; }
  size_t alert(const Alert&) override { return 0; }
  std::optional<std::string> pickFolder() override { return next; }
  // The same answer is given for each pick until a case changes it; no value stands for a
  // cancelled picker.
  std::optional<std::string> next;
};

// An item as the simulated status bar shows it, with only the members that are set.
Json shown(const MenuItem& item) {
  // Members at their defaults are left out, so comparing whole objects also proves what an item
  // lacks. A missing "state" means the item is no switch, which differs from a switch that is
  // "off".
  Json out = {{"title", item.title}};
  if (item.symbol) out["symbol"] = *item.symbol;
  if (item.state) out["state"] = *item.state ? "on" : "off";
  if (!item.enabled) out["enabled"] = false;
  if (item.header) out["header"] = true;
  if (!item.items.empty()) {
    out["items"] = Json::array();
    for (const auto& inner : item.items) out["items"].push_back(shown(inner));
  }
  return out;
}

// Cases build the section from a real Route and a simulated desktop, click items by position, and
// look at the rebuilt menu, the settings or the runtime's calls. The list of running programs
// holds a repeated name, names differing in case, one without a name, one that is not regular and
// the application itself.
class Section : public RouteTest {
 protected:
  void SetUp() override {
    writeFile(dir.file("desktop.json"), R"({"running": [
      {"name": "Zed", "pid": 10},
      {"name": "Quorvane Control", "pid": 11},
      {"name": "mail", "pid": 12},
      {"name": "Dock", "pid": 13, "regular": false},
      {"name": "Mail", "pid": 14},
      {"pid": 15},
      {"name": "Notes", "pid": 16},
      {"name": "Mail", "pid": 17}
    ]})");
    auto made = makeSimPlatform(dir.file("desktop.json"));
    auto fake = std::make_unique<PickingUi>();
    // The platform takes ownership of the picker; this plain pointer is kept so that a case can
    // set the next answer.
    ui = fake.get();
    made->ui = std::move(fake);
    usePlatform(std::move(made));
  }

  // Builds a fresh menu on each call, as an opened menu would be, from a route that is made once
  // and then kept.
  std::vector<MenuItem> open() {
    std::vector<MenuItem> menu;
    routeSection(menu, route ? *route : make());
    return menu;
  }
  Json openShown() {
    Json all = Json::array();
    for (const auto& item : open()) all.push_back(shown(item));
    return all;
  }
  // Opens the menu and chooses the item at `path` (indexes into submenus).
  void click(std::vector<size_t> path) {
    // The menu is held here because `item` points into it. A path such as {8, 1, 1} means the
    // ninth item, its second subitem, and the second item of that one; at() throws if the menu is
    // shorter than the case expects.
    auto menu = open();
    const MenuItem* item = &menu.at(path.at(0));
    for (size_t i = 1; i < path.size(); ++i) item = &item->items.at(path[i]);
    ASSERT_TRUE(item->action) << item->title;
    item->action();
  }

  PickingUi* ui = nullptr;
};

Json addOnly() { return Json::array({{{"title", "Add a Folder…"}}}); }
}  // namespace

TEST_F(Section, WithoutChoicesOrAccountsTheSectionHasItsFixedItems) {
  Json apps = Json::array();
  // Names are sorted with capitals before small letters, so "mail" follows "Zed", and a name that
  // two processes share is listed twice. "Dock" is missing because it is not a regular
  // application.
  for (const char* name : {"Mail", "Mail", "Notes", "Zed", "mail"}) apps.push_back({{"title", name}, {"state", "off"}});
  // Other cases rely on these positions: 2 connects, 3 holds the apps, 4 and 5 the two folder
  // lists, 6 and 7 the switches.
  EXPECT_EQ(openShown(), Json::array({
                             {{"title", "This Computer"}, {"header", true}},
                             {{"title", "This computer is not connected"}, {"enabled", false}},
                             {{"title", "Connect This Computer…"}, {"symbol", "link"}},
                             {{"title", "Apps"}, {"symbol", "macwindow.on.rectangle"}, {"items", apps}},
                             {{"title", "Folders"}, {"symbol", "folder"}, {"items", addOnly()}},
                             {{"title", "Folders for Coding Agents"},
                              {"symbol", "chevron.left.forwardslash.chevron.right"},
                              {"items", addOnly()}},
                             {{"title", "Camera"}, {"symbol", "camera"}, {"state", "off"}},
                             {{"title", "Microphone"}, {"symbol", "mic"}, {"state", "off"}},
                         }));
}

TEST_F(Section, TheConnectItemSwitchesBetweenItsTwoForms) {
  edition(R"({"links": [{"title": "Open the Dashboard", "url": "https://example.com/dash"},
                        {"title": "Plain", "url": "http://example.com/"}]})");
  auto menu = open();
  EXPECT_EQ(shown(menu[2]), Json({{"title", "Connect This Computer…"}, {"symbol", "link"}}));
  EXPECT_EQ(shown(menu[3]),
            Json({{"title", "Open the Dashboard"}, {"symbol", "arrow.up.forward.square"}, {"state", "off"}}));
  // Apps directly after the first link shows that the second one, with its plain http address, got
  // no item. A shown link moves the items after it down by one.
  EXPECT_EQ(menu[4].title, "Apps");

  click({2});
  EXPECT_TRUE(route->wanted());
  menu = open();
  EXPECT_EQ(shown(menu[2]), Json({{"title", "Disconnect This Computer"}, {"symbol", "xmark.circle"}}));
  // The status line is the route's status; the start goes on meanwhile and may change it between
  // the menu and the look at the status (this test has no runtime to start).
  EXPECT_TRUE(eventually([&] { return open()[1].title == route->status(); })) << route->status();
  // The item keeps its position in both forms, so the same path now disconnects.
  click({2});
  EXPECT_FALSE(route->wanted());
  EXPECT_EQ(open()[1].title, "This computer is not connected");
}

TEST_F(Section, AllowedAppsComeFirstAndTheApplicationNeverListsItself) {
  settings(R"({"apps": ["Notes", "Gone"]})");
  Json apps = Json::array();
  // Allowed names keep the order of the settings, running or not, and come before the sorted rest;
  // "Notes" is not repeated there although it runs.
  for (const char* name : {"Notes", "Gone"}) apps.push_back({{"title", name}, {"state", "on"}});
  for (const char* name : {"Mail", "Mail", "Zed", "mail"}) apps.push_back({{"title", name}, {"state", "off"}});
  EXPECT_EQ(openShown()[3]["items"], apps);

  click({3, 1});  // "Gone", allowed earlier and not running
  EXPECT_EQ(route->chosen("apps"), (std::vector<std::string>{"Notes"}));
  // Removing "Gone" moved the others up: the list is now Notes, Mail, Mail, Zed, mail, so "Zed" is
  // at index 3.
  click({3, 3});  // "Zed"
  EXPECT_EQ(route->chosen("apps"), (std::vector<std::string>{"Notes", "Zed"}));
  EXPECT_EQ(appNames({}), (std::vector<std::string>{"Mail", "Mail", "Notes", "Zed", "mail"}));
}

TEST_F(Section, FoldersAreTitledWithATildeAndClickingOneRemovesIt) {
  std::string home = std::getenv("HOME");
  // The home folder itself and a folder inside it take different forms, "~" and "~/…". The title
  // is only for show; the settings keep the full path.
  Json chosen = {{"folders", {home + "/Projects/site", "/srv/data"}}, {"coding", {home}}};
  settings(chosen.dump());
  Json shownMenu = openShown();
  EXPECT_EQ(shownMenu[4]["items"], Json::array({{{"title", "~/Projects/site"}, {"state", "on"}},
                                                {{"title", "/srv/data"}, {"state", "on"}},
                                                {{"title", "Add a Folder…"}}}));
  EXPECT_EQ(shownMenu[5]["items"], Json::array({{{"title", "~"}, {"state", "on"}}, {{"title", "Add a Folder…"}}}));

  click({4, 0});
  EXPECT_EQ(route->chosen("folders"), std::vector<std::string>{"/srv/data"});
  click({5, 0});
  EXPECT_TRUE(route->chosen("coding").empty());
}

TEST_F(Section, AddingAFolderThatIsListedAlreadyWritesNothingAndRestartsNothing) {
  withRuntime();
  settings(R"({"connect": true})");
  make().resume();
  // The first start must be on record before the folder is added, or the second one could not be
  // put down to that change.
  ASSERT_TRUE(eventually([&] { return events("start").size() == 1; }));

  ui->next = "/srv/new";
  click({4, 0});  // Folders, "Add a Folder…"
  EXPECT_EQ(route->chosen("folders"), std::vector<std::string>{"/srv/new"});
  ASSERT_TRUE(eventually([&] { return events("start").size() == 2; }));
  // Lets the refresh caused by the new folder finish, so that its calls are not counted against
  // the clicks below.
  route->settle();

  struct stat before {};
  ::stat(route->settingsFile().c_str(), &before);
  auto calls = commands();
  // The folder now takes index 0, which moves "Add a Folder…" to index 1.
  click({4, 1});  // the same folder again
  ui->next.reset();
  click({4, 1});  // cancelled
  route->settle();
  struct stat after {};
  ::stat(route->settingsFile().c_str(), &after);
  // A settings file replaced by a new one would have another inode, even with the same content.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the settings file was replaced";
  EXPECT_EQ(commands(), calls);
  EXPECT_EQ(events("start").size(), 2u);

  ui->next = "/srv/code";
  // This list has no folder yet, so its adding item is still at index 0. What is picked here must
  // not reach the other list.
  click({5, 0});  // Folders for Coding Agents, "Add a Folder…"
  EXPECT_EQ(route->chosen("coding"), std::vector<std::string>{"/srv/code"});
  EXPECT_EQ(route->chosen("folders"), std::vector<std::string>{"/srv/new"});
}

TEST_F(Section, CameraAndMicrophoneFlipTheirSwitches) {
  click({6});
  auto menu = open();
  EXPECT_EQ(shown(menu[6]), Json({{"title", "Camera"}, {"symbol", "camera"}, {"state", "on"}}));
  EXPECT_EQ(shown(menu[7])["state"], "off");
  click({7});
  // The second click on the camera turns it off again while the microphone stays on, so the
  // switches do not affect one another.
  click({6});
  EXPECT_FALSE(route->on("camera"));
  EXPECT_TRUE(route->on("microphone"));
}

TEST_F(Section, WhatMayBeDoneShowsOneModeOnPerAccount) {
  withRuntime();
  workFile("accounts.txt", "ada person act\nbob team read\n");
  make().resume();
  route->settle();
  // Builds the three items with the one titled `on` switched on. The titles stand for read, draft
  // and act in that order, so "ada", listed with act, shows the last.
  auto modes = [](const char* on) {
    Json items = Json::array();
    for (const char* title : {"Look Only", "Work In It", "Work In It and Ask Before Sending"})
      items.push_back({{"title", title}, {"state", std::string(title) == on ? "on" : "off"}});
    return items;
  };
  // With accounts listed, their item follows the eight fixed ones, at index 8.
  Json done = openShown().at(8);
  EXPECT_EQ(done,
            Json({{"title", "What May Be Done"},
                  {"symbol", "hand.raised"},
                  {"items",
                   {{{"title", "ada"}, {"symbol", "circle"}, {"items", modes("Work In It and Ask Before Sending")}},
                    {{"title", "bob"}, {"symbol", "circle"}, {"items", modes("Look Only")}}}}}));

  click({8, 1, 1});  // bob: "Work In It"
  route->settle();
  // The first refresh made calls 0 to 2 (connect, sync, accounts), so the request is at index 3.
  // The menu changes with the listing that follows it.
  EXPECT_EQ(commands().at(3), "mode bob draft");
  EXPECT_EQ(openShown().at(8)["items"][1]["items"], modes("Work In It"));
}

TEST_F(Section, AnAliasThatLooksLikeAnOptionIsNeverPassedOn) {
  withRuntime();
  workFile("accounts.txt", "--help person act\n-x team read\n");
  make().resume();
  route->settle();
  // A command line could take such a name for an option, so the account gets this one disabled
  // item in place of its modes.
  const Json refused = {{"title", "This account's name begins with \"-\", so what it may do cannot be set here"},
                        {"enabled", false}};
  Json done = openShown().at(8);
  EXPECT_EQ(done["items"][0], Json({{"title", "--help"}, {"symbol", "circle"}, {"items", {refused}}}));
  EXPECT_EQ(done["items"][1]["items"], Json::array({refused}));
  const size_t before = commands().size();
  // Goes round the menu to show that the route itself also refuses such a name: the number of
  // calls stays the same, with no refresh either.
  route->mode("--help", "act");
  route->settle();
  EXPECT_EQ(commands().size(), before);
}

TEST(Abbreviated, OnlyTheHomeFolderAndWhatIsInItGetATilde) {
  // Copied into a string because the setenv calls below may invalidate what getenv returned; the
  // variable belongs to the whole process and is put back at the end.
  std::string saved = std::getenv("HOME");
  ::setenv("HOME", "/home/ada/", 1);
  // The slash at the end of HOME is ignored. The match must also end at a folder's end, so
  // "/home/adam" is not taken for something in "/home/ada".
  EXPECT_EQ(abbreviated("/home/ada"), "~");
  EXPECT_EQ(abbreviated("/home/ada/Projects/x"), "~/Projects/x");
  EXPECT_EQ(abbreviated("/home/adam/x"), "/home/adam/x");
  EXPECT_EQ(abbreviated("/srv/home/ada"), "/srv/home/ada");
  ::setenv("HOME", "/", 1);
  // With the root as home, paths are left as they are; otherwise each absolute path would begin
  // with a tilde.
  EXPECT_EQ(abbreviated("/srv"), "/srv");
  ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace qc
