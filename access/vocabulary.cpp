/*
 * Turns an element's raw accessibility attributes into the words of an answer. The role word comes
 * first, because name() and states() take it as an argument and choose which attributes to read by
 * it. The tables are constant and nothing is kept between calls, so each result depends only on
 * what the element's attributes read as.
 */
#include "access/vocabulary.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "access/attributes.h"
#include "base/unicode.h"

namespace qc {

// Consulted only when no subrole has decided the word. A system role without a row here still gets
// a word, made from its own name.
const WordTable ROLES = {
    {"AXButton", "button"},
    {"AXMenuButton", "button"},
    {"AXDisclosureTriangle", "button"},
    {"AXColorWell", "button"},
    {"AXLink", "link"},
    {"AXTextField", "textbox"},
    {"AXTextArea", "textbox"},
    {"AXDateField", "textbox"},
    {"AXComboBox", "combobox"},
    {"AXPopUpButton", "combobox"},
    {"AXCheckBox", "checkbox"},
    {"AXRadioButton", "radio"},
    {"AXSlider", "slider"},
    {"AXIncrementor", "spinbutton"},
    {"AXMenuItem", "menuitem"},
    {"AXMenuBarItem", "menuitem"},
    {"AXRadioGroup", "radiogroup"},
    {"AXStaticText", "text"},
    {"AXHeading", "heading"},
    {"AXImage", "image"},
    {"AXRow", "row"},
    {"AXCell", "cell"},
    {"AXWindow", "window"},
    {"AXSheet", "dialog"},
    {"AXDialog", "dialog"},
    {"AXTabGroup", "tablist"},
    {"AXList", "list"},
    {"AXOutline", "tree"},
    {"AXTable", "table"},
    {"AXToolbar", "toolbar"},
    {"AXWebArea", "page"},
    {"AXMenu", "menu"},
    {"AXMenuBar", "menubar"},
    {"AXProgressIndicator", "progressbar"},
};

// AXMenu is here and in ROLES too: it has the word "menu" and still counts as layout.
const WordSet LAYOUT = {"AXMenu",       "AXGroup",   "AXScrollArea", "AXSplitGroup",    "AXLayoutArea",
                        "AXLayoutItem", "AXUnknown", "AXColumn",     "AXGenericElement"};

const WordSet FURNITURE = {"AXScrollBar", "AXSplitter", "AXGrowArea", "AXValueIndicator", "AXHandle", "AXRuler"};

// Holds role words, not system roles, so "searchbox", "switch" and "tab", which role() takes from
// subroles, need entries of their own.
const WordSet WORKED = {"button", "link",  "textbox", "searchbox", "combobox",   "checkbox",
                        "switch", "radio", "tab",     "slider",    "spinbutton", "menuitem"};

const WordSet TYPED = {"textbox", "searchbox", "combobox"};

const WordTable WINDOW_BUTTONS = {
    {"AXCloseButton", "Close"},     {"AXMinimizeButton", "Minimize"},
    {"AXZoomButton", "Zoom"},       {"AXFullScreenButton", "Full screen"},
    {"AXToolbarButton", "Toolbar"},
};

bool isRowWord(std::string_view word) {
  return word == "row" || word == "treeitem" || word == "option" || word == "cell";
}

bool isToggleWord(std::string_view word) {
  return word == "checkbox" || word == "switch" || word == "radio" || word == "tab";
}

Role role(const Element& element) {
  // An unreadable role becomes "AXUnknown", which LAYOUT contains, and its word ends up as
  // "unknown".
  Role found{text(element, "AXRole").value_or("AXUnknown"), {}};
  std::string subrole = text(element, "AXSubrole").value_or("");
  // The subrole wins over the system role: an AXRadioButton with subrole AXTabButton is a "tab",
  // not a "radio".
  if (subrole == "AXSearchField") {
    found.said = "searchbox";
  } else if (subrole == "AXSwitch" || subrole == "AXToggle") {
    found.said = "switch";
  } else if (subrole == "AXTabButton") {
    found.said = "tab";
  } else if (subrole == "AXSecureTextField") {
    found.said = "textbox";
  } else if (auto word = ROLES.find(found.system); word != ROLES.end()) {
    found.said = word->second;
  } else {
    // The word is the system role without its prefix, in lower case: "AXScrollArea" gives
    // "scrollarea".
    std::string_view system = found.system;
    if (system.substr(0, 2) == "AX") system.remove_prefix(2);
    found.said.assign(system);
    std::transform(found.said.begin(), found.said.end(), found.said.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  }
  return found;
}

namespace {
// The text of the element that labels this one: its AXValue, or its AXTitle only when it has no
// AXValue at all.
std::string titleElementText(const Element& element) {
  auto value = attribute(element, "AXTitleUIElement");
  if (!value) return {};
  auto* title = std::get_if<Element>(&*value);
  if (!title || !*title) return {};
  if (auto own = attribute(*title, "AXValue")) return textOf(*own).value_or("");
  return text(*title, "AXTitle").value_or("");
}

std::string wholeName(const Element& element, std::string_view word) {
  if (word == "text") {
    // Even an empty AXValue is the answer here; AXTitle is tried only when AXValue gives no text.
    if (auto value = text(element, "AXValue")) return std::move(*value);
    return text(element, "AXTitle").value_or("");
  }
  // From here on an empty string counts as missing, so an empty AXTitle does not hide a
  // description, label or placeholder.
  for (const char* attribute : {"AXTitle", "AXDescription"})
    if (auto found = text(element, attribute); found && !found->empty()) return std::move(*found);
  if (std::string labelled = titleElementText(element); !labelled.empty()) return labelled;
  if (auto found = text(element, "AXPlaceholderValue"); found && !found->empty()) return std::move(*found);
  // Last resort for title-bar buttons: a nameless element with subrole AXCloseButton is called
  // "Close".
  if (auto subrole = text(element, "AXSubrole"))
    if (auto button = WINDOW_BUTTONS.find(*subrole); button != WINDOW_BUTTONS.end()) return button->second;
  return {};
}
}  // namespace

std::string name(const Element& element, std::string_view word) {
  return firstCharacters(wholeName(element, word), TEXT_CHARACTERS);
}

std::vector<std::string> states(const Element& element, std::string_view word) {
  std::vector<std::string> said;
  bool actedOn = WORKED.count(word) > 0 || isRowWord(word);
  // An unreadable flag equals neither true nor false, so it adds no word.
  if (actedOn && flag(element, "AXEnabled") == false) said.emplace_back("disabled");
  if (flag(element, "AXFocused") == true) said.emplace_back("focused");
  if (isToggleWord(word)) {
    if (auto value = attribute(element, "AXValue"))
      if (auto* number = std::get_if<Number>(&*value)) {
        // The fraction is dropped before comparing: 1.9 counts as 1, while 0.5 becomes 0 and says
        // nothing.
        double whole = std::trunc(number->value);
        if (whole == 1)
          said.emplace_back(word == "tab" ? "selected" : "checked");
        else if (whole == 2)
          said.emplace_back("partly checked");
      }
  }
  // A tab whose AXValue is 1 already said "selected", so the word is looked for first to avoid
  // saying it twice.
  if (flag(element, "AXSelected") == true && std::find(said.begin(), said.end(), "selected") == said.end())
    said.emplace_back("selected");
  // "menuitem" is no toggle word, so "checked" cannot have been added above.
  if (word == "menuitem")
    if (auto mark = text(element, "AXMenuItemMarkChar"); mark && !mark->empty()) said.emplace_back("checked");
  if (actedOn)
    if (auto expanded = flag(element, "AXExpanded")) said.emplace_back(*expanded ? "expanded" : "collapsed");
  return said;
}

}  // namespace qc
