#include "platform/linux/linux_accessibility.h"

#include <atspi/atspi-constants.h>

#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unordered_set>

namespace qc {

namespace {
// The most objects one look below an element fetches ahead; a reader examines fewer.
constexpr size_t FETCH_AHEAD = 6500;
// Looking for a window's menu bar goes this deep (LibreOffice's GTK 3 one is five levels down).
constexpr int MENU_BAR_DEPTH = 5;

class AtspiHandle : public ElementHandle {
 public:
  explicit AtspiHandle(Ref ref) : ref(std::move(ref)) {}
  bool same(const ElementHandle& other) const override {
    auto* theirs = dynamic_cast<const AtspiHandle*>(&other);
    return theirs && theirs->ref == ref;
  }
  size_t hash() const override { return RefHash()(ref); }
  const Ref ref;
};

AxRead value(AxValue value) { return AxRead{AxError::Success, std::move(value)}; }
AxRead truth(bool flag) { return value(Number{flag ? 1.0 : 0.0, true}); }
AxRead missing(AxError error = AxError::NoValue) { return AxRead{error, {}}; }

// Whether an object can be named by a label elsewhere. Layout is named by its own name where a
// toolkit names it at all, and menus and table cells by their content; asking each of them for its
// relations would add a call for most objects of a window.
bool labelled(uint32_t role) {
  return !isLayoutRole(role) && !isStaticTextRole(role) && !isMenuRole(role) && role != ATSPI_ROLE_TABLE_CELL &&
         role != ATSPI_ROLE_TABLE_COLUMN_HEADER && role != ATSPI_ROLE_TABLE_ROW_HEADER &&
         role != ATSPI_ROLE_COLUMN_HEADER && role != ATSPI_ROLE_ROW_HEADER;
}

// Whether an object's own text is what a person reads of it: any object with text that is not
// an entry (a cell, a heading, a paragraph, a list item of a page or document).
bool carriesText(const Basics& basics) { return (basics.interfaces & TEXT) && !isTextRole(basics.role); }

// Whether an object may read as static text: a nameless layout object with text of its own (a
// paragraph, a section of a page), known once its text is fetched.
bool mayReadAsText(const Basics& basics) {
  return basics.name.empty() && (basics.interfaces & TEXT) && isLayoutRole(basics.role);
}

// The text of an object without the marks that stand for embedded objects (U+FFFC).
std::string ownText(const std::string& text) {
  std::string own;
  own.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 3, "\xEF\xBF\xBC") == 0) {
      at += 2;
      continue;
    }
    own += text[at];
  }
  return own;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\n\r") == std::string::npos; }

// The facts answering attribute `name` takes for an object with these basics: what attribute()
// fetches before it answers, and what prefetch() fetches ahead for a reader's plan.
Need factsFor(std::string_view name, const Basics& basics) {
  if (name == "AXRole") return mayReadAsText(basics) ? TEXT_CONTENT : 0;
  if (name == "AXChildren") return !isFurnitureRole(basics.role) && basics.childCount != 0 ? CHILDREN : 0;
  if (name == "AXPosition" || name == "AXSize") return EXTENTS;
  if (name == "AXTitle") return basics.name.empty() && isWindowRole(basics.role) ? EXTENTS : 0;
  if (name == "AXValue") {
    if (isStaticTextRole(basics.role)) return basics.name.empty() && (basics.interfaces & TEXT) ? TEXT_CONTENT : 0;
    if (isCheckRole(basics.role)) return 0;
    if (isValueRole(basics.role)) return CURRENT_VALUE;
    return (basics.interfaces & TEXT) ? TEXT_CONTENT : 0;
  }
  if (name == "AXPlaceholderValue") return isTextRole(basics.role) ? ATTRIBUTES : 0;
  if (name == "AXTitleUIElement") return labelled(basics.role) ? LABELLED_BY : 0;
  return 0;
}

// Whether a reader may present an object (see Asked::Presented; layout objects are never
// labelled here). A nameless layout object with text of its own may read as static text.
bool presented(const Basics& basics) {
  return !basics.name.empty() || !basics.description.empty() || !isLayoutRole(basics.role) || mayReadAsText(basics);
}

bool presses(const Basics& basics, const std::vector<std::string>& actions) {
  // An entry's "activate" is its Return key, not a press: a field is focused instead.
  return !isTextRole(basics.role) && pressAction(actions) >= 0;
}

// A text field takes a value when it is editable, through EditableText or else by typing once it
// has the focus (Chromium's fields have no EditableText; set() refuses those and the value is typed).
// A terminal is never typed over: its select-all and text go to the program running in it.
bool settableValue(const Basics& basics) {
  if (isTextRole(basics.role))
    return has(basics.states, ATSPI_STATE_EDITABLE) && !has(basics.states, ATSPI_STATE_READ_ONLY) &&
           ((basics.interfaces & EDITABLE_TEXT) ||
            (basics.role != ATSPI_ROLE_TERMINAL && has(basics.states, ATSPI_STATE_FOCUSABLE) &&
             (basics.interfaces & COMPONENT)));
  return (basics.role == ATSPI_ROLE_SLIDER || basics.role == ATSPI_ROLE_SPIN_BUTTON) && (basics.interfaces & VALUE) &&
         !has(basics.states, ATSPI_STATE_READ_ONLY);
}

