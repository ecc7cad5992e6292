/*
 * Translates AT-SPI roles, states and action names into the AX vocabulary and into yes-or-no
 * questions about an object. The switch in present() is the central table, and isLayoutRole asks
 * it directly. Several other role tests list AT-SPI roles by hand that match groups of its cases,
 * so a role added to the table may have to be added to them as well. shownAtAll builds on
 * isCollectionRole, which in turn falls back on isMenuRole. The functions depend on their
 * arguments alone and keep no state.
 */
#include "platform/linux/accessibility/atspi_roles.h"

#include <atspi/atspi-constants.h>

#include <cctype>

namespace qc {

// Gives a role and a subrole, the latter empty where the role says enough. `states` matters only
// for texts and combo boxes, and `parentRole` only for menus; for other roles a caller may pass 0
// for both without changing the result.
Presented present(uint32_t role, States states, uint32_t parentRole) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
      return {"AXButton", ""};
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
      return {"AXMenuButton", ""};
    case ATSPI_ROLE_TOGGLE_BUTTON:
      return {"AXCheckBox", "AXToggle"};
    case ATSPI_ROLE_CHECK_BOX:
      return {"AXCheckBox", ""};
    case ATSPI_ROLE_RADIO_BUTTON:
      return {"AXRadioButton", ""};
    case ATSPI_ROLE_PAGE_TAB:
      return {"AXRadioButton", "AXTabButton"};
    case ATSPI_ROLE_PAGE_TAB_LIST:
      return {"AXTabGroup", ""};
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_EDITBAR:
      return {"AXTextField", ""};
    case ATSPI_ROLE_TEXT:
      // A text is a field unless it says it holds several lines.
      if (has(states, ATSPI_STATE_MULTI_LINE) && !has(states, ATSPI_STATE_SINGLE_LINE)) return {"AXTextArea", ""};
      // Reached as well when neither line state is set, or when both are: SINGLE_LINE outweighs
      // MULTI_LINE.
      return {"AXTextField", ""};
    case ATSPI_ROLE_TERMINAL:
      return {"AXTextArea", ""};
    case ATSPI_ROLE_PASSWORD_TEXT:
      return {"AXTextField", "AXSecureTextField"};
    case ATSPI_ROLE_COMBO_BOX:
      if (has(states, ATSPI_STATE_EDITABLE)) return {"AXComboBox", ""};
      return {"AXPopUpButton", ""};
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
      return {"AXStaticText", ""};
    case ATSPI_ROLE_HEADING:
      return {"AXHeading", ""};
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
      return {"AXImage", ""};
    case ATSPI_ROLE_LINK:
      return {"AXLink", ""};
    case ATSPI_ROLE_MENU_BAR:
      return {"AXMenuBar", ""};
    case ATSPI_ROLE_MENU:
      // A menu in a menu bar is a title there; elsewhere it is the item that opens a submenu.
      if (parentRole == ATSPI_ROLE_MENU_BAR) return {"AXMenuBarItem", ""};
      return {"AXMenuItem", ""};
    case ATSPI_ROLE_POPUP_MENU:
      return {"AXMenu", ""};
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return {"AXMenuItem", ""};
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
      return {"AXList", ""};
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_TREE_ITEM:
      return {"AXRow", ""};
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
      return {"AXCell", ""};
    case ATSPI_ROLE_TABLE:
      return {"AXTable", ""};
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE:
      return {"AXOutline", ""};
    case ATSPI_ROLE_SCROLL_PANE:
      return {"AXScrollArea", ""};
    case ATSPI_ROLE_SCROLL_BAR:
      return {"AXScrollBar", ""};
    case ATSPI_ROLE_SPLIT_PANE:
      return {"AXSplitGroup", ""};
    case ATSPI_ROLE_SEPARATOR:
      return {"AXSplitter", ""};
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_FORM:
      return {"AXGroup", ""};
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
      return {"AXWindow", ""};
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
      return {"AXWindow", "AXDialog"};
    case ATSPI_ROLE_SLIDER:
      return {"AXSlider", ""};
    case ATSPI_ROLE_SPIN_BUTTON:
      return {"AXIncrementor", ""};
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_LEVEL_BAR:
      return {"AXProgressIndicator", ""};
    case ATSPI_ROLE_TOOL_BAR:
      return {"AXToolbar", ""};
    case ATSPI_ROLE_DOCUMENT_WEB:
      return {"AXWebArea", ""};
    case ATSPI_ROLE_APPLICATION:
      return {"AXApplication", ""};
    default:
      // Roles without a case end here, and isLayoutRole then counts them as layout. Giving such a
      // role its own case can therefore also change that answer.
      return {"AXUnknown", ""};
  }
}

