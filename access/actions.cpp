#include "access/actions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "access/attributes.h"
#include "access/describe.h"
#include "access/references.h"
#include "access/target.h"
#include "access/vocabulary.h"
#include "platform/platform.h"
#include "base/failure.h"
#include "base/unicode.h"
#include "base/json_value.h"

namespace qc {

namespace {
bool offers(const Element& element, std::string_view action) {
  auto names = actions(element);
  return std::find(names.begin(), names.end(), action) != names.end();
}

// Whether the attribute can be set; an error counts as no.
bool settable(const Element& element, std::string_view attribute) {
  bool can = false;
  return accessibility().isSettable(element, attribute, can) == AxError::Success && can;
}

// Applications take a moment to show what an action did (a browser's page runs in another
// process): what it should have changed is looked at again this often, for this long.
constexpr auto LOOK_AGAIN = std::chrono::milliseconds(40);
constexpr auto CHANGE_DEADLINE = std::chrono::milliseconds(1200);
// A control is operated once: what its operation should change is waited for this long, since a
// busy application shows it late and operating the control again would undo or repeat it.
constexpr auto EFFECT_DEADLINE = std::chrono::milliseconds(4000);
constexpr const char* EFFECT_WAIT = "4 seconds";

// Asks `done` again, with what the backend knew forgotten each time, until it holds or the
// deadline passes; answers its last word.
template <class Done>
bool soon(Done done, std::chrono::milliseconds within = CHANGE_DEADLINE) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(LOOK_AGAIN);
    accessibility().forget();
  }
}

bool roomy(const std::optional<Rect>& box) { return box && box->width >= 1 && box->height >= 1; }

bool isMenu(const std::string& word) { return word == "menuitem" || word == "menubar"; }

// An element the backend says is not on the screen (a hidden tab's, a closed panel's) is not acted
// on: the person does not see it, and its reference is stale for what they see. A backend that
// does not tell does not stop the action.
void requireShown(const Element& element, const std::string& reference) {
  if (flag(element, "AXShown") == false) fail(reference + " takes up no room in the window; read it again");
}

// Whether any item of the menu shows, that is whether it is open: toolkits list a closed menu's
// items without a place, or not at all.
bool itemsShow(const Element& menu) {
  for (const Element& item : children(menu))
    if (roomy(frame(item))) return true;
  return false;
}

// A menu-bar title, or an item that opens a submenu (it has items, shown or not).
bool opensMenu(const Element& element, const Role& kind) {
  if (kind.said != "menuitem") return false;
  if (kind.system == "AXMenuBarItem") return true;
  if (!children(element).empty()) return true;
  auto left = attribute(element, "AXChildrenLeftOut");
  return left && std::holds_alternative<Number>(*left) && std::get<Number>(*left).value > 0;
}

// What a press should change, as far as the element tells: its check state, whether it is
// expanded or selected, whether the items of the menu it opens show, and for a link the address
// of the page it is in. A menu that is open already tells nothing: a press may leave it open (a
// submenu) or close it (a menu of the menu bar).
struct Pressable {
  std::optional<double> checked;
  std::optional<bool> expanded, selected, open;
  std::optional<std::string> page;
  bool tellable() const { return checked || expanded || selected || open == false || page; }
};

Pressable pressable(const Element& element, const Role& kind) {
  const std::string& word = kind.said;
  Pressable now;
  if (isToggleWord(word))
    if (auto value = attribute(element, "AXValue"); value && std::holds_alternative<Number>(*value))
      now.checked = std::get<Number>(*value).value;
  now.expanded = flag(element, "AXExpanded");
  if (word == "tab" || word == "option" || word == "row" || word == "treeitem")
    now.selected = flag(element, "AXSelected");
  if (opensMenu(element, kind)) now.open = itemsShow(element);
  if (word == "link") now.page = text(element, "AXDocumentURL");
  return now;
}

bool changed(const Pressable& before, const Pressable& after) {
  return (before.checked && after.checked != before.checked) ||
         (before.expanded && after.expanded != before.expanded) ||
         (before.selected && after.selected != before.selected) || (before.open == false && after.open == true) ||
         (before.page && after.page != before.page);
}