// A check value: 2 for mixed, 1 for on, 0 for off.
double checkValue(const Basics& basics) {
  if (basics.role == ATSPI_ROLE_PAGE_TAB) return has(basics.states, ATSPI_STATE_SELECTED) ? 1 : 0;
  if (has(basics.states, ATSPI_STATE_INDETERMINATE)) return 2;
  if (has(basics.states, ATSPI_STATE_CHECKED)) return 1;
  if (basics.role == ATSPI_ROLE_TOGGLE_BUTTON && has(basics.states, ATSPI_STATE_PRESSED)) return 1;
  return 0;
}

bool checkableMenuItem(uint32_t role) {
  return role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

// The action that opens (or closes) an expandable object: GTK 3's cells say "expand or contract",
// Firefox says "expand" and "collapse". -1 when it has none.
int expandAction(const std::vector<std::string>& actions, bool open) {
  auto lower = [](std::string word) {
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
  };
  for (const char* wanted : {open ? "expand" : "collapse", "expand or contract", "expand or collapse"})
    for (size_t i = 0; i < actions.size(); ++i)
      if (lower(actions[i]) == wanted) return static_cast<int>(i);
  return -1;
}

// Whether a reply's one boolean is true.
bool yes(const VariantPtr& reply) {
  if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(b)"))) return false;
  gboolean answer = FALSE;
  g_variant_get(reply.get(), "(b)", &answer);
  return answer;
}
}  // namespace

bool LinuxAccessibility::shown(const Basics& basics) {
  if (has(basics.states, ATSPI_STATE_SHOWING)) return true;
  Placed placed{parentRole(basics), desktop_->windowRelative(basics.parent.bus), false};
  if (!placed.showingOnWindowsOnly && !isCollectionRole(placed.parentRole)) {
    // The nearest page above says whether the object is on the page a person sees.
    Ref at = basics.parent;
    for (int depth = 0; depth < 256 && !at.empty() && at.path != ROOT_PATH; ++depth) {
      const Node& node = desktop_->tree.node(at, BASICS);
      if (!node.basics.ok()) break;
      if (node.basics.value.role == ATSPI_ROLE_DOCUMENT_WEB) {
        placed.inShownPage = has(node.basics.value.states, ATSPI_STATE_SHOWING);
        break;
      }
      at = node.basics.value.parent;
    }
  }
  return shownAtAll(basics.states, placed);
}

bool LinuxAccessibility::enters(const Basics& basics) { return !isFurnitureRole(basics.role) && shown(basics); }

const Ref* refOf(const Element& element) {
  auto* handle = dynamic_cast<const AtspiHandle*>(element.handle());
  return handle ? &handle->ref : nullptr;
}

Element atspiElement(const Ref& ref) { return Element(std::make_shared<AtspiHandle>(ref)); }

uint32_t LinuxAccessibility::parentRole(const Basics& basics) {
  if (basics.parent.empty()) return ATSPI_ROLE_INVALID;
  const Node& parent = desktop_->tree.node(basics.parent, BASICS);
  return parent.basics.ok() ? parent.basics.value.role : uint32_t(ATSPI_ROLE_INVALID);
}

std::vector<Ref> LinuxAccessibility::children(const Ref& ref) {
  AtspiTree& tree = desktop_->tree;
  const Node& node = tree.node(ref, BASICS);
  if (!node.basics.ok()) return {};
  // Children listed ahead (by a prefetch) without their own facts are fetched below as well.
  if (!node.children.asked || (node.children.ok() && !tree.knows(node.children.value))) {
    if (node.basics.value.role == ATSPI_ROLE_MENU_BAR) {
      // A menu bar is read for the names of its menus only.
      tree.node(ref, CHILDREN);
      if (node.children.ok()) tree.fetch(node.children.value, [](const Basics&) { return Need(0); });
    } else {
      // What a reader reads of the objects below is fetched ahead, as it declares.
      tree.fetchBelow(
          ref, [&](const Basics& basics) { return plannedNeeds(basics); },
          [&](const Basics& basics) { return enters(basics); }, FETCH_AHEAD);
    }
  }
  const Node& fetched = tree.node(ref, CHILDREN);
  std::vector<Ref> listed;
  if (!fetched.children.ok()) return listed;
  for (const Ref& child : fetched.children.value) {
    if (tree.unshown(child)) continue;
    const Node& below = tree.node(child, BASICS);
    if (below.basics.ok() && below.basics.value.role == ATSPI_ROLE_MENU_BAR) continue;
    // What is not shown at all (a background tab's page, a closed menu's items) is left out.
    if (below.basics.ok() && !shown(below.basics.value)) continue;
    listed.push_back(child);
  }
  return listed;
}

