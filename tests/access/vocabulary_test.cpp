// Role words, names and state words of simulated elements, and the reference registry.

#include <gtest/gtest.h>

#include "access/attributes.h"
#include "request/parse.h"
#include "access/references.h"
#include "process/globals.h"
#include "access/target.h"
#include "access/vocabulary.h"
#include "platform/sim/sim_platform.h"
#include "base/failure.h"
#include "tests/support/child.h"
#include "base/json_value.h"

namespace qc {

namespace {
// One element as the desktop file describes it and what must be said of it: its role as the system
// gives it, the word for that role, its name, and its state words in the order they are answered.
struct Case {
  Json element;
  std::string system, said, name;
  std::vector<std::string> states;
};

// Puts the elements in one window of a simulated app and answers them as the port gives them.
std::vector<Element> elementsOf(const TempDir& dir, const Json& elements) {
  // The window needs a frame with a real size, since `target` refuses a main window without one
  // and the elements could then not be reached.
  Json window = {{"AXRole", "AXWindow"}, {"AXPosition", {0, 0}}, {"AXSize", {100, 100}}, {"children", elements}};
  Json app = {{"id", "com.example.words"}, {"pid", 801}, {"main", 0}, {"windows", {window}}};
  writeFile(dir.file("desktop.json"), Json{{"running", {app}}}.dump());
  usePlatform(makeSimPlatform(dir.file("desktop.json")));
  // The children come back in the order of the file, which lets the caller match them to its cases
  // by index.
  return children(target(windowRequest({{"app", "com.example.words"}}).app).window);
}
}  // namespace

// The role word comes from the subrole where one is known, as a check box with AXSwitch is a
// "switch". Otherwise an unlisted role loses its "AX" and its capitals: AXScrollArea becomes
// "scrollarea". A name of blanks alone, no-break and em spaces included, counts as none, so the
// button titled that way takes its description, trimmed to "Share". For static text a value that
// is present but empty ends the search, while a missing one lets the title be used.
TEST(Vocabulary, RolesNamesAndStatesOfEveryKindOfElement) {
  // States depend on the kind of element and the type of the value. A check box is "checked" at
  // the number 1 and "partly checked" at 2, but the string "1" says nothing. A tab with both
  // AXValue 1 and AXSelected is only "selected". AXEnabled false makes a row "disabled" but is not
  // told of an outline row, an image or static text. A menu item is checked by its mark character,
  // unless that is a blank.
  const Case cases[] = {
      {{{"AXTitle", "Mystery"}}, "AXUnknown", "unknown", "Mystery", {}},
      {{{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXTitle", "Password"}},
       "AXTextField",
       "textbox",
       "Password",
       {}},
      {{{"AXRole", "AXCheckBox"}, {"AXSubrole", "AXSwitch"}, {"AXTitle", "Wi-Fi"}, {"AXValue", 1}},
       "AXCheckBox",
       "switch",
       "Wi-Fi",
       {"checked"}},
      {{{"AXRole", "AXCheckBox"}, {"AXSubrole", "AXToggle"}}, "AXCheckBox", "switch", "", {}},
      {{{"AXRole", "AXRadioButton"},
        {"AXSubrole", "AXTabButton"},
        {"AXTitle", "General"},
        {"AXValue", 1},
        {"AXSelected", true}},
       "AXRadioButton",
       "tab",
       "General",
       {"selected"}},
      {{{"AXRole", "AXTextField"}, {"AXSubrole", "AXSearchField"}}, "AXTextField", "searchbox", "", {}},
      {{{"AXRole", "Custom"}}, "Custom", "custom", "", {}},
      {{{"AXRole", "AXScrollArea"}}, "AXScrollArea", "scrollarea", "", {}},
      {{{"AXRole", "AXButton"}, {"AXSubrole", "AXCloseButton"}}, "AXButton", "button", "Close", {}},
      {{{"AXRole", "AXButton"}, {"AXSubrole", "AXFullScreenButton"}, {"AXHelp", "x"}},
       "AXButton",
       "button",
       "Full screen",
       {}},
      {{{"AXRole", "AXStaticText"}, {"AXValue", ""}, {"AXTitle", "Title"}}, "AXStaticText", "text", "", {}},
      {{{"AXRole", "AXStaticText"}, {"AXTitle", " Title "}}, "AXStaticText", "text", "Title", {}},
      {{{"AXRole", "AXStaticText"}, {"AXValue", 3.5}, {"AXEnabled", false}, {"AXExpanded", false}},
       "AXStaticText",
       "text",
       "3.5",
       {}},
      {{{"AXRole", "AXButton"}, {"AXTitle", "  \u00a0\u2003"}, {"AXDescription", "\nShare\t"}},
       "AXButton",
       "button",
       "Share",
       {}},
      {{{"AXRole", "AXTextField"},
        {"AXTitleUIElement", {{"AXRole", "AXStaticText"}, {"AXValue", "Label"}}},
        {"AXPlaceholderValue", "Hint"}},
       "AXTextField",
       "textbox",
       "Label",
       {}},
      // A title element whose AXValue is present but empty ends that step; its AXTitle is not used.
      {{{"AXRole", "AXTextField"},
        {"AXTitleUIElement", {{"AXValue", ""}, {"AXTitle", "Unused"}}},
        {"AXPlaceholderValue", "Hint"}},
       "AXTextField",
       "textbox",
       "Hint",
       {}},
      {{{"AXRole", "AXTextField"}, {"AXTitleUIElement", {{"AXTitle", "Titled"}}}},
       "AXTextField",
       "textbox",
       "Titled",
       {}},
      {{{"AXRole", "AXCheckBox"}, {"AXValue", 2}, {"AXFocused", true}},
       "AXCheckBox",
       "checkbox",
       "",
       {"focused", "partly checked"}},
      {{{"AXRole", "AXCheckBox"}, {"AXValue", "1"}}, "AXCheckBox", "checkbox", "", {}},
      {{{"AXRole", "AXRow"}, {"AXEnabled", false}, {"AXExpanded", false}},
       "AXRow",
       "row",
       "",
       {"disabled", "collapsed"}},
      {{{"AXRole", "AXOutlineRow"}, {"AXEnabled", false}}, "AXOutlineRow", "outlinerow", "", {}},
      {{{"AXRole", "AXDisclosureTriangle"}, {"AXExpanded", true}, {"AXSelected", true}},
       "AXDisclosureTriangle",
       "button",
       "",
       {"selected", "expanded"}},
      {{{"AXRole", "AXMenuItem"}, {"AXTitle", "Bold"}, {"AXMenuItemMarkChar", "✓"}, {"AXEnabled", true}},
       "AXMenuItem",
       "menuitem",
       "Bold",
       {"checked"}},
      {{{"AXRole", "AXMenuItem"}, {"AXTitle", "Plain"}, {"AXMenuItemMarkChar", " "}},
       "AXMenuItem",
       "menuitem",
       "Plain",
       {}},
      {{{"AXRole", "AXImage"}, {"AXEnabled", false}, {"AXFocused", 1}}, "AXImage", "image", "", {"focused"}},
  };
  TempDir dir;
  Json elements = Json::array();
  // All cases share one window, so a single desktop serves the whole table.
  for (const auto& c : cases) elements.push_back(c.element);
  auto found = elementsOf(dir, elements);
  // Stops the test on a mismatch, because the loop below uses the index of `found` in `cases` too.
  ASSERT_EQ(found.size(), std::size(cases));
  for (size_t i = 0; i < found.size(); ++i) {
    const Case& c = cases[i];
    Role got = role(found[i]);
    EXPECT_EQ(got.system, c.system) << c.element.dump();
    EXPECT_EQ(got.said, c.said) << c.element.dump();
    // `name` and `states` take the role word just computed, not the expected one, so a wrong word
    // can make these checks fail as well. Look at the role failure first.
    EXPECT_EQ(name(found[i], got.said), c.name) << c.element.dump();
    EXPECT_EQ(states(found[i], got.said), c.states) << c.element.dump();
  }
}

TEST(References, NumberingGoesOnAfterTheRegistryIsEmptiedPastItsBound) {
  // References belong to the work queue: the test runs there.
  work.sync([] {
    forgetReferences();
    // The count is set back by hand so that the first reference is "e1", whatever other tests in
    // this process have given before.
    references().given = 0;
    TempDir dir;
    auto found = elementsOf(dir, Json::array({{{"AXRole", "AXButton"}}}));
    const Element first = found.at(0);
    EXPECT_EQ(ref(first, "com.example.words", "button", ""), "e1");
    // The same element keeps its reference, while the app and name remembered for it are replaced
    // by those of the latest call.
    EXPECT_EQ(ref(first, "com.example.other", "button", "Now named"), "e1");
    EXPECT_EQ(references().byRef["e1"].app, "com.example.other");
    EXPECT_EQ(references().byRef["e1"].name, "Now named");

    // Elements of another backend stand in for distinct user-interface objects.
    struct Distinct : ElementHandle {
      explicit Distinct(int n) : n(n) {}
      bool same(const ElementHandle& other) const override {
        // An element of another backend, such as the simulated `first`, fails the cast and so is
        // never the same as one of these.
        auto* that = dynamic_cast<const Distinct*>(&other);
        return that && that->n == n;
      }
      // Equal elements have equal `n` and therefore equal hashes, as a hashed lookup requires.
      size_t hash() const override { return static_cast<size_t>(n); }
      int n;
    };
    // Adds REMEMBERED new elements to the one already there. With a bound of 3, `n` runs over 2, 3
    // and 4, which leaves 4 entries: one past the bound, and still not emptied.
    for (int n = 2; n <= static_cast<int>(REMEMBERED) + 1; ++n)
      ref(Element(std::make_shared<Distinct>(n)), "com.example.words", "button", "");
    EXPECT_EQ(references().refOf.size(), REMEMBERED + 1);
    // The next call empties the registry before looking the element up, so even `first`, known
    // until then, gets a new number. With a bound of 3, "e1" to "e4" were given and this is "e5".
    EXPECT_EQ(ref(first, "com.example.words", "button", ""), "e" + std::to_string(REMEMBERED + 2));
    EXPECT_EQ(references().refOf.size(), 1u);
    // Uses `count` because `byRef["e1"]` would itself add the missing entry. The old reference
    // must be gone, not lead to some other element.
    EXPECT_EQ(references().byRef.count("e1"), 0u);
    EXPECT_EQ(references().given, static_cast<int64_t>(REMEMBERED) + 2);
  });
}

}  // namespace qc