// The same five roles that present() shows as AXWindow; the two lists have to stay in step.
bool isWindowRole(uint32_t role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
         role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

// The subset of isWindowRole that present() marks with the AXDialog subrole.
bool isDialogRole(uint32_t role) {
  return role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

// Covers the roles present() shows as AXTextField or AXTextArea, whatever their states. Labels and
// static texts are left to isStaticTextRole.
bool isTextRole(uint32_t role) {
  return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT ||
         role == ATSPI_ROLE_EDITBAR || role == ATSPI_ROLE_TERMINAL;
}

bool isValueRole(uint32_t role) {
  return role == ATSPI_ROLE_SLIDER || role == ATSPI_ROLE_SPIN_BUTTON || role == ATSPI_ROLE_PROGRESS_BAR ||
         role == ATSPI_ROLE_LEVEL_BAR || role == ATSPI_ROLE_SCROLL_BAR;
}

// Page tabs count here because present() shows them as radio buttons. Check and radio menu items
// do not; they belong to isMenuRole.
bool isCheckRole(uint32_t role) {
  return role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_RADIO_BUTTON ||
         role == ATSPI_ROLE_PAGE_TAB;
}

bool isLayoutRole(uint32_t role) {
  // Zeros can stand in for the states and the parent role because they only sway texts, combo
  // boxes and menus, and none of the results for those is in the list below. A panel gives AXGroup
  // and so true; a menu gives AXMenuItem here instead of a possible AXMenuBarItem, and false
  // either way.
  auto presented = present(role, 0, 0).role;
  return presented == "AXGroup" || presented == "AXUnknown" || presented == "AXScrollArea" ||
         presented == "AXSplitGroup" || presented == "AXMenu";
}

// A scroll bar is also a value role, so a caller that uses both tests gets yes from each.
bool isFurnitureRole(uint32_t role) { return role == ATSPI_ROLE_SCROLL_BAR || role == ATSPI_ROLE_SEPARATOR; }

bool isStaticTextRole(uint32_t role) { return role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_STATIC; }

// The menu bar itself is not included, only menus and the items in them.
bool isMenuRole(uint32_t role) {
  return role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM ||
         role == ATSPI_ROLE_RADIO_MENU_ITEM || role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_TEAROFF_MENU_ITEM;
}

// Concerns containers whose children shownAtAll holds to a stricter rule. A table row counts,
// being the parent of its cells, while list items and tree items do not.
bool isCollectionRole(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_TREE_TABLE:
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
    case ATSPI_ROLE_COMBO_BOX:
      return true;
    default:
      return isMenuRole(role);
  }
}

// SHOWING settles it at once, and without it VISIBLE is the least required. An object that is only
// VISIBLE then passes if showingOnWindowsOnly is set, whatever its parent, or if it is in a shown
// page and its parent is no collection. With inShownPage alone set, a child of a panel is shown
// but a child of a list is not.
bool shownAtAll(States states, const Placed& placed) {
  if (has(states, ATSPI_STATE_SHOWING)) return true;
  if (!has(states, ATSPI_STATE_VISIBLE)) return false;
  if (placed.showingOnWindowsOnly) return true;
  return placed.inShownPage && !isCollectionRole(placed.parentRole);
}

// Either state is enough; an object counts as disabled only when it has neither.
bool isEnabled(States states) { return has(states, ATSPI_STATE_ENABLED) || has(states, ATSPI_STATE_SENSITIVE); }

// Returns the position in `actions` of the action to use for a press, or -1 when none fits or the
// list is empty.
int pressAction(const std::vector<std::string>& actions) {
  // In order of preference: an object offering "click" and "activate" is pressed by its click.
  // GTK 3 and 4, LibreOffice's menu items and Chromium say click; Qt says Press or Toggle;
  // LibreOffice's tool bar buttons and combo boxes say press; Firefox says press, check, uncheck,
  // jump (links), open (combo boxes) or activate.
  static constexpr std::string_view PRESSES[] = {"click",   "press", "activate", "toggle", "check",
                                                 "uncheck", "jump",  "open",     "switch"};
  // Compares whole names, lowering only the first argument, so the entries of PRESSES must stay in
  // lower case. "Click" matches "click", but "clicked" does not. The cast is needed because
  // tolower is undefined for negative char values.
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
  };
  // The preferences form the outer loop, so their order outweighs the object's own: {"activate",
  // "Click"} gives 1. Among equal names the first position wins.
  for (std::string_view wanted : PRESSES)
    for (size_t i = 0; i < actions.size(); ++i)
      if (same(actions[i], wanted)) return static_cast<int>(i);
  return -1;
}

}  // namespace qc