std::vector<Ref> LinuxAccessibility::windows(const Ref& app) {
  AtspiTree& tree = desktop_->tree;
  const Node& root = tree.node(app, BASICS | CHILDREN);
  std::vector<Ref> found;
  if (!root.children.ok()) return found;
  tree.fetch(root.children.value, [](const Basics&) { return Need(0); });
  for (const Ref& child : root.children.value) {
    const Node& window = tree.node(child, BASICS);
    if (!window.basics.ok()) continue;
    const Basics& basics = window.basics.value;
    if (isWindowRole(basics.role) && has(basics.states, ATSPI_STATE_SHOWING)) found.push_back(child);
  }
  return found;
}

Ref LinuxAccessibility::mainWindow(const Ref& app) {
  auto list = windows(app);
  AtspiTree& tree = desktop_->tree;
  auto last = [&](auto&& matches) -> const Ref* {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (matches(tree.node(*it, BASICS).basics.value)) return &*it;
    return nullptr;
  };
  // The window a person sees the application asking in comes first: a modal window, then any
  // dialog or alert that shows (toolkits do not always make such a window "active"), the newest of
  // each. Then the active window, else the first proper window (not a pop-up), else any.
  if (auto* modal = last([](const Basics& b) { return has(b.states, ATSPI_STATE_MODAL); })) return *modal;
  if (auto* asking = last([](const Basics& b) { return isDialogRole(b.role); })) return *asking;
  auto first = [&](auto&& matches) -> const Ref* {
    for (const Ref& window : list)
      if (matches(tree.node(window, BASICS).basics.value)) return &window;
    return nullptr;
  };
  if (auto* active = first([](const Basics& b) { return has(b.states, ATSPI_STATE_ACTIVE); })) return *active;
  if (auto* proper = first([](const Basics& b) { return b.role != ATSPI_ROLE_WINDOW; })) return *proper;
  return list.empty() ? Ref{} : list.front();
}

Ref LinuxAccessibility::menuBar(const Ref& app) {
  Ref main = mainWindow(app);
  if (main.empty()) return {};
  AtspiTree& tree = desktop_->tree;
  // The nearest menu bar that takes up room: LibreOffice keeps a menu bar of its own, no higher
  // than nothing, whose menus open pop-ups that do not close, nearer the window than the GTK 3 one
  // it shows. One without room is the answer only when no other is found.
  Ref roomless;
  std::vector<Ref> level{main};
  // Each object is looked at once: an application may list one under two parents, or inside itself,
  // and each level would multiply the repeats.
  std::unordered_set<Ref, RefHash> met{main};
  for (int depth = 0; depth < MENU_BAR_DEPTH && !level.empty(); ++depth) {
    tree.fetch(level, [&](const Basics& b) { return enters(b) && !isMenuRole(b.role) ? CHILDREN : Need(0); });
    std::vector<Ref> next;
    for (const Ref& ref : level) {
      const Node& node = tree.node(ref, BASICS);
      if (!node.children.ok()) continue;
      for (const Ref& child : node.children.value)
        if (met.insert(child).second) next.push_back(child);
    }
    tree.fetch(next, [](const Basics& b) { return b.role == ATSPI_ROLE_MENU_BAR ? EXTENTS : Need(0); });
    for (const Ref& ref : next) {
      const Node& node = tree.node(ref, BASICS);
      if (!node.basics.ok() || node.basics.value.role != ATSPI_ROLE_MENU_BAR) continue;
      if (node.extents.ok() && node.extents.value.width > 0 && node.extents.value.height > 0) return ref;
      if (roomless.empty()) roomless = ref;
    }
    level = std::move(next);
  }
  return roomless;
}

AxRead LinuxAccessibility::selectedItem(const Ref& combo) {
  AtspiTree& tree = desktop_->tree;
  // The combo box itself, or its list (Firefox's select), says which item is chosen.
  std::vector<Ref> holders{combo};
  if (const Node& node = tree.node(combo, CHILDREN); node.children.ok())
    holders.insert(holders.end(), node.children.value.begin(), node.children.value.end());
  for (const Ref& holder : holders) {
    const Node& node = tree.node(holder, BASICS);
    if (!node.basics.ok() || !(node.basics.value.interfaces & SELECTION)) continue;
    VariantPtr reply = desktop_->bus.call(holder, "org.a11y.atspi.Selection", "GetSelectedChild",
                                          g_variant_new("(i)", 0), "((so))", tree.timeout(holder.bus));
    if (!reply) continue;
    const char *bus = nullptr, *path = nullptr;
    g_variant_get(reply.get(), "((&s&o))", &bus, &path);
    Ref chosen{bus, path};
    if (chosen.empty()) continue;
    const Node& item = tree.node(chosen, BASICS);
    if (item.basics.ok()) return value(item.basics.value.name);
  }
  return missing();
}

