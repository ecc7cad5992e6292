// The parts of the KWin and wlroots backends that need no compositor: keyboard maps both ways,
// sway's window tree, KWin's window report and the script that makes it.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include "base/failure.h"
#include "platform/linux/kwin/kwin_windows.h"
#include "platform/linux/wayland/keymaps.h"
#include "platform/linux/wlroots/sway_ipc.h"
#include "base/json_value.h"

namespace qc {

namespace {
void expectPlace(const Rect& got, const Rect& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
}

// The keymap text of an RMLVO layout, as a compositor hands it to clients.
std::string layoutMap(const char* layout) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  xkb_rule_names names{"evdev", "pc105", layout, "", ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  std::string text;
  if (keymap) {
    char* raw = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    text = raw;
    free(raw);
    xkb_keymap_unref(keymap);
  }
  xkb_context_unref(context);
  return text;
}
}  // namespace

TEST(Keymaps, AMapOfOurOwnTypesEveryKeysymWithoutModifiers) {
  // Letters of both cases, a digit's shifted sign, Latin-1, a euro sign, a CJK ideograph, a keysym
  // of no character (Return) and one placed twice.
  const std::vector<uint32_t> keysyms = {'T', 't', '!', 0xe9, 0xdf, 0x20ac, 0x1006f22, 0xff0d, 't'};
  KeyFinder finder(keymapOf(keysyms), "");
  for (size_t i = 0; i < keysyms.size(); ++i) {
    std::optional<KeyStroke> stroke = finder.find(keysyms[i]);
    ASSERT_TRUE(stroke) << std::hex << keysyms[i];
    EXPECT_EQ(stroke->key, keyOfPlaced(std::find(keysyms.begin(), keysyms.end(), keysyms[i]) - keysyms.begin()));
    EXPECT_FALSE(stroke->shift || stroke->altGr) << std::hex << keysyms[i];
  }
  // The modifier keys sit where the input code presses them.
  for (auto [keysym, key] :
       {std::pair{0xffe1u, EVDEV_SHIFT}, {0xffe3u, EVDEV_CONTROL}, {0xffe9u, EVDEV_ALT}, {0xffebu, EVDEV_SUPER}}) {
    ASSERT_TRUE(finder.find(keysym)) << std::hex << keysym;
    EXPECT_EQ(finder.find(keysym)->key, key);
  }
  EXPECT_THROW(keymapOf(std::vector<uint32_t>(PLACEABLE + 1, 'a')), Failure);
}

// A virtual keyboard's modifier state is sent as a mask: the mask of each modifier key must be the
// one that key sets in the map, or Control+A reaches the application as a plain A.
TEST(Keymaps, EachModifierKeysMaskIsTheOneItsKeySetsInTheMap) {
  std::string text = keymapOf({'a'});
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(context, text.data(), text.size(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  ASSERT_TRUE(keymap);
  for (uint32_t key : {EVDEV_SHIFT, EVDEV_CONTROL, EVDEV_ALT, EVDEV_SUPER}) {
    xkb_state* state = xkb_state_new(keymap);
    xkb_state_update_key(state, key + 8, XKB_KEY_DOWN);
    EXPECT_EQ(modifierMask(key), xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED)) << key;
    xkb_state_unref(state);
  }
  EXPECT_EQ(modifierMask(keyOfPlaced(0)), 0u);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
}

TEST(Keymaps, TheSessionsMapGivesKeysWithTheirModifiers) {
  struct Case {
    const char* layout;
    uint32_t keysym;
    std::optional<KeyStroke> stroke;
  };
  // Evdev numbers: 30 A, 2 the digit 1, 57 space, 16 Q (@ with AltGr in German), 12 the key of ß.
  const Case cases[] = {
      {"us", 'a', KeyStroke{30, false, false}},
      {"us", 'A', KeyStroke{30, true, false}},
      {"us", '!', KeyStroke{2, true, false}},
      {"us", ' ', KeyStroke{57, false, false}},
      {"us", 0xe9, std::nullopt},
      {"de", 0x40, KeyStroke{16, false, true}},
      {"de", 0xdf, KeyStroke{12, false, false}},
      {"us", 0x1006f22, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string map = layoutMap(c.layout);
    ASSERT_FALSE(map.empty()) << c.layout;
    KeyFinder finder(map, "");
    std::optional<KeyStroke> got = finder.find(c.keysym);
    ASSERT_EQ(got.has_value(), c.stroke.has_value()) << c.layout << " " << std::hex << c.keysym;
    if (!got) continue;
    EXPECT_EQ(got->key, c.stroke->key) << c.layout << " " << std::hex << c.keysym;
    EXPECT_EQ(got->shift, c.stroke->shift) << c.layout << " " << std::hex << c.keysym;
    EXPECT_EQ(got->altGr, c.stroke->altGr) << c.layout << " " << std::hex << c.keysym;
  }
  EXPECT_NE(KeyFinder(layoutMap("de"), "").altGrKey(), 0u);
  EXPECT_THROW(KeyFinder("xkb_keymap {", "the event could not be made: "), Failure);
}

TEST(SwayTree, WindowsWithTheirSurfacesOnTheScreen) {
  // Trimmed from sway 1.7's get_tree: a tiled native window, a floating Xwayland one, and an empty
  // workspace's placeholder (no pid).
  auto tree = nlohmann::json::parse(R"({
    "id": 1, "type": "root", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
    "nodes": [{"id": 3, "type": "output", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
      "nodes": [{"id": 4, "type": "workspace", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
        "nodes": [{"id": 5, "type": "con", "pid": 812, "app_id": "gtk3-widget-factory", "focused": true,
                   "visible": true, "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
                   "window_rect": {"x": 2, "y": 25, "width": 1916, "height": 1053}}],
        "floating_nodes": [{"id": 7, "type": "floating_con", "pid": 900, "app_id": null, "window": 4194307,
                   "window_properties": {"class": "XEyes"}, "visible": false,
                   "rect": {"x": 100, "y": 200, "width": 300, "height": 250},
                   "window_rect": {"x": 1, "y": 1, "width": 298, "height": 248}}]}]}]})");
  std::vector<SwayWindow> windows = swayWindows(tree);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].id, 5);
  EXPECT_EQ(windows[0].pid, 812);
  EXPECT_EQ(windows[0].appId, "gtk3-widget-factory");
  expectPlace(windows[0].surface, Rect{2, 25, 1916, 1053});
  EXPECT_TRUE(windows[0].focused);
  EXPECT_FALSE(windows[0].floating);
  EXPECT_EQ(windows[1].appId, "XEyes");
  expectPlace(windows[1].surface, Rect{101, 201, 298, 248});
  EXPECT_TRUE(windows[1].floating);
  EXPECT_FALSE(windows[1].visible);
  EXPECT_TRUE(swayWindows(nlohmann::json::parse(R"({"nodes": 3, "floating_nodes": [1, "x"]})")).empty());
}

