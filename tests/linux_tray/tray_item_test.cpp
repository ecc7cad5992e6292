// The tray item and its menu on a private session bus, read and clicked as a panel would.

#include <gtest/gtest.h>

#include <atomic>

#include "menu/icon.h"
#include "menu/menu.h"
#include "platform/linux/tray/tray_item.h"
#include "tests/linux_tray/bus.h"
#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

namespace {
// The menu's interface is called at /MenuBar and the item's at /StatusNotifierItem, both on the
// one bus name the item owns.
constexpr const char* MENU = "com.canonical.dbusmenu";
constexpr const char* ITEM = "org.kde.StatusNotifierItem";

// The tray item is made, changed and destroyed on the loop's thread through loop.call, while the
// test thread reads and clicks it over a second connection. Every check therefore goes through
// real D-Bus messages rather than into the object. loop.call hands back what its function returns,
// so the helpers with nothing to give return 0.
class TrayItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = bus.connect();
    item = loop.call([&] {
      service = bus.connect();
      return std::make_unique<TrayItem>(service.get(), "helper");
    });
    name = item->busName();
    // The bus is asked until it reports an owner for the name. Without this wait the first call of
    // a test could reach a name nobody owns yet.
    ASSERT_TRUE(eventually([&] {
      auto owner = callBus(client.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name.c_str()));
      gboolean has = FALSE;
      g_variant_get(owner.get(), "(b)", &has);
      return has == TRUE;
    }));
  }
  void TearDown() override {
    // The item goes before the connection, because it was given only a raw pointer to it, and both
    // go on the thread they were made on.
    loop.call([&] {
      item.reset();
      service.reset();
      return 0;
    });
  }
  void menu(std::function<std::vector<MenuItem>()> build) {
    loop.call([&] {
      item->menu(std::move(build));
      return 0;
    });
  }
  void show(const StatusLook& look) {
    loop.call([&] {
      item->show(look);
      return 0;
    });
  }
  std::string layout() {
    // Parent 0 is the root, depth -1 asks for all levels below it, and the empty list of names
    // asks for every property. The reply is (revision, root), so child 1 is the tree.
    auto reply = callBus(client.get(), name, "/MenuBar", MENU, "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    VariantPtr root(g_variant_get_child_value(reply.get(), 1));
    return describe(root.get());
  }
  // Tells the menu it is about to open, as a panel does, and gives the layout's revision
  // afterwards. The revision comes from a GetLayout of depth 0, which leaves out the children;
  // AboutToShow's own answer is not looked at.
  uint32_t aboutToShow() {
    auto reply = callBus(client.get(), name, "/MenuBar", MENU, "AboutToShow", g_variant_new("(i)", 0));
    auto again = callBus(client.get(), name, "/MenuBar", MENU, "GetLayout",
                         g_variant_new("(ii@as)", 0, 0, g_variant_new_strv(nullptr, 0)));
    guint32 revision = 0;
    g_variant_get_child(again.get(), 0, "u", &revision);
    return revision;
  }
  void click(int32_t id) {
    // The arguments are the item's id, the kind of event, its data and a timestamp. A refused
    // click comes back as a std::runtime_error from callBus.
    callBus(client.get(), name, "/MenuBar", MENU, "Event",
            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  }
  // Each pixmap's size and the alpha and red of its first fully painted pixel.
  std::vector<std::tuple<int, int, int>> icon() {
    std::vector<std::tuple<int, int, int>> out;
    for (const auto& [width, argb] : iconPixmaps(client.get(), name, "/StatusNotifierItem")) {
      // The square's right half is solid.
      const size_t at = (static_cast<size_t>(width / 2) * width + width * 3 / 4) * 4;
      // Pixels are four bytes in the order alpha, red, green, blue. For width 18 the pixel is row
      // 9, column 13, so its alpha is at (9 * 18 + 13) * 4 = 700 and its red at 701.
      out.emplace_back(width, static_cast<uint8_t>(argb[at]), static_cast<uint8_t>(argb[at + 1]));
    }
    return out;
  }
  std::string property(const char* which) {
    auto value = getProperty(client.get(), name, "/StatusNotifierItem", ITEM, which);
    // Menu is an object path and Title a string; both are read the same way.
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH))
      return g_variant_get_string(value.get(), nullptr);
    // The tooltip: (icon name, pixmaps, title, text).
    const gchar *title = nullptr, *more = nullptr;
    // The two nulls skip the icon name and the pixmaps. The &s strings point into the value, so
    // they are copied into the result while it is still held.
    g_variant_get(value.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &more);
    return std::string(title) + "|" + more;
  }

  // Members are destroyed in reverse order, so the bus outlasts the loop and the connections.
  PrivateBus bus;
  LoopThread loop;
  GObjectPtr<GDBusConnection> client, service;
  std::unique_ptr<TrayItem> item;
  std::string name;
};