AxRead LinuxAccessibility::documentUrl(const Ref& ref) {
  // The nearest document the object is in (a browser's page) says its address.
  Ref at = ref;
  for (int depth = 0; depth < 256 && !at.empty() && at.path != ROOT_PATH; ++depth) {
    const Node& node = desktop_->tree.node(at, BASICS);
    if (!node.basics.ok()) return missing(node.basics.error);
    const uint32_t role = node.basics.value.role;
    if (role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME) {
      AxError error = AxError::Success;
      VariantPtr reply =
          desktop_->bus.call(at, "org.a11y.atspi.Document", "GetAttributeValue", g_variant_new("(s)", "DocURL"), "(s)",
                             desktop_->tree.timeout(at.bus), &error);
      if (!reply) return missing(error);
      const char* url = nullptr;
      g_variant_get(reply.get(), "(&s)", &url);
      return url && *url ? value(std::string(url)) : missing();
    }
    at = node.basics.value.parent;
  }
  return missing();
}

std::string LinuxAccessibility::windowTitle(const Ref& window) {
  // A toolkit that leaves its window nameless still titles its window for the window system (GTK
  // with the program's name).
  auto shown = desktop_->shownWindow(window);
  if (shown && !shown->title.empty()) return shown->title;
  // A window system that titles no windows for others (Wayland's): the application's name.
  const Node& app = desktop_->tree.node(Ref{window.bus, ROOT_PATH}, BASICS);
  return app.basics.ok() ? app.basics.value.name : "";
}

AxRead LinuxAccessibility::applicationAttribute(const Ref& app, std::string_view name) {
  const Node& root = desktop_->tree.node(app, BASICS);
  if (!root.basics.ok()) return missing(root.basics.error);
  auto elements = [&](const std::vector<Ref>& refs) {
    std::vector<Element> list;
    for (const Ref& ref : refs) list.push_back(atspiElement(ref));
    return value(std::move(list));
  };
  if (name == "AXRole") return value(std::string("AXApplication"));
  if (name == "AXTitle") return value(root.basics.value.name);
  // An application that did not answer for its windows says so rather than having none.
  if (const Node& listed = desktop_->tree.node(app, CHILDREN); !listed.children.ok())
    return missing(listed.children.error);
  if (name == "AXWindows" || name == "AXChildren") return elements(windows(app));
  if (name == "AXMainWindow" || name == "AXFocusedWindow") {
    Ref main = mainWindow(app);
    return main.empty() ? missing() : value(atspiElement(main));
  }
  if (name == "AXMenuBar") {
    Ref bar = menuBar(app);
    return bar.empty() ? missing() : value(atspiElement(bar));
  }
  return missing(AxError::AttributeUnsupported);
}

