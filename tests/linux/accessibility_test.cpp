// Accessibility over AT-SPI on the GTK widget factory: the tree in the port's words, the batched
// fetching against plain one-call-at-a-time reading, element identity, actions and settable
// attributes.

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/linux/linux_accessibility.h"
#include "tests/linux/gtk_support.h"

namespace qc {

namespace {
using Accessible = OnGtk;

bool has(const std::vector<Seen>& all, const std::string& role, const std::string& subrole, const std::string& title) {
  return std::any_of(all.begin(), all.end(), [&](const Seen& s) {
    return s.role == role && s.subrole == subrole && s.title == title && s.box;
  });
}

TEST_F(Accessible, TheMainWindowIsPresentedWithItsWidgetsInThePortsWords) {
  Element main = window();
  ASSERT_TRUE(main);
  EXPECT_EQ(textOf(main, "AXRole"), "AXWindow");
  // GTK leaves the window nameless; the X window's title stands in.
  EXPECT_EQ(textOf(main, "AXTitle"), "gtk3-widget-factory");
  auto box = frame(main);
  ASSERT_TRUE(box);
  EXPECT_GE(box->width, 100);
  EXPECT_GE(box->height, 100);

  auto all = everything();
  EXPECT_TRUE(has(all, "AXButton", "", "Sans Regular"));
  EXPECT_TRUE(has(all, "AXCheckBox", "", "checkbutton"));
  EXPECT_TRUE(has(all, "AXCheckBox", "AXToggle", "togglebutton"));
  EXPECT_TRUE(has(all, "AXRadioButton", "", "radiobutton"));
  EXPECT_TRUE(has(all, "AXRadioButton", "AXTabButton", "page 1"));
  EXPECT_TRUE(has(all, "AXTabGroup", "", ""));
  EXPECT_TRUE(has(all, "AXTextField", "", ""));
  EXPECT_TRUE(has(all, "AXSlider", "", ""));
  // Static texts carry their text as their value, not as a title.
  auto label = std::find_if(all.begin(), all.end(), [](const Seen& s) { return s.role == "AXStaticText"; });
  ASSERT_NE(label, all.end());
  EXPECT_EQ(label->title, "");
  EXPECT_FALSE(label->value.empty());
  // A check value is 0, 1 or 2; an entry's value is its text; a slider's its number.
  for (const Seen& s : all) {
    if (s.role == "AXCheckBox" || s.role == "AXRadioButton") {
      EXPECT_TRUE(s.value == "0" || s.value == "1" || s.value == "2") << s.title;
    }
  }
  auto entry =
      std::find_if(all.begin(), all.end(), [](const Seen& s) { return s.role == "AXTextField" && s.value == "entry"; });
  EXPECT_NE(entry, all.end());
  // Scroll bars are there, as window furniture for the reader to leave out.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Seen& s) { return s.role == "AXScrollBar"; }));
}

TEST_F(Accessible, ObjectsThatAreNotShownAreLeftOut) {
  // The items of a closed combo box's menu are unmapped: not shown, so not listed; the page of a
  // notebook's other tab neither.
  auto all = everything();
  EXPECT_FALSE(std::any_of(all.begin(), all.end(), [](const Seen& s) { return s.title == "Donald Duck"; }));
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Seen& s) { return s.role == "AXPopUpButton"; }));
  for (const Seen& s : all)
    EXPECT_TRUE(s.box || s.role == "AXMenuItem" || s.role == "AXMenu") << s.role << " " << s.title;
}

// The tree as AT-SPI gives it, one call after another: role, name and children of every object.
struct Plain {
  uint32_t role;
  std::string name;
  bool showing = true;
  std::vector<Plain> children;
};

Plain plainly(AtspiBus& bus, const Ref& ref) {
  Plain made{0, "", true, {}};
  if (auto states = bus.call(ref, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)", 3)) {
    GVariantIter* words = nullptr;
    g_variant_get(states.get(), "(au)", &words);
    guint32 low = 0;
    if (g_variant_iter_next(words, "u", &low)) made.showing = (low >> ATSPI_STATE_SHOWING) & 1;
    g_variant_iter_free(words);
  }
  if (auto role = bus.call(ref, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)", 3))
    g_variant_get(role.get(), "(u)", &made.role);
  if (auto name = bus.call(ref, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)", 3)) {
    GVariant* boxed = nullptr;
    g_variant_get(name.get(), "(v)", &boxed);
    made.name = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
  }
  if (auto list = bus.call(ref, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))", 3)) {
    GVariantIter* iter = nullptr;
    g_variant_get(list.get(), "(a(so))", &iter);
    const char *name = nullptr, *path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) {
      Plain child = plainly(bus, Ref{name, path});
      if (child.role != ATSPI_ROLE_MENU_BAR && child.showing) made.children.push_back(std::move(child));
    }
    g_variant_iter_free(iter);
  }
  return made;
}

Plain batched(LinuxDesktop& state, const Element& element) {
  const Ref* ref = refOf(element);
  const Node& node = state.tree.node(*ref, BASICS);
  Plain made{node.basics.value.role, node.basics.value.name, true, {}};
  for (const Element& child : children(element)) made.children.push_back(batched(state, child));
  return made;
}