TEST_F(TrayItemTest, TheMenuModelIsTheLayoutAndClicksRunActions) {
  // Atomic, since the menu's callbacks can run on the loop's thread while the test thread reads
  // the counts and changes the number of agents.
  std::atomic<int> builds{0}, paused{0}, quit{0}, agents{0};
  menu([&] {
    ++builds;
    // An item made without an action and without a submenu is shown disabled, though its enabled
    // flag is untouched, as the agents line shows.
    auto item = [](std::string title, std::function<void()> action = nullptr) {
      MenuItem made;
      made.title = std::move(title);
      made.action = std::move(action);
      return made;
    };
    std::vector<MenuItem> items;
    items.push_back(item("Agents"));
    items.back().enabled = false;
    items.back().header = true;
    items.push_back(item(agents ? std::to_string(agents) + " agents are connected" : "No agent is connected"));
    items.push_back(item("Pause", [&] { ++paused; }));
    MenuItem modes = item("Mode");
    // A single underscore in a dbusmenu label marks an access key, so the layout must carry it
    // doubled: Ask__first.
    modes.items.push_back(item("Ask_first", [] {}));
    modes.items.back().state = true;
    modes.items.push_back(item("Never", [] {}));
    modes.items.back().state = false;
    items.push_back(std::move(modes));
    items.push_back(MenuItem{});
    items.back().separator = true;
    items.push_back(item("Quit Helper", [&] { ++quit; }));
    items.back().symbol = "power";
    return items;
  });
  // Ids are given depth first from 1, with 0 for the root. The submenu's items take 5 and 6 before
  // the separator takes 7.
  EXPECT_EQ(layout(),
            "0 submenu [1 'Agents' disabled, 2 'No agent is connected' disabled, 3 'Pause', "
            "4 'Mode' submenu [5 'Ask__first' checked, 6 'Never' unchecked], 7 separator, 8 'Quit Helper']");
  EXPECT_EQ(builds, 1);
  // A symbol is shown as the icon of the theme that stands for it; an item without one has none.
  auto icon = callBus(client.get(), name, "/MenuBar", MENU, "GetProperty", g_variant_new("(is)", 8, "icon-name"));
  GVariant* raw = nullptr;
  // Unpacking a "v" gives a new reference, which VariantPtr then owns.
  g_variant_get(icon.get(), "(v)", &raw);
  VariantPtr value(raw);
  EXPECT_STREQ(g_variant_get_string(value.get(), nullptr), "application-exit");
  EXPECT_THROW(callBus(client.get(), name, "/MenuBar", MENU, "GetProperty", g_variant_new("(is)", 3, "icon-name")),
               std::runtime_error);

  // Each opening builds the menu again; only a menu that differs has a new revision. A changed line
  // is a new item with an id never given before; the others keep theirs.
  const auto first = aboutToShow();
  EXPECT_EQ(aboutToShow(), first);
  agents = 2;
  EXPECT_GT(aboutToShow(), first);
  // One build for the first layout and one for each of the three openings; the GetLayout calls
  // after them add none.
  EXPECT_EQ(builds, 4);
  // Ids 1 to 8 are used up, so the changed line becomes 9 while its neighbours keep 1 and 3.
  EXPECT_NE(layout().find("1 'Agents' disabled, 9 '2 agents are connected' disabled, 3 'Pause'"), std::string::npos)
      << layout();

  click(3);
  click(8);
  // The actions may run after the Event calls have returned, so the counts are waited for.
  EXPECT_TRUE(eventually([&] { return paused == 1 && quit == 1; }));
  // Information lines, headers, submenus' own items and unknown ids cannot be chosen.
  for (int32_t id : {1, 2, 4, 7, 99}) EXPECT_THROW(click(id), std::runtime_error) << id;
  EXPECT_EQ(paused, 1);
}

TEST_F(TrayItemTest, TheIconAndItsTextsFollowPauseAndCapture) {
  // The same drawn icon serves all four looks, so the differences in pixels come only from the two
  // flags, paused and then capturing.
  auto drawn = StatusIcon{"", drawnIcon()};
  show(statusLook("Helper", false, false, drawn));
  EXPECT_EQ(icon(), (std::vector<std::tuple<int, int, int>>{{18, 255, 0x9a}, {36, 255, 0x9a}}));
  EXPECT_EQ(property("Title"), "Helper");
  EXPECT_EQ(property("ToolTip"), "Helper|");

  show(statusLook("Helper", false, true, drawn));
  // Capturing changes the red from 0x9a to 0xe0 and leaves the alpha at 255.
  EXPECT_EQ(icon(), (std::vector<std::tuple<int, int, int>>{{18, 255, 0xe0}, {36, 255, 0xe0}}));
  EXPECT_EQ(property("Title"), "Helper, capturing a window");
  EXPECT_EQ(property("ToolTip"), "Helper is capturing a window|Helper, capturing a window");

  // Paused and capturing: dimmed and red at once.
  show(statusLook("Helper", true, true, drawn));
  // Pausing lowers the alpha to 102, which is 40% of 255, and leaves the red of capturing alone.
  EXPECT_EQ(icon(), (std::vector<std::tuple<int, int, int>>{{18, 102, 0xe0}, {36, 102, 0xe0}}));
  // With both flags set, the title names the pause and not the capture.
  EXPECT_EQ(property("Title"), "Helper, paused");

  show(statusLook("Helper", true, false, drawn));
  EXPECT_EQ(icon(), (std::vector<std::tuple<int, int, int>>{{18, 102, 0x9a}, {36, 102, 0x9a}}));
  EXPECT_EQ(property("ToolTip"), "Helper|Helper, paused");
  EXPECT_EQ(property("Menu"), "/MenuBar");
}
}  // namespace

}  // namespace qc