AxRead LinuxAccessibility::attribute(const Element& handle, std::string_view name) {
  const Ref* ref = refOf(handle);
  if (!ref) return missing(AxError::IllegalArgument);
  // An application without accessibility has an element that answers nothing.
  if (ref->bus.empty()) return missing(AxError::CannotComplete);
  if (ref->path == ROOT_PATH) return applicationAttribute(*ref, name);

  AtspiTree& tree = desktop_->tree;
  const Node& node = tree.node(*ref, BASICS);
  if (!node.basics.ok()) return missing(node.basics.error);
  const Basics& basics = node.basics.value;
  // What the answer takes, in one batch (nothing more when it was fetched ahead). Children are
  // fetched by children(), which looks further ahead.
  if (Need need = factsFor(name, basics) & ~CHILDREN) tree.node(*ref, need);
  bool readsAsText = mayReadAsText(basics) && node.text.ok() && !blank(ownText(node.text.value));
  auto presentation = [&] {
    if (readsAsText) return Presented{"AXStaticText", ""};
    return present(basics.role, basics.states, basics.role == ATSPI_ROLE_MENU ? parentRole(basics) : 0);
  };

  if (name == "AXRole") return value(std::string(presentation().role));
  if (name == "AXSubrole") {
    auto subrole = presentation().subrole;
    return subrole.empty() ? missing() : value(std::string(subrole));
  }
  if (name == "AXTitle") {
    if (isStaticTextRole(basics.role) || readsAsText) return missing();
    if (basics.name.empty() && isWindowRole(basics.role)) return value(windowTitle(*ref));
    return value(basics.name);
  }
  if (name == "AXDescription") return value(basics.description);
  if (name == "AXValue") {
    if (isStaticTextRole(basics.role) || readsAsText) {
      if (!basics.name.empty() || !node.text.ok()) return value(basics.name);
      return value(ownText(node.text.value));
    }
    if (isCheckRole(basics.role)) return value(Number{checkValue(basics), false});
    if (isTextRole(basics.role)) return node.text.ok() ? value(node.text.value) : missing(node.text.error);
    if (isValueRole(basics.role))
      return node.value.ok() ? value(Number{node.value.value, false}) : missing(node.value.error);
    if (basics.role == ATSPI_ROLE_COMBO_BOX && !(node.text.ok() && !blank(ownText(node.text.value))))
      return selectedItem(*ref);
    if (carriesText(basics) && node.text.ok()) return value(ownText(node.text.value));
    return missing();
  }
  if (name == "AXEnabled") return truth(isEnabled(basics.states));
  if (name == "AXFocused") return truth(has(basics.states, ATSPI_STATE_FOCUSED));
  if (name == "AXSelected") return truth(has(basics.states, ATSPI_STATE_SELECTED));
  if (name == "AXExpanded")
    return has(basics.states, ATSPI_STATE_EXPANDABLE) ? truth(has(basics.states, ATSPI_STATE_EXPANDED)) : missing();
  if (name == "AXShown") {
    const Node& box = tree.node(*ref, EXTENTS);
    if (!box.extents.ok()) return missing(box.extents.error);
    return truth(box.extents.value.x != INT_MIN && box.extents.value.y != INT_MIN &&
                 has(basics.states, ATSPI_STATE_VISIBLE));
  }
  if (name == "AXPosition" || name == "AXSize") {
    if (!node.extents.ok()) return missing(node.extents.error);
    const Extents& e = node.extents.value;
    // An object that is not on the screen reports the smallest integer as its place (a hidden
    // tab's, GTK 3), or -1 for every number (Firefox); a hidden one may report where it was.
    if (e.x == INT_MIN || e.y == INT_MIN || e.width < 0 || e.height < 0 || !has(basics.states, ATSPI_STATE_VISIBLE))
      return missing();
    Point at{double(e.x), double(e.y)};
    Size size{double(e.width), double(e.height)};
    auto answer = [&] { return name == "AXSize" ? value(size) : value(at); };
    const bool relative = desktop_->windowRelative(ref->bus);
    // Places on the screen (X11) are the toolkit's own; of them only a window's own box may take
    // in more than the window a person sees.
    const bool onScreen = !relative && !(desktop_->system() && desktop_->system()->surfacePoints());
    if (onScreen && !(basics.parent.path == ROOT_PATH && isWindowRole(basics.role))) return answer();
    // Places inside the window: where the window is on the screen is the window system's.
    const Ref window = onScreen ? *ref : desktop_->windowOf(*ref);
    if (name == "AXSize" && (relative || window != *ref)) return answer();
    auto shown = desktop_->shownWindow(window);
    if (!shown) return name == "AXSize" || onScreen ? answer() : missing();
    if (relative) {
      at.x += shown->content().x;
      at.y += shown->content().y;
      return answer();
    }
    if (!onScreen && !shown->screenPoints) {
      at.x += shown->outer.x;
      at.y += shown->outer.y;
    }
    if (window == *ref) {
      // A toolkit that counts its shadow in its window (GTK 3 under a compositor, on Wayland or
      // X11): the window is the part inside it, the window a person sees.
      at.x += shown->margins.left;
      at.y += shown->margins.top;
      size.width -= shown->margins.left + shown->margins.right;
      size.height -= shown->margins.top + shown->margins.bottom;
    }
    return answer();
  }
  if (name == "AXChildren") {
    std::vector<Element> list;
    for (const Ref& child : children(*ref)) list.push_back(atspiElement(child));
    return value(std::move(list));
  }
  if (name == "AXChildrenLeftOut") {
    // Children beyond those a huge object lists, and those not shown at all: counted once they are
    // listed, which a reader may ask for only after this.
    children(*ref);
    if (!node.children.ok()) return missing();
    int64_t left = node.leftOut;
    for (const Ref& child : node.children.value)
      if (tree.unshown(child)) {
        ++left;
      } else if (const Node& below = tree.node(child, BASICS); below.basics.ok() && !shown(below.basics.value)) {
        ++left;
      }
    return left > 0 ? value(Number{double(left), false}) : missing();
  }
  if (name == "AXParent") {
    if (basics.parent.empty()) return missing();
    return value(atspiElement(basics.parent));
  }
  if (name == "AXPlaceholderValue") {
    if (!isTextRole(basics.role)) return missing();
    if (!node.attributes.ok()) return missing(node.attributes.error);
    auto placeholder = node.attributes.value.find("placeholder-text");
    return placeholder == node.attributes.value.end() ? missing() : value(placeholder->second);
  }
  if (name == "AXTitleUIElement") {
    if (!labelled(basics.role)) return missing();
    if (!node.labelledBy.ok()) return missing(node.labelledBy.error);
    if (node.labelledBy.value.empty()) return missing();
    return value(atspiElement(node.labelledBy.value.front()));
  }
  if (name == "AXDocumentURL") return documentUrl(*ref);
  if (name == "AXOptions") {
    if (basics.role != ATSPI_ROLE_COMBO_BOX) return missing();
    std::vector<Element> list;
    for (const Ref& item : options(*ref)) list.push_back(atspiElement(item));
    return value(std::move(list));
  }
  if (name == "AXMenuItemMarkChar") {
    if (checkableMenuItem(basics.role) && has(basics.states, ATSPI_STATE_CHECKED)) return value(std::string("✓"));
    return missing();
  }
  return missing(AxError::AttributeUnsupported);
}