TEST(KwinReport, WindowsOfTheScriptsReportAndValuesThatCannotChangeTheScript) {
  auto report = nlohmann::json::parse(R"([
    {"id": "{9f63fad8-fc1c-4aed-9757-9fef5a146988}", "pid": 22222, "appClass": "gtk3-widget-factory",
     "caption": "Widget Factory", "buffer": [226, 151, 1467, 784], "frame": [252, 174, 1415, 732],
     "active": true, "minimized": false, "normal": true},
    {"pid": 5, "buffer": [0, 0, 1, 1]},
    {"id": "{x}", "pid": 6, "buffer": [0, 0], "normal": false}, 7])");
  std::vector<KwinWindow> windows = kwinWindows(report);
  ASSERT_EQ(windows.size(), 2u);  // one without an id is left out
  EXPECT_EQ(windows[0].pid, 22222);
  expectPlace(windows[0].buffer, Rect{226, 151, 1467, 784});
  expectPlace(windows[0].frame, Rect{252, 174, 1415, 732});
  EXPECT_TRUE(windows[0].active);
  expectPlace(windows[1].buffer, Rect{});  // a malformed place is no place
  EXPECT_FALSE(windows[1].normal);

  std::string hostile = "{x}'; workspace.activeClient = null; var q = '\"";
  std::string script = kwinScript(":1.42", hostile);
  EXPECT_NE(script.find("var want = " + nlohmann::json(hostile).dump() + ";"), std::string::npos);
  EXPECT_NE(script.find("callDBus(\":1.42\""), std::string::npos);
}

}  // namespace qc