// What a press should change, in words for the sentence that says it did not.
std::string expectedChange(const Pressable& before) {
  if (before.checked) {
    if (*before.checked == 2) return "leave its mixed state";
    return *before.checked ? "become unchecked" : "become checked";
  }
  if (before.expanded) return *before.expanded ? "collapse" : "expand";
  if (before.selected) return "become selected";
  if (before.open == false) return "open its menu";
  return "change";
}

// The combo box whose pop-up list holds the element, if any: a person choosing an item of it
// expects the combo box to show that item.
std::optional<Element> comboOf(const Element& item) {
  Element at = item;
  for (int depth = 0; depth < 3; ++depth) {
    auto up = attribute(at, "AXParent");
    auto* parent = up ? std::get_if<Element>(&*up) : nullptr;
    if (!parent || !*parent) return std::nullopt;
    if (role(*parent).said == "combobox") return *parent;
    at = *parent;
  }
  return std::nullopt;
}

[[noreturn]] void undelivered(const std::string& reference, const std::string& how, const std::string& what) {
  fail(reference + " was " + how + " but did not " + what + " within " + EFFECT_WAIT +
       "; read it again before acting on it once more");
}

// Gives the element the focus. Whether it says it has it is not waited for: a toolkit gives no
// element of a window without the keyboard focus that state (GTK under sway), while keys sent to
// the window then reach it.
void focus(const Element& element, const std::string& reference) {
  if (accessibility().set(element, "AXFocused", Number{1, true}) != AxError::Success)
    fail(reference + " could not be given the focus");
}

// A left click at the middle of the element, as the `click` command makes one: the window under
// the pointer is brought forward by the backend first.
void clickMiddle(const Target& found, const Rect& box) {
  const double x = box.x + box.width / 2, y = box.y + box.height / 2;
  events().mouse(found.pid, MouseType::Moved, x, y, 0, 0, 1);
  events().mouse(found.pid, MouseType::LeftDown, x, y, 0, 0, 1);
  events().mouse(found.pid, MouseType::LeftUp, x, y, 0, 0, 1);
}

// The key codes of the events port (a Mac keyboard's).
constexpr uint16_t KEY_A = 0, KEY_DELETE = 51, TYPING = 0;

void stroke(int32_t pid, uint16_t code, EventFlags held) {
  events().key(pid, code, true, held, u"");
  events().key(pid, code, false, held, u"");
}

// Whether the field reads as holding the value. A secure field reads as bullets: its length is
// all it tells.
bool holds(const Element& element, const std::string& value, bool secure) {
  auto got = attribute(element, "AXValue");
  if (!got || !std::holds_alternative<std::string>(*got)) return false;
  const std::string& now = std::get<std::string>(*got);
  return secure ? utf16(now).size() == utf16(value).size() : now == value;
}

// Characters typed at once before the field is read back: a toolkit that looks keys up after the
// event (a browser) would read keys the typing has since given other characters.
constexpr size_t TYPED_AT_ONCE = 4;

// Gives the field the focus, selects all of it and types the value over it (or deletes it), a few
// characters at a time, each time until the field shows them.
bool typeOver(const Target& found, const Element& element, const std::string& value, bool secure) {
  if (!settable(element, "AXFocused") || accessibility().set(element, "AXFocused", Number{1, true}) != AxError::Success)
    return false;
  stroke(found.pid, KEY_A, FLAG_COMMAND);
  if (value.empty()) {
    stroke(found.pid, KEY_DELETE, 0);
    return true;
  }
  const std::u16string units = utf16(value);
  size_t start = 0;
  while (start < units.size()) {
    size_t end = std::min(units.size(), start + TYPED_AT_ONCE);
    // A surrogate pair stays whole.
    if (end < units.size() && (units[end] & 0xfc00) == 0xdc00) ++end;
    const std::u16string piece = units.substr(start, end - start);
    events().key(found.pid, TYPING, true, 0, piece);
    events().key(found.pid, TYPING, false, 0, piece);
    const std::string typed = utf8(std::u16string_view(units).substr(0, end));
    accessibility().forget();
    soon([&] { return holds(element, typed, secure); });
    start = end;
  }
  return true;
}
}  // namespace