AxError LinuxAccessibility::actionNames(const Element& handle, std::vector<std::string>& names) {
  names.clear();
  const Ref* ref = refOf(handle);
  if (!ref) return AxError::IllegalArgument;
  if (ref->bus.empty()) return AxError::CannotComplete;
  if (ref->path == ROOT_PATH) return AxError::Success;
  const Node& node = desktop_->tree.node(*ref, BASICS | ACTIONS);
  if (!node.basics.ok()) return node.basics.error;
  if (node.actions.ok() && presses(node.basics.value, node.actions.value)) names.push_back("AXPress");
  if (node.basics.value.interfaces & COMPONENT) names.push_back("AXScrollToVisible");
  return AxError::Success;
}

AxError LinuxAccessibility::perform(const Element& handle, std::string_view action) {
  const Ref* ref = refOf(handle);
  if (!ref) return AxError::IllegalArgument;
  if (ref->bus.empty()) return AxError::CannotComplete;
  if (ref->path == ROOT_PATH) return AxError::ActionUnsupported;
  AtspiTree& tree = desktop_->tree;
  const Node& node = tree.node(*ref, BASICS | ACTIONS);
  if (!node.basics.ok()) return node.basics.error;
  AxError error = AxError::Success;
  VariantPtr reply;
  if (action == "AXPress") {
    if (!node.actions.ok() || !presses(node.basics.value, node.actions.value)) return AxError::ActionUnsupported;
    reply = desktop_->bus.call(*ref, "org.a11y.atspi.Action", "DoAction",
                               g_variant_new("(i)", pressAction(node.actions.value)), "(b)", tree.timeout(ref->bus),
                               &error);
  } else if (action == "AXScrollToVisible") {
    if (!(node.basics.value.interfaces & COMPONENT)) return AxError::ActionUnsupported;
    reply = desktop_->bus.call(*ref, "org.a11y.atspi.Component", "ScrollTo",
                               g_variant_new("(u)", static_cast<guint32>(ATSPI_SCROLL_ANYWHERE)), "(b)",
                               tree.timeout(ref->bus), &error);
  } else {
    return AxError::ActionUnsupported;
  }
  // What was known about the application may have changed with the action.
  tree.forget();
  if (!reply) return error;
  return yes(reply) ? AxError::Success : AxError::Failure;
}

AxError LinuxAccessibility::isSettable(const Element& handle, std::string_view name, bool& settable) {
  settable = false;
  const Ref* ref = refOf(handle);
  if (!ref) return AxError::IllegalArgument;
  if (ref->bus.empty()) return AxError::CannotComplete;
  if (ref->path == ROOT_PATH) return AxError::Success;
  const Node& node = desktop_->tree.node(*ref, BASICS);
  if (!node.basics.ok()) return node.basics.error;
  const Basics& basics = node.basics.value;
  if (name == "AXValue") settable = settableValue(basics);
  if (name == "AXFocused") settable = has(basics.states, ATSPI_STATE_FOCUSABLE) && (basics.interfaces & COMPONENT);
  if (name == "AXSelected") settable = !chooser(basics).empty();
  if (name == "AXExpanded" && has(basics.states, ATSPI_STATE_EXPANDABLE)) {
    const Node& acting = desktop_->tree.node(*ref, ACTIONS);
    settable = acting.actions.ok() && expandAction(acting.actions.value, true) >= 0;
  }
  return AxError::Success;
}

