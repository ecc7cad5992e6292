// Input through XTest on the GTK widget factory: clicks land where asked (raising the window when
// another covers the place), text arrives exactly, shortcuts work, the pointer ends where asked.

#include <xcb/xcb.h>

#include <cstdlib>

#include "base/failure.h"
#include "tests/linux/gtk_support.h"

namespace qc {

namespace {
using Input = OnGtk;
constexpr EventFlags CONTROL = 0x40000;

// Moves to the point before pressing, and releases at the same point so that the pair is a click
// and not a drag.
void click(int pid, double x, double y) {
  events().mouse(pid, MouseType::Moved, x, y, 0, 0, 1);
  events().mouse(pid, MouseType::LeftDown, x, y, 0, 0, 1);
  events().mouse(pid, MouseType::LeftUp, x, y, 0, 0, 1);
}

// The text is empty, so the key code and flags alone decide what is pressed. This is how code 0
// can stand for a key here, while type() sends the same code with text.
void press(int pid, uint16_t code, EventFlags flags = 0) {
  events().key(pid, code, true, flags, u"");
  events().key(pid, code, false, flags, u"");
}

// Both the down and the up event carry the text, yet it must arrive once; the tests compare the
// whole value of the entry.
void type(int pid, const std::u16string& text) {
  events().key(pid, 0, true, 0, text);
  events().key(pid, 0, false, 0, text);
}

// An entry that takes text (not the one inside a combo box).
std::optional<Seen> enabledEntry() {
  // The checks on values already read come first, so the element is queried only for candidates
  // that pass them. An unknown enabled state counts as disabled, and isSettable must both succeed
  // and report true.
  return OnGtk::first([](const Seen& s) {
    bool settable = false;
    return s.role == "AXTextField" && s.value != "comboboxentry" && s.box &&
           flag(s.element, "AXEnabled").value_or(false) &&
           accessibility().isSettable(s.element, "AXValue", settable) == AxError::Success && settable;
  });
}

// Where the pointer is on the screen.
std::pair<int, int> pointer() {
  // Asks the X server over a connection of its own, so the answer doesn't depend on what the event
  // code believes it did.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
  // Without a reply the position is -1, -1, which no expected point on the screen equals. The
  // coordinates are copied out before the reply is freed.
  std::pair<int, int> at{reply ? reply->root_x : -1, reply ? reply->root_y : -1};
  std::free(reply);
  xcb_disconnect(c);
  return at;
}

// An enabled plain check box on the screen, and a click at its box.
std::optional<Seen> checkBox() {
  return OnGtk::first([](const Seen& s) {
    // Only the values 0 and 1 are taken, so a click has a definite state to flip. The box must be
    // present because clickBoxOf reads it without checking.
    return s.role == "AXCheckBox" && s.subrole.empty() && (s.value == "0" || s.value == "1") && s.box &&
           flag(s.element, "AXEnabled").value_or(false);
  });
}

// Aims 8 pixels in from the left edge at half height, where the box is drawn, rather than at the
// label. A frame at 100, 40 with height 20 is clicked at 108, 50.
void clickBoxOf(const Seen& box) { click(OnGtk::pid(), box.box->x + 8, box.box->y + box.box->height / 2); }

TEST_F(Input, AClickAtACheckBoxFlipsIt) {
  auto box = checkBox();
  ASSERT_TRUE(box);
  clickBoxOf(*box);
  // Compared with the value read before the click, so the test works whichever state the box
  // starts in. It polls because the application handles the click in its own time.
  EXPECT_TRUE(eventually([&] { return textOf(box->element, "AXValue") != box->value; }));
}

TEST_F(Input, AClickRaisesTheTargetsWindowWhenAnotherCoversThePlace) {
  auto box = checkBox();
  ASSERT_TRUE(box);
  // Another client's window over the whole screen.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t cover = xcb_generate_id(c);
  // The value mask is 0, so override-redirect stays off and a window manager may stack other
  // windows above this one.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0, screen->width_in_pixels,
                    screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, cover);
  // The reply itself is unused. Waiting for it sends the buffered requests and proves the server
  // has processed the create and map requests before the click.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  clickBoxOf(*box);
  // The flip shows that the click reached the check box and not the cover. As an expectation it
  // lets the cover be destroyed even on failure.
  EXPECT_TRUE(eventually([&] { return textOf(box->element, "AXValue") != box->value; }));
  xcb_destroy_window(c, cover);
  xcb_disconnect(c);
}

TEST_F(Input, TypedTextArrivesExactlyAndShortcutsEditIt) {
  auto entry = enabledEntry();
  ASSERT_TRUE(entry);
  // Emptied first, because the check below compares the entire value; then focused, because typed
  // keys go to the focused widget.
  ASSERT_EQ(accessibility().set(entry->element, "AXValue", std::string()), AxError::Success);
  ASSERT_EQ(accessibility().set(entry->element, "AXFocused", Number{1, true}), AxError::Success);
  type(pid(), u"Typed Xyz-123 éß €");
  EXPECT_TRUE(eventually([&] { return textOf(entry->element, "AXValue") == "Typed Xyz-123 éß €"; }))
      << textOf(entry->element, "AXValue");

  // ctrl+a, then backspace.
  press(pid(), 0, CONTROL);
  // The shortcut has selected everything, so a single backspace must empty the entry. Had ctrl+a
  // not worked, only the last character would go.
  press(pid(), 51);
  EXPECT_TRUE(eventually([&] { return textOf(entry->element, "AXValue").empty(); }))
      << textOf(entry->element, "AXValue");
}

TEST_F(Input, TextWithMoreDifferentCharactersThanSpareKeysArrivesWhole) {
  auto entry = enabledEntry();
  ASSERT_TRUE(entry);
  ASSERT_EQ(accessibility().set(entry->element, "AXValue", std::string()), AxError::Success);
  ASSERT_EQ(accessibility().set(entry->element, "AXFocused", Number{1, true}), AxError::Success);
  // In pieces of at most 16 units, as the keyboard commands send text.
  const std::u16string pieces[] = {u"abcdefghijklmnop", u"qrstuvwxyzABCDEF", u"GHIJKLMNOPQRSTUV", u"WXYZ0123456789äö",
                                   u"üÄÖÜ"};
  // The pieces hold 68 different characters and follow each other without a wait. A key reused for
  // a later character before the application has handled the earlier one would show up as a wrong
  // letter in the final comparison.
  for (const auto& piece : pieces) type(pid(), piece);
  const std::string all = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789äöüÄÖÜ";
  EXPECT_TRUE(eventually([&] { return textOf(entry->element, "AXValue") == all; }))
      << textOf(entry->element, "AXValue");
}

TEST_F(Input, ScrollingAndDraggingLeaveThePointerWhereAsked) {
  Element main = window();
  auto box = frame(main);
  ASSERT_TRUE(box);
  events().scroll(pid(), box->x + 200, box->y + 300, -3, 0, 0);
  // Checked without polling: the pointer must already be at the place when scroll returns. The
  // offsets stay well inside the frame's coordinates, whose fractions are cut off for the
  // comparison.
  EXPECT_EQ(pointer(), std::make_pair(int(box->x) + 200, int(box->y) + 300));
  events().mouse(pid(), MouseType::LeftDown, box->x + 20, box->y + 600, 0, 0, 1);
  // The drag goes through a point between start and end, and the release repeats the last point,
  // so the pointer should rest there and not return to where the press was.
  events().mouse(pid(), MouseType::LeftDragged, box->x + 60, box->y + 610, 0, 0, 1);
  events().mouse(pid(), MouseType::LeftDragged, box->x + 100, box->y + 620, 0, 0, 1);
  events().mouse(pid(), MouseType::LeftUp, box->x + 100, box->y + 620, 0, 0, 1);
  EXPECT_EQ(pointer(), std::make_pair(int(box->x) + 100, int(box->y) + 620));
}

TEST_F(Input, AKeyNoTableHasCannotBeMade) {
  // FAIL is reached only if neither key event throws. The exact message is checked too, so a
  // Failure raised for another reason doesn't pass.
  try {
    press(pid(), 10);  // the ISO section key, not on an ANSI keyboard
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "the event could not be made");
  }
}
}  // namespace

}  // namespace qc