Json locate(const ElementRequest& request) {
  Target found = target(request.app);
  const std::string& reference = *request.ref;
  Element element = live(reference, found);
  if (offers(element, "AXScrollToVisible")) {
    const std::optional<Rect> before = frame(element);
    accessibility().perform(element, "AXScrollToVisible");
    // The scroll may finish after the call returns: the box is told once it stays put, after it
    // moved, or after a few looks at it when it does not move. A box wholly outside the window
    // must move, however late a busy application starts its scroll: only the deadline ends
    // that wait.
    auto samePlace = [](const std::optional<Rect>& a, const std::optional<Rect>& b) {
      return a.has_value() == b.has_value() && (!a || (a->x == b->x && a->y == b->y));
    };
    const Rect& window = found.frame;
    const bool outside = before && (before->y >= window.y + window.height || before->y + before->height <= window.y ||
                                    before->x >= window.x + window.width || before->x + before->width <= window.x);
    std::optional<Rect> last = before;
    int unmoved = 0;
    soon([&] {
      std::optional<Rect> now = frame(element);
      const bool still = samePlace(now, last);
      last = now;
      if (!still) {
        unmoved = 0;
        return false;
      }
      return !samePlace(now, before) || (!outside && ++unmoved >= 3);
    });
  }
  Role kind = role(element);
  std::optional<Rect> box;
  Json entry = describe(element, found, kind, name(element, kind.said), &box);
  // Menus live outside the window: a box no click can land on.
  if (isMenu(kind.said)) {
    entry["box"] = {{"x", -1}, {"y", -1}, {"width", 1}, {"height", 1}};
    return entry;
  }
  if (!roomy(box)) fail(reference + " takes up no room in the window; read it again");
  return entry;
}

Json activate(const ElementRequest& request) {
  Target found = target(request.app);
  const std::string& reference = *request.ref;
  Element element = live(reference, found);
  const Role kind = role(element);
  const std::string& word = kind.said;
  requireShown(element, reference);
  if (flag(element, "AXEnabled") == false) fail(reference + " is disabled");
  // How the control is operated is decided before it is touched, and it is operated that one way
  // only: a second way after a late effect would undo it (a check box) or repeat it.
  const Pressable before = pressable(element, kind);
  auto waitFor = [&](const std::string& how, const std::string& what, auto&& met) {
    if (!soon(met, EFFECT_DEADLINE)) undelivered(reference, how, what);
  };
  auto changedNow = [&] { return changed(before, pressable(element, kind)); };

  // A tab already shown, or an item already chosen, is what the person asked for.
  if ((word == "tab" || (isRowWord(word) && !before.expanded)) && flag(element, "AXSelected") == true) return nullptr;
  if (word == "tab" && before.checked == 1) return nullptr;

  // A tree row that has children opens or closes, as a double click on it does.
  if (isRowWord(word) && before.expanded && settable(element, "AXExpanded")) {
    const bool open = !*before.expanded;
    if (accessibility().set(element, "AXExpanded", Number{open ? 1.0 : 0.0, true}) != AxError::Success)
      fail(reference + " could not be " + (open ? "expanded" : "collapsed"));
    waitFor(open ? "told to expand" : "told to collapse", open ? "expand" : "collapse",
            [&] { return flag(element, "AXExpanded") == open; });
    return nullptr;
  }

  const std::optional<Element> combo = isRowWord(word) || word == "menuitem" ? comboOf(element) : std::nullopt;
  const std::string itemName = combo ? name(element, word) : "";
  auto comboShows = [&] { return text(*combo, "AXValue") == itemName; };

  // Any other item is chosen through the list that holds it, as a click on it would choose it; an
  // item of a combo box's pop-up that can be pressed is pressed, which also closes the pop-up.
  if (isRowWord(word) && !(combo && offers(element, "AXPress")) && settable(element, "AXSelected")) {
    if (accessibility().set(element, "AXSelected", Number{1, true}) != AxError::Success)
      fail(reference + " could not be chosen");
    if (combo && !itemName.empty())
      waitFor("chosen", "show in its combo box", comboShows);
    else
      waitFor("chosen", "become selected", [&] { return flag(element, "AXSelected") == true; });
    return nullptr;
  }

  const bool hasPress = offers(element, "AXPress");
  if (!hasPress) {
    if (TYPED.count(word) && settable(element, "AXFocused")) {
      // A text field is activated by the focus.
      focus(element, reference);
      return nullptr;
    }
    if (!WORKED.count(word) && !isRowWord(word)) {
      // Nor has an element that is not a control anything to press.
      if (!settable(element, "AXFocused"))
        fail(reference + " cannot be pressed without the pointer; click where it is");
      focus(element, reference);
      return nullptr;
    }
  }
  if (hasPress) {
    AxError pressed = accessibility().perform(element, "AXPress");
    // CannotComplete: the press was delivered but the application was slow to say so.
    if (pressed != AxError::Success && pressed != AxError::CannotComplete)
      fail(reference + " could not be pressed (" + std::to_string(static_cast<int32_t>(pressed)) + ")");
  } else {
    // A control the toolkit offers no press for (a menu whose only action has no name) is clicked
    // where it shows, as a person would.
    std::optional<Rect> box = frame(element);
    if (!roomy(box)) fail(reference + " cannot be pressed without the pointer; click where it is");
    clickMiddle(found, *box);
  }
  const std::string how = hasPress ? "pressed" : "clicked";
  if (combo && !itemName.empty()) {
    waitFor(how, "show in its combo box", comboShows);
  } else if (before.tellable() && !before.page) {
    waitFor(how, expectedChange(before), changedNow);
  } else if (before.page) {
    // A link whose page address stays the same is not failed: a script may handle it.
    soon(changedNow);
  }
  return nullptr;
}