AxError LinuxAccessibility::set(const Element& handle, std::string_view name, const AxValue& given) {
  const Ref* ref = refOf(handle);
  if (!ref) return AxError::IllegalArgument;
  if (ref->bus.empty()) return AxError::CannotComplete;
  if (ref->path == ROOT_PATH) return AxError::AttributeUnsupported;
  AtspiTree& tree = desktop_->tree;
  const Node& node = tree.node(*ref, BASICS);
  if (!node.basics.ok()) return node.basics.error;
  const Basics& basics = node.basics.value;
  double seconds = tree.timeout(ref->bus);
  AxError error = AxError::Success;
  VariantPtr reply;

  if (name == "AXValue") {
    if (!settableValue(basics)) return AxError::AttributeUnsupported;
    if (isTextRole(basics.role)) {
      if (!(basics.interfaces & EDITABLE_TEXT)) return AxError::AttributeUnsupported;
      auto* text = std::get_if<std::string>(&given);
      if (!text) return AxError::IllegalArgument;
      reply = desktop_->bus.call(*ref, "org.a11y.atspi.EditableText", "SetTextContents",
                                 g_variant_new("(s)", text->c_str()), "(b)", seconds, &error);
      tree.forget();
      if (!reply) return error;
      const Node& after = tree.node(*ref, TEXT_CONTENT);
      if (yes(reply) && after.text.ok() && after.text.value == *text) return AxError::Success;
      // Some toolkits answer yes and keep the old text: the text is deleted and inserted instead.
      const auto length = static_cast<gint32>(g_utf8_strlen(after.text.ok() ? after.text.value.c_str() : "", -1));
      VariantPtr deleted = desktop_->bus.call(*ref, "org.a11y.atspi.EditableText", "DeleteText",
                                              g_variant_new("(ii)", 0, length), "(b)", seconds, &error);
      VariantPtr inserted = desktop_->bus.call(
          *ref, "org.a11y.atspi.EditableText", "InsertText",
          g_variant_new("(isi)", 0, text->c_str(), static_cast<gint32>(g_utf8_strlen(text->c_str(), -1))), "(b)",
          seconds, &error);
      tree.forget();
      return deleted && inserted && yes(inserted) ? AxError::Success : AxError::Failure;
    }
    double number = 0;
    if (auto* n = std::get_if<Number>(&given)) {
      number = n->value;
    } else if (auto* text = std::get_if<std::string>(&given)) {
      char* end = nullptr;
      number = std::strtod(text->c_str(), &end);
      if (text->empty() || *end) return AxError::IllegalArgument;
    } else {
      return AxError::IllegalArgument;
    }
    reply =
        desktop_->bus.call(*ref, "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", "org.a11y.atspi.Value", "CurrentValue", g_variant_new_double(number)),
                           nullptr, seconds, &error);
    tree.forget();
    return reply ? AxError::Success : error;
  }
  if (name == "AXSelected") {
    auto* flag = std::get_if<Number>(&given);
    if (!flag) return AxError::IllegalArgument;
    // An item is chosen, not unchosen: choosing another does that.
    if (flag->value == 0) return AxError::CannotComplete;
    return choose(*ref, basics);
  }
  if (name == "AXExpanded") {
    auto* flag = std::get_if<Number>(&given);
    if (!flag) return AxError::IllegalArgument;
    const bool open = flag->value != 0;
    if (!has(basics.states, ATSPI_STATE_EXPANDABLE)) return AxError::AttributeUnsupported;
    if (has(basics.states, ATSPI_STATE_EXPANDED) == open) return AxError::Success;
    const Node& acting = tree.node(*ref, ACTIONS);
    const int action = acting.actions.ok() ? expandAction(acting.actions.value, open) : -1;
    if (action < 0) return AxError::AttributeUnsupported;
    reply = desktop_->bus.call(*ref, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", action), "(b)", seconds,
                               &error);
    tree.forget();
    if (!reply) return error;
    return yes(reply) ? AxError::Success : AxError::Failure;
  }
  if (name == "AXFocused") {
    auto* flag = std::get_if<Number>(&given);
    if (!flag) return AxError::IllegalArgument;
    // Focus can be given, not taken away: another object takes it.
    if (flag->value == 0) return AxError::CannotComplete;
    if (!has(basics.states, ATSPI_STATE_FOCUSABLE) || !(basics.interfaces & COMPONENT))
      return AxError::AttributeUnsupported;
    reply = desktop_->bus.call(*ref, "org.a11y.atspi.Component", "GrabFocus", nullptr, "(b)", seconds, &error);
    tree.forget();
    if (!reply) return error;
    return yes(reply) ? AxError::Success : AxError::Failure;
  }
  return AxError::AttributeUnsupported;
}

std::vector<Ref> LinuxAccessibility::options(const Ref& combo) {
  // The items are the combo box's children, or those of the list or menu it pops up (GTK 3's
  // menu, Firefox's list), shown or not.
  constexpr size_t MOST = 1000;
  AtspiTree& tree = desktop_->tree;
  std::vector<Ref> items;
  const Node& below = tree.node(combo, CHILDREN);
  if (!below.children.ok()) return items;
  const std::vector<Ref> listed = below.children.value;
  for (const Ref& child : listed) {
    const Node& node = tree.node(child, BASICS | CHILDREN);
    if (!node.basics.ok()) continue;
    const uint32_t role = node.basics.value.role;
    if (role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_LIST || role == ATSPI_ROLE_LIST_BOX) {
      if (!node.children.ok()) continue;
      for (const Ref& item : node.children.value)
        if (items.size() < MOST) items.push_back(item);
    } else if (!isTextRole(role) && items.size() < MOST) {
      items.push_back(child);
    }
  }
  return items;
}

Ref LinuxAccessibility::chooser(const Basics& item) {
  if (item.parent.empty() || isTextRole(item.role)) return {};
  AtspiTree& tree = desktop_->tree;
  const Node& parent = tree.node(item.parent, BASICS);
  if (!parent.basics.ok()) return {};
  // GTK 3's pop-up menu of a combo box selects only the highlight: the combo box chooses.
  if (const Ref& above = parent.basics.value.parent; !above.empty()) {
    const Node& grand = tree.node(above, BASICS);
    if (grand.basics.ok() && grand.basics.value.role == ATSPI_ROLE_COMBO_BOX) {
      if (grand.basics.value.interfaces & SELECTION) return above;
      // Firefox's select chooses through the list it pops up, a menu by its role.
      if (parent.basics.value.interfaces & SELECTION) return item.parent;
    }
  }
  // A menu's Selection only highlights as well; a menu item is pressed.
  if (isMenuRole(parent.basics.value.role) || parent.basics.value.role == ATSPI_ROLE_MENU_BAR) return {};
  return parent.basics.value.interfaces & (SELECTION | TABLE) ? item.parent : Ref{};
}