void expectSame(const Plain& a, const Plain& b, const std::string& where) {
  EXPECT_EQ(a.role, b.role) << where;
  EXPECT_EQ(a.name, b.name) << where;
  ASSERT_EQ(a.children.size(), b.children.size()) << where << " '" << a.name << "'";
  for (size_t i = 0; i < a.children.size(); ++i)
    expectSame(a.children[i], b.children[i], where + "/" + std::to_string(i));
}

TEST_F(Accessible, FetchingInBatchesGivesTheTreeThatOneCallAtATimeGives) {
  Element main = window();
  ASSERT_TRUE(main);
  Plain fast = batched(state(), main);
  // Several batches went out, each with many calls in flight.
  EXPECT_GT(state().tree.calls(), 4 * state().tree.batches());
  Plain slow = plainly(state().bus, *refOf(main));
  expectSame(fast, slow, "window");
}

TEST_F(Accessible, TheSameObjectGivesEqualElementsAcrossRequests) {
  auto before = everything();
  machine().refresh();
  auto after = everything();
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(before[i].element == after[i].element);
    EXPECT_EQ(before[i].element.hash(), after[i].element.hash());
  }
  EXPECT_FALSE(before.front().element == before.back().element);
}

TEST_F(Accessible, AVanishedObjectOrApplicationReadsAsAnInvalidElement) {
  const std::string bus = refOf(window())->bus;
  Element gone = atspiElement(Ref{bus, "/org/a11y/atspi/accessible/999999"});
  EXPECT_EQ(accessibility().attribute(gone, "AXRole").error, AxError::InvalidElement);
  Element ended = atspiElement(Ref{":1.99999", "/org/a11y/atspi/accessible/1"});
  EXPECT_EQ(accessibility().attribute(ended, "AXRole").error, AxError::InvalidElement);
  EXPECT_EQ(accessibility().perform(gone, "AXPress"), AxError::InvalidElement);
  // A process with no accessible application has an element without windows.
  EXPECT_FALSE(accessibility().attribute(accessibility().application(999999), "AXMainWindow").ok());
  EXPECT_TRUE(accessibility().attribute(accessibility().application(pid()), "AXMainWindow").ok());
}

TEST_F(Accessible, PressingACheckBoxAndAToggleButtonFlipsThem) {
  for (const char* subrole : {"", "AXToggle"}) {
    auto box = first([&](const Seen& s) {
      return s.role == "AXCheckBox" && s.subrole == subrole && s.value == "0" && s.box &&
             flag(s.element, "AXEnabled").value_or(false);
    });
    ASSERT_TRUE(box) << subrole;
    auto actions = qc::actions(box->element);
    EXPECT_NE(std::find(actions.begin(), actions.end(), "AXPress"), actions.end());
    ASSERT_EQ(accessibility().perform(box->element, "AXPress"), AxError::Success);
    EXPECT_TRUE(eventually([&] { return textOf(box->element, "AXValue") == "1"; })) << subrole;
  }
}

TEST_F(Accessible, AnEntryTakesTextAndTheFocus) {
  auto entry = first([](const Seen& s) {
    return s.role == "AXTextField" && s.value == "entry" && flag(s.element, "AXEnabled").value_or(false);
  });
  ASSERT_TRUE(entry);
  bool settable = false;
  ASSERT_EQ(accessibility().isSettable(entry->element, "AXValue", settable), AxError::Success);
  EXPECT_TRUE(settable);
  ASSERT_EQ(accessibility().set(entry->element, "AXValue", std::string("Grüße é€ 😀")), AxError::Success);
  EXPECT_TRUE(eventually([&] { return textOf(entry->element, "AXValue") == "Grüße é€ 😀"; }));

  // A text field is focused rather than pressed: its "activate" is the Return key.
  auto actions = qc::actions(entry->element);
  EXPECT_EQ(std::find(actions.begin(), actions.end(), "AXPress"), actions.end());
  ASSERT_EQ(accessibility().isSettable(entry->element, "AXFocused", settable), AxError::Success);
  EXPECT_TRUE(settable);
  ASSERT_EQ(accessibility().set(entry->element, "AXFocused", Number{1, true}), AxError::Success);
  EXPECT_TRUE(eventually([&] { return flag(entry->element, "AXFocused").value_or(false); }));

  // A check box takes no text.
  auto box = first([](const Seen& s) { return s.role == "AXCheckBox"; });
  ASSERT_EQ(accessibility().isSettable(box->element, "AXValue", settable), AxError::Success);
  EXPECT_FALSE(settable);
  EXPECT_NE(accessibility().set(box->element, "AXValue", std::string("x")), AxError::Success);
}

TEST_F(Accessible, TrustNeedsTheBusAndToolkitAccessibility) {
  EXPECT_TRUE(accessibility().trusted());
  EXPECT_TRUE(accessibility().trustedPrompting());
  // Kept between requests, yet toolkit accessibility turned off elsewhere is noticed, and turning it
  // on again is too.
  auto enable = [](bool on) {
    const std::string command =
        "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
        "org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<" +
        std::string(on ? "true" : "false") + ">' >/dev/null";
    return std::system(command.c_str()) == 0;
  };
  ASSERT_TRUE(enable(false));
  EXPECT_TRUE(eventually([] { return !accessibility().trusted(); }));
  EXPECT_TRUE(accessibility().trustedPrompting());
  machine().refresh();  // the next request
  EXPECT_TRUE(accessibility().trusted());
  ASSERT_TRUE(enable(true));
}
}  // namespace

}  // namespace qc
