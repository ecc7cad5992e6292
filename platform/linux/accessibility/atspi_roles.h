#pragma once
// AT-SPI roles and states in the accessibility port's words: which AX role and subrole an object
// is presented with, and the groups of roles the backend treats alike.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qc {

// The state set of an object: bit n is AtspiStateType n (two 32-bit words on the bus).
using States = uint64_t;

inline bool has(States states, int state) { return (states >> state) & 1; }

struct Presented {
  std::string_view role;     // e.g. "AXButton"
  std::string_view subrole;  // e.g. "AXToggle"; empty when none
};

// `parentRole` matters only for menus: a menu directly in a menu bar is a menu-bar item.
Presented present(uint32_t role, States states, uint32_t parentRole);

// Roles whose objects are windows of an application.
bool isWindowRole(uint32_t role);
// Window roles of a window that asks the person something: dialogs, alerts, file choosers.
bool isDialogRole(uint32_t role);
// Roles whose text is their value (entries, text areas, password fields).
bool isTextRole(uint32_t role);
// Roles whose value is a number (sliders, spin buttons, progress and level bars, scroll bars).
bool isValueRole(uint32_t role);
// Roles whose value is a check state (0, 1 or 2 for mixed).
bool isCheckRole(uint32_t role);
// Roles presented as pure layout, which a reader passes through when they have no name.
bool isLayoutRole(uint32_t role);
// Roles presented as window furniture (scroll bars, separators), which a reader never enters.
bool isFurnitureRole(uint32_t role);
// Roles whose objects are named by their text rather than titled.
bool isStaticTextRole(uint32_t role);
// Menus and their items, whose content is only read by name.
bool isMenuRole(uint32_t role);

// Roles whose children are rows, cells or items of a collection (tables, lists, trees, menus).
bool isCollectionRole(uint32_t role);

// Where an object is, for telling whether it is shown (see shownAtAll).
struct Placed {
  uint32_t parentRole = 0;
  // The toolkit says SHOWING of its windows only, never below them (GTK 4).
  bool showingOnWindowsOnly = false;
  // It is part of a web page that shows (the page of the tab in front).
  bool inShownPage = false;
};
// Whether an object is shown at all, and so read. SHOWING off means not shown (a background tab's
// page, a closed menu's items, a notebook's other pages) with two exceptions: below the windows of
// a toolkit that sets SHOWING on windows only, VISIBLE stands for it; and part of a page that shows
// is only scrolled out of view (locate brings it back), unless it is a row, cell or item of a
// collection, of which only those in view are read (a page's long table would fill a read).
bool shownAtAll(States states, const Placed& placed);

// Whether the toolkit says the object can be used: ENABLED, or SENSITIVE from a toolkit that
// never sets ENABLED (GTK 4).
bool isEnabled(States states);
// The action that presses an object: the first of its actions whose name means a press on some
// toolkit (click, press, activate, toggle, check, uncheck, jump, open, in any letter case);
// -1 when none does.
int pressAction(const std::vector<std::string>& actions);

}  // namespace qc