AxError LinuxAccessibility::choose(const Ref& item, const Basics& basics) {
  const Ref holder = chooser(basics);
  if (holder.empty()) return AxError::AttributeUnsupported;
  AtspiTree& tree = desktop_->tree;
  const double seconds = tree.timeout(item.bus);
  AxError error = AxError::Success;
  VariantPtr at =
      desktop_->bus.call(item, "org.a11y.atspi.Accessible", "GetIndexInParent", nullptr, "(i)", seconds, &error);
  if (!at) return error;
  gint32 index = -1;
  g_variant_get(at.get(), "(i)", &index);
  if (index < 0) return AxError::Failure;
  const uint32_t offers = tree.node(holder, BASICS).basics.value.interfaces;
  bool chosen = false;
  if (offers & SELECTION) {
    VariantPtr reply = desktop_->bus.call(holder, "org.a11y.atspi.Selection", "SelectChild",
                                          g_variant_new("(i)", index), "(b)", seconds, &error);
    chosen = yes(reply);
  }
  // A table of several columns chooses whole rows (GTK 3's tree views): the cell's row is chosen.
  if (!chosen && (offers & TABLE)) {
    VariantPtr row = desktop_->bus.call(holder, "org.a11y.atspi.Table", "GetRowAtIndex", g_variant_new("(i)", index),
                                        "(i)", seconds, &error);
    gint32 number = -1;
    if (row) g_variant_get(row.get(), "(i)", &number);
    if (number >= 0)
      chosen = yes(desktop_->bus.call(holder, "org.a11y.atspi.Table", "AddRowSelection", g_variant_new("(i)", number),
                                      "(b)", seconds, &error));
  }
  tree.forget();
  return chosen ? AxError::Success : AxError::Failure;
}

Element LinuxAccessibility::application(int32_t pid) { return atspiElement(Ref{desktop_->busOf(pid), ROOT_PATH}); }

void LinuxAccessibility::setTimeout(const Element& handle, double seconds) {
  if (const Ref* ref = refOf(handle); ref && !ref->bus.empty()) desktop_->tree.setTimeout(ref->bus, seconds);
}

bool LinuxAccessibility::trusted() { return desktop_->trusted(); }

std::optional<uint64_t> LinuxAccessibility::windowsState(int32_t pid) {
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return std::nullopt;
  WindowSystem* system = desktop_->system();
  return system ? system->state() : std::nullopt;
}

void LinuxAccessibility::watchTitle(const Element& window) {
  const Ref* ref = refOf(window);
  if (!ref || ref->bus.empty()) return;
  // Toolkits give the window's accessible name and the window system's title the same text.
  WindowSystem* system = desktop_->system();
  if (!system) return;
  if (auto shown = desktop_->shownWindow(*ref)) system->watchTitle(*shown);
}

std::optional<uint64_t> LinuxAccessibility::changeEvents(const Element& app) {
  const Ref* ref = refOf(app);
  if (!ref || ref->bus.empty()) return std::nullopt;
  return desktop_->bus.eventsFrom(ref->bus);
}

bool LinuxAccessibility::trustedPrompting() {
  if (desktop_->trusted()) return true;
  // The bus answers but toolkits were not asked to take part: turn that on, as a screen reader does.
  AtspiBus& bus = desktop_->bus;
  if (!bus.answers() || !bus.enableToolkit()) return false;
  return bus.toolkitEnabled();
}

Need LinuxAccessibility::plannedNeeds(const Basics& basics) {
  if (!enters(basics)) return 0;
  bool nameless = basics.name.empty() && basics.description.empty();
  Need need = 0;
  for (const auto& [attribute, when] : plan_) {
    if (when == Asked::Nameless && !nameless) continue;
    if (when == Asked::Presented && !presented(basics)) continue;
    need |= factsFor(attribute, basics);
  }
  return need;
}

void LinuxAccessibility::prefetch(const std::vector<Element>& elements, const ReadPlan& plan) {
  plan_.clear();
  for (const Planned& planned : plan) plan_.emplace_back(std::string(planned.attribute), planned.when);
  std::vector<Ref> refs;
  for (const Element& element : elements)
    if (const Ref* ref = refOf(element); ref && !ref->bus.empty() && ref->path != ROOT_PATH) refs.push_back(*ref);
  desktop_->tree.fetch(refs, [this](const Basics& basics) { return plannedNeeds(basics); });
}

}  // namespace qc
