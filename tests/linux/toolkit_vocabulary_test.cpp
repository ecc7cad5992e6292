// The words toolkits use for states and actions, as the backend takes them: what each toolkit
// names a press, when an object counts as usable, and when it counts as shown.

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include "platform/linux/accessibility/atspi_roles.h"

namespace qc {

namespace {
// Each ATSPI_STATE_ constant is a bit's position, not a mask, so every one is shifted into place:
// ENABLED is 8 and sets bit 8, the value 256. The 1 is made a States before the shift, so the
// shift runs in the set's own width and not in that of an int.
States with(std::initializer_list<int> states) {
  States set = 0;
  for (int state : states) set |= States(1) << state;
  return set;
}

// Names are compared whole and the best one wins wherever it stands in the list. "clickAncestor"
// is not a "click" and "default.activate" is not an "activate", so both lists give -1, while
// {"activate", "click"} gives 1 although the weaker name comes first.
TEST(ToolkitVocabulary, EveryToolkitsPressIsAPressAndTheBestOneIsChosen) {
  struct Case {
    const char* toolkit;
    std::vector<std::string> actions;
    // Index into `actions` of the one to perform, or -1 when none of them is a press, as with an
    // empty list.
    int press;
  } cases[] = {
      {"GTK 3 button", {"click"}, 0},
      {"GTK 4 button", {"click"}, 0},
      {"Qt 5 button", {"SetFocus", "Press"}, 1},
      {"Qt 5 check box", {"Toggle", "SetFocus"}, 0},
      {"Firefox check box", {"check"}, 0},
      {"Firefox checked box", {"uncheck"}, 0},
      {"Firefox link", {"jump"}, 0},
      {"Firefox combo box", {"open"}, 0},
      {"Firefox tab", {"switch"}, 0},
      {"Firefox button", {"press"}, 0},
      {"GTK 3 expander", {"activate"}, 0},
      {"a click beats an activate", {"activate", "click"}, 1},
      {"LibreOffice tool bar button", {"press"}, 0},
      {"LibreOffice menu item", {"click"}, 0},
      {"LibreOffice disabled menu item", {}, -1},
      {"Firefox label", {"clickAncestor"}, -1},
      {"GTK 4 label", {"clipboard.copy", "link.open", "menu.popup"}, -1},
      {"GTK 4 window", {"win.close", "default.activate"}, -1},
      {"none", {}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(pressAction(c.actions), c.press) << c.toolkit;
}

// Either of the two states is enough, because some toolkits leave out one or the other. The last
// row has neither: being focusable, showing and visible does not make an object enabled.
TEST(ToolkitVocabulary, EnabledIsEnabledOrSensitive) {
  struct Case {
    const char* seen;
    States states;
    bool enabled;
  } cases[] = {
      {"GTK 3, Qt, Firefox, LibreOffice's buttons",
       with({ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE, ATSPI_STATE_SHOWING}), true},
      {"GTK 4 (never ENABLED)", with({ATSPI_STATE_SENSITIVE, ATSPI_STATE_FOCUSABLE, ATSPI_STATE_VISIBLE}), true},
      {"LibreOffice's sheet and cells (never SENSITIVE)",
       with({ATSPI_STATE_ENABLED, ATSPI_STATE_EDITABLE, ATSPI_STATE_FOCUSABLE, ATSPI_STATE_SHOWING}), true},
      {"a disabled button of any of them", with({ATSPI_STATE_FOCUSABLE, ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE}),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(isEnabled(c.states), c.enabled) << c.seen;
}

// SHOWING settles the first row; the others lack it and depend on VISIBLE together with where the
// object is placed. The two GTK 4 rows have the same placement and differ only in their states:
// with VISIBLE the button is shown, with SENSITIVE alone it is not.
TEST(ToolkitVocabulary, WhatIsNotShownAtAllIsToldFromWhatIsScrolledOut) {
  const States showing = with({ATSPI_STATE_VISIBLE, ATSPI_STATE_SHOWING});
  const States visible = with({ATSPI_STATE_VISIBLE});
  struct Case {
    const char* seen;
    States states;
    // With the last flag true the role decides for a visible object: under DOCUMENT_WEB or SECTION
    // it still counts as shown, under TABLE, MENU or LIST it does not.
    Placed placed;
    bool shown;
  } cases[] = {
      {"a GTK 3 button on the screen", showing, {ATSPI_ROLE_PANEL, false, false}, true},
      {"a GTK 3 notebook's other page", visible, {ATSPI_ROLE_PAGE_TAB_LIST, false, false}, false},
      {"a GTK 4 button (SHOWING on windows only)", visible, {ATSPI_ROLE_PANEL, true, false}, true},
      {"a hidden GTK 4 widget", with({ATSPI_STATE_SENSITIVE}), {ATSPI_ROLE_PANEL, true, false}, false},
      {"a heading scrolled out of the page in front", visible, {ATSPI_ROLE_DOCUMENT_WEB, false, true}, true},
      {"a section scrolled out of the page in front", visible, {ATSPI_ROLE_SECTION, false, true}, true},
      {"a row of a page's table scrolled out", visible, {ATSPI_ROLE_TABLE, false, true}, false},
      {"a closed select's item", visible, {ATSPI_ROLE_MENU, false, true}, false},
      {"a list item scrolled out", visible, {ATSPI_ROLE_LIST, false, true}, false},
      {"a background tab's page", visible, {ATSPI_ROLE_SCROLL_PANE, false, false}, false},
      {"a hidden Qt 5 widget", with({ATSPI_STATE_ENABLED}), {ATSPI_ROLE_FILLER, false, false}, false},
      {"an invisible part of the page in front", 0, {ATSPI_ROLE_SECTION, false, true}, false},
  };
  // The label goes into the failure message, and EXPECT lets the remaining rows run after one has
  // failed.
  for (const auto& c : cases) EXPECT_EQ(shownAtAll(c.states, c.placed), c.shown) << c.seen;
}
}  // namespace

}  // namespace qc