namespace {
// Gives a field the focus before it is filled, as a person clicks into it, so that keys sent after
// the fill (Return, Tab) act there. A toolkit that refuses it does not stop the fill.
void focusBefore(const Element& element) {
  if (flag(element, "AXFocused") != true && settable(element, "AXFocused"))
    accessibility().set(element, "AXFocused", Number{1, true});
}

// A number as the agent wrote it: the whole text, finite.
std::optional<double> numberIn(const std::string& value) {
  if (value.empty() || value.size() > 64) return std::nullopt;
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  if (*end || !std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<double> numberOf(const Element& element) {
  auto value = attribute(element, "AXValue");
  auto* number = value ? std::get_if<Number>(&*value) : nullptr;
  return number ? std::optional<double>(number->value) : std::nullopt;
}

// A spin button or a slider takes a number, through the toolkit's value.
void fillNumber(const Element& element, const std::string& reference, const std::string& value) {
  const std::optional<double> number = numberIn(value);
  if (!number) fail(reference + " takes a number, not \"" + value + "\"");
  if (!settable(element, "AXValue")) fail(reference + " does not take a value directly; click it and type");
  focusBefore(element);
  if (accessibility().set(element, "AXValue", Number{*number, false}) != AxError::Success)
    fail(reference + " refused the value");
  auto near = [&](double got) { return std::fabs(got - *number) <= 1e-9 * std::max(1.0, std::fabs(*number)); };
  if (soon([&] { return numberOf(element) && near(*numberOf(element)); })) return;
  // Toolkits keep a value inside the control's range and round it to its steps.
  const std::optional<double> held = numberOf(element);
  fail(reference + " holds " + (held ? numberText(Number{*held, false}) : std::string("nothing")) +
       " after the fill, not the value asked; it may be out of the control's range or between its steps");
}

// The items a combo box offers, with their names.
std::vector<std::pair<Element, std::string>> optionsOf(const Element& combo) {
  std::vector<Element> items;
  if (auto listed = attribute(combo, "AXOptions"))
    if (auto* elements = std::get_if<std::vector<Element>>(&*listed)) items = *elements;
  if (items.empty()) {
    // The items are the combo box's children, or those of the menu or list it pops up.
    for (const Element& child : children(combo)) {
      const std::string word = role(child).said;
      if (word == "menu" || word == "list") {
        auto below = children(child);
        items.insert(items.end(), below.begin(), below.end());
      } else {
        items.push_back(child);
      }
    }
  }
  std::vector<std::pair<Element, std::string>> named;
  for (const Element& item : items) {
    std::string said = name(item, role(item).said);
    if (!said.empty()) named.emplace_back(item, std::move(said));
  }
  return named;
}

// The text field of a combo box that also takes any text (GTK 3's combo box with an entry).
std::optional<Element> fieldOf(const Element& combo) {
  for (const Element& child : children(combo))
    if (TYPED.count(role(child).said) && settable(child, "AXValue")) return child;
  return std::nullopt;
}

// The option is chosen as a person picks it from the combo box's list; the combo box must then
// show it.
void chooseOption(const Element& combo, const std::string& reference, const std::string& value) {
  auto options = optionsOf(combo);
  auto chosen =
      std::find_if(options.begin(), options.end(), [&](const auto& option) { return option.second == value; });
  if (chosen == options.end()) {
    if (options.empty()) fail(reference + " lists no options to choose from; click it and choose");
    // A few of the options, for the agent to pick from.
    constexpr size_t LISTED = 8;
    std::string listed;
    for (size_t i = 0; i < options.size() && i < LISTED; ++i) listed += (i ? ", \"" : "\"") + options[i].second + "\"";
    if (options.size() > LISTED) listed += ", …";
    fail(reference + " has no option \"" + value + "\"; its options are " + listed);
  }
  if (text(combo, "AXValue") == value) return;
  if (!settable(chosen->first, "AXSelected") ||
      accessibility().set(chosen->first, "AXSelected", Number{1, true}) != AxError::Success)
    fail(reference + " did not let its option \"" + value + "\" be chosen; click it and choose");
  if (!soon([&] { return text(combo, "AXValue") == value; }, EFFECT_DEADLINE))
    fail(reference + " was given its option \"" + value + "\" but does not show it within " + EFFECT_WAIT +
         "; read it again before filling it once more");
  focusBefore(combo);
}
}  // namespace

Json fill(const FillRequest& request) {
  Target found = target(request.app);
  const std::string* reference = &*request.ref;
  const std::string* value = &*request.value;
  Element element = live(*reference, found);
  std::string word = role(element).said;
  const bool numeric = word == "spinbutton" || word == "slider";
  if (!TYPED.count(word) && !numeric)
    fail(*reference + " is a " + word + ", which is not typed into; press it and choose");
  requireShown(element, *reference);
  if (flag(element, "AXEnabled") == false) fail(*reference + " is disabled");
  if (numeric) {
    fillNumber(element, *reference, *value);
    return nullptr;
  }
  // A combo box whose own text is not typed into is given one of its options; one with a field
  // takes other text in its field.
  if (word == "combobox" && !settable(element, "AXValue")) {
    const std::optional<Element> field = fieldOf(element);
    auto options = optionsOf(element);
    const bool listed = std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.second == *value; });
    if (!field || listed) {
      chooseOption(element, *reference, *value);
      return nullptr;
    }
    element = *field;
  }
  if (!settable(element, "AXValue")) fail(*reference + " does not take a value directly; click it and type");
  const bool secure = text(element, "AXSubrole") == "AXSecureTextField";
  focusBefore(element);
  const AxError set = accessibility().set(element, "AXValue", *value);
  // A toolkit may accept the value and keep the old one: what the field holds is read back, and
  // when the value did not take, it is typed over the field's text as a person would.
  if (set == AxError::Success && soon([&] { return holds(element, *value, secure); })) return nullptr;
  if (!typeOver(found, element, *value, secure)) {
    if (set != AxError::Success) fail(*reference + " refused the value");
    fail(*reference + " did not take the value and cannot be given the focus to type it; click it and type");
  }
  if (soon([&] { return holds(element, *value, secure); })) return nullptr;
  // A key can go astray while the application takes a changed keyboard mapping in (Chromium):
  // the value is typed once more, over what came out, with every character's key in place now.
  if (typeOver(found, element, *value, secure) && soon([&] { return holds(element, *value, secure); })) return nullptr;
  auto now = attribute(element, "AXValue");
  std::string held = now && std::holds_alternative<std::string>(*now) ? std::get<std::string>(*now) : "";
  fail(*reference + " holds \"" + held + "\" after the fill, not the value asked; the field does not take it");
}

}  // namespace qc
