#include "access/actions.h"

#include <algorithm>
#include <chrono>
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

// Asks `done` again, with what the backend knew forgotten each time, until it holds or the
// deadline passes; answers its last word.
template <class Done>
bool soon(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + CHANGE_DEADLINE;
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
  if (word == "tab" || word == "option" || word == "row" || word == "treeitem") now.selected = flag(element, "AXSelected");
  if (opensMenu(element, kind)) now.open = itemsShow(element);
  if (word == "link") now.page = text(element, "AXDocumentURL");
  return now;
}

bool changed(const Pressable& before, const Pressable& after) {
  return (before.checked && after.checked != before.checked) || (before.expanded && after.expanded != before.expanded) ||
         (before.selected && after.selected != before.selected) || (before.open == false && after.open == true) ||
         (before.page && after.page != before.page);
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
  if (!roomy(box))
    fail(reference + " takes up no room in the window; read it again");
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
  const Pressable before = pressable(element, kind);
  auto tookEffect = [&] { return soon([&] { return changed(before, pressable(element, kind)); }); };
  const bool hasPress = offers(element, "AXPress");
  if (hasPress) {
    AxError pressed = accessibility().perform(element, "AXPress");
    // CannotComplete: the press was delivered but the application was slow to say so.
    if (pressed != AxError::Success && pressed != AxError::CannotComplete)
      fail(reference + " could not be pressed (" + std::to_string(static_cast<int32_t>(pressed)) + ")");
    if (!before.tellable() || tookEffect()) return nullptr;
  } else if (TYPED.count(word) && settable(element, "AXFocused")) {
    // A text field is activated by the focus.
    focus(element, reference);
    return nullptr;
  } else if (!WORKED.count(word)) {
    // Nor has an element that is not a control anything to press.
    if (!settable(element, "AXFocused")) fail(reference + " cannot be pressed without the pointer; click where it is");
    focus(element, reference);
    return nullptr;
  }
  // A control the toolkit offers no press for (a menu whose only action has no name), or whose
  // press changed nothing (a browser may only move the focus), is clicked where it shows, as a
  // person would.
  std::optional<Rect> box = frame(element);
  if (!roomy(box)) {
    if (hasPress) fail(reference + " was pressed but did not change; click where it is");
    fail(reference + " cannot be pressed without the pointer; click where it is");
  }
  clickMiddle(found, *box);
  // A link whose page address stays the same is not failed: a script may handle it.
  if (before.tellable() && !tookEffect() && !before.page)
    fail(reference + (hasPress ? " was pressed and clicked" : " was clicked") + " but did not change");
  return nullptr;
}

Json fill(const FillRequest& request) {
  Target found = target(request.app);
  const std::string* reference = &*request.ref;
  const std::string* value = &*request.value;
  Element element = live(*reference, found);
  std::string word = role(element).said;
  if (!TYPED.count(word)) fail(*reference + " is a " + word + ", which is not typed into; press it and choose");
  requireShown(element, *reference);
  if (flag(element, "AXEnabled") == false) fail(*reference + " is disabled");
  if (!settable(element, "AXValue")) fail(*reference + " does not take a value directly; click it and type");
  const bool secure = text(element, "AXSubrole") == "AXSecureTextField";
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
  if (typeOver(found, element, *value, secure) && soon([&] { return holds(element, *value, secure); }))
    return nullptr;
  auto now = attribute(element, "AXValue");
  std::string held = now && std::holds_alternative<std::string>(*now) ? std::get<std::string>(*now) : "";
  fail(*reference + " holds \"" + held + "\" after the fill, not the value asked; the field does not take it");
}

}  // namespace qc
