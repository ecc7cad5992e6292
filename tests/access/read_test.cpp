// Reading windows through the built helper on simulated desktops, replies compared exactly.

#include <gtest/gtest.h>

#include "tests/support/sim_session.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Runs one helper session per test on a simulated desktop given as JSON, sends it `read` requests
// and compares the replies as text or as parsed JSON. A session hands out references e1, e2 and so
// on as elements are first reported and keeps them for later reads, so the order of requests
// within a test decides which numbers are expected. Expected trees are laid out with spaces for
// the eye and pass through `compact` before they are compared with the helper's unspaced replies.
// The tests cover the tree and the interactive list, depth, reading below a reference, errors, the
// element budget and how values are reported.
const Json NOTES = {{"app", "com.example.notes"}};

// `params` is taken by value, so shared constants such as NOTES stay unchanged. A key present in
// both takes its value from `more`.
Json with(Json params, const Json& more) {
  for (auto& [key, value] : more.items()) params[key] = value;
  return params;
}

// The whole tree of the notes fixture as a fresh helper first reads it.
const char* const NOTES_TREE = R"([
  {"ref": "e1", "role": "window", "name": "Save", "box": {"x": 0, "y": 0, "width": 800, "height": 600}, "children": [
    {"ref": "e2", "role": "button", "name": "Close", "box": {"x": 7, "y": 3, "width": 14, "height": 14}},
    {"ref": "e3", "role": "button", "name": "Save", "box": {"x": 10, "y": 30, "width": 80, "height": 24}},
    {"ref": "e4", "role": "text", "name": "Save", "box": {"x": 100, "y": 30, "width": 40.5, "height": 16}},
    {"ref": "e5", "role": "group", "name": "Options", "children": [
      {"ref": "e6", "role": "checkbox", "name": "Wrap lines", "states": ["partly checked"]},
      {"ref": "e7", "role": "switch", "name": "Dark", "states": ["disabled"]}]},
    {"ref": "e8", "role": "tree", "name": "Notes list", "children": [
      {"ref": "e9", "role": "row", "states": ["disabled", "collapsed"], "children": [
        {"ref": "e10", "role": "text", "name": "Groceries"}]},
      {"ref": "e11", "role": "row", "states": ["selected"], "children": [
        {"ref": "e12", "role": "text", "name": "Notes list item"}]}]},
    {"ref": "e13", "role": "searchbox", "name": "Search", "value": "milk", "states": ["focused"]},
    {"ref": "e14", "role": "textbox", "name": "Title"},
    {"ref": "e15", "role": "menuitem", "name": "Bold", "states": ["checked"]},
    {"ref": "e16", "role": "link", "name": "Help"}]},
  {"ref": "e19", "role": "menubar", "children": [
    {"ref": "e17", "role": "menuitem", "name": "File"},
    {"ref": "e18", "role": "menuitem", "name": "Edit"}]}
])";

// The same elements as in NOTES_TREE, flattened. The numbers have gaps because windows, texts,
// groups and rows are left out yet keep their references. A menu item inside the window (e15) is
// listed, those of the menu bar (e17, e18) are not. The text must begin with the bracket itself,
// since a test cuts off the first character to put another element in front.
const char* const NOTES_INTERACTIVE = R"([
  {"ref": "e2", "role": "button", "name": "Close", "box": {"x": 7, "y": 3, "width": 14, "height": 14}},
  {"ref": "e3", "role": "button", "name": "Save", "box": {"x": 10, "y": 30, "width": 80, "height": 24}},
  {"ref": "e6", "role": "checkbox", "name": "Wrap lines", "states": ["partly checked"]},
  {"ref": "e7", "role": "switch", "name": "Dark", "states": ["disabled"]},
  {"ref": "e13", "role": "searchbox", "name": "Search", "value": "milk", "states": ["focused"]},
  {"ref": "e14", "role": "textbox", "name": "Title"},
  {"ref": "e15", "role": "menuitem", "name": "Bold", "states": ["checked"]},
  {"ref": "e16", "role": "link", "name": "Help"}
])";

// A window of `count` buttons named b0, b1, …
std::string manyButtons(int count) {
  // The buttons have neither position nor size, so they are reported without a box and lie outside
  // no limit but the element budget.
  Json buttons = Json::array();
  for (int i = 0; i < count; ++i) buttons.push_back({{"AXRole", "AXButton"}, {"AXTitle", "b" + std::to_string(i)}});
  Json window = {{"AXRole", "AXWindow"}, {"AXPosition", {0, 0}}, {"AXSize", {10, 10}}, {"children", buttons}};
  // The braces around `window` make an array of one, which is the form the desktop expects for a
  // list.
  Json app = {{"id", "com.example.many"}, {"pid", 600}, {"main", 0}, {"windows", {window}}};
  return Json{{"running", {app}}}.dump();
}
}  // namespace

TEST(Read, BothFormsGiveTheSameReferencesReadAfterRead) {
  SimSession helper(fixture("access/notes.json"));
  EXPECT_EQ(helper.ask("read", NOTES), compact(NOTES_TREE));
  EXPECT_EQ(helper.ask("read", with(NOTES, {{"filter", "interactive"}})), compact(NOTES_INTERACTIVE));
  // Reading the tree once more after the interactive list shows that the other form neither
  // renumbered anything nor used up references.
  EXPECT_EQ(helper.ask("read", NOTES), compact(NOTES_TREE));
  // A filter spelled otherwise is the tree.
  EXPECT_EQ(helper.ask("read", with(NOTES, {{"filter", "Interactive"}})), compact(NOTES_TREE));

  // After the desktop is read again, elements keep their references, by id or by their place.
  std::string desktop = fixture("access/notes.json");
  // The text ends with the opening of the close button's object, so that putting it in place of
  // that opening inserts a whole new button just before it.
  std::string added = R"({"id": "added", "AXRole": "AXButton", "AXTitle": "Added"},
          {"id": "close",)";
  // The fixture must hold this opening exactly as spelled here, spaces included; otherwise `find`
  // gives npos and `replace` throws.
  desktop.replace(desktop.find(R"({"id": "close",)"), std::string(R"({"id": "close",)").size(), added);
  helper.rewrite(desktop);
  std::string again = helper.ask("read", with(NOTES, {{"filter", "interactive"}}));
  // The tree used e1 to e19, so the new button gets e20 although it comes first in the list. Its
  // siblings keep their numbers despite having moved one place on.
  EXPECT_EQ(again, compact(R"([{"ref": "e20", "role": "button", "name": "Added"},)" +
                           std::string(NOTES_INTERACTIVE).substr(1)));
}

TEST(Read, DepthLimitsTheTreeButNotTheInteractiveList) {
  SimSession helper(fixture("access/notes.json"));
  // The window is level 1, so its contents go, while the menu bar still shows its items. What
  // depth cuts off gets no reference: the menu items follow the window as e2 and e3, and the bar
  // comes after its items as e4.
  EXPECT_EQ(
      helper.ask("read", with(NOTES, {{"depth", 1}})),
      compact(R"([{"ref": "e1", "role": "window", "name": "Save", "box": {"x": 0, "y": 0, "width": 800, "height": 600}},
                        {"ref": "e4", "role": "menubar", "children": [{"ref": "e2", "role": "menuitem", "name": "File"},
                                                                      {"ref": "e3", "role": "menuitem", "name": "Edit"}]}])"));
  // Level 2 holds what nameless groups hold, however deep; named containers lose their contents.
  std::string second = helper.ask("read", with(NOTES, {{"depth", 2.9}}));
  // The brace right after the name proves that no `children` member follows. Depth 2.9 counts as
  // 2; rounded up to 3 it would let "Wrap lines" through. Close, Save and the text took e5 to e7,
  // hence e8 here.
  EXPECT_NE(second.find(R"({"ref":"e8","role":"group","name":"Options"},)"), std::string::npos) << second;
  EXPECT_NE(second.find(R"({"ref":"e9","role":"tree","name":"Notes list"},)"), std::string::npos) << second;
  EXPECT_NE(second.find(R"("name":"Help"})"), std::string::npos) << second;
  EXPECT_EQ(second.find("Wrap lines"), std::string::npos) << second;
  // Depth has a floor of 1: zero still gives the window rather than an empty reply.
  EXPECT_EQ(helper.ask("read", with(NOTES, {{"depth", 0}})), helper.ask("read", with(NOTES, {{"depth", 1}})));
  // A depth that is not a number is no limit; the interactive list ignores depth.
  std::string whole = helper.ask("read", with(NOTES, {{"depth", "1"}}));
  EXPECT_NE(whole.find("Wrap lines"), std::string::npos) << whole;
  std::string listed = helper.ask("read", with(NOTES, {{"filter", "interactive"}, {"depth", 1}}));
  EXPECT_NE(listed.find("Help"), std::string::npos) << listed;
}

TEST(Read, FromAReferenceReadsBelowItWithoutTheMenuBar) {
  SimSession helper(fixture("access/notes.json"));
  // The reply is not needed, but without this read no references would exist for the requests
  // below.
  helper.ask("read", NOTES);
  EXPECT_EQ(helper.ask("read", with(NOTES, {{"ref", "e5"}})),
            compact(R"([{"ref": "e5", "role": "group", "name": "Options", "children": [
                          {"ref": "e6", "role": "checkbox", "name": "Wrap lines", "states": ["partly checked"]},
                          {"ref": "e7", "role": "switch", "name": "Dark", "states": ["disabled"]}]}])"));
  // The group asked for is not interactive itself, so only what it holds is listed.
  EXPECT_EQ(helper.ask("read", with(NOTES, {{"ref", "e5"}, {"filter", "interactive"}})),
            compact(R"([{"ref": "e6", "role": "checkbox", "name": "Wrap lines", "states": ["partly checked"]},
                        {"ref": "e7", "role": "switch", "name": "Dark", "states": ["disabled"]}])"));
  EXPECT_EQ(helper.ask("read", with(NOTES, {{"ref", "e18"}})),
            compact(R"([{"ref": "e18", "role": "menuitem", "name": "Edit"}])"));
  EXPECT_EQ(helper.ask("read", with(NOTES, {{"ref", "e99"}})),
            "error: e99 is not a reference this window has given; read it again");
  // e5 was given for the notes window, and a reference does not carry over to another app.
  EXPECT_EQ(helper.ask("read", {{"app", "com.example.calc"}, {"ref", "e5"}}),
            "error: e5 is not a reference this window has given; read it again");
  // A reference that is not a string reads the window, and still leaves the menu bar out.
  std::string window = helper.ask("read", with(NOTES, {{"ref", 5}, {"depth", 1}}));
  EXPECT_EQ(
      window,
      compact(
          R"([{"ref": "e1", "role": "window", "name": "Save", "box": {"x": 0, "y": 0, "width": 800, "height": 600}}])"));
}

TEST(Read, TargetFailuresComeFirst) {
  SimSession helper(fixture("access/notes.json"));
  // Nothing has been read, so e1 is unknown as well, yet the reply speaks of the app. The next
  // request shows that ids are matched with regard to case.
  EXPECT_EQ(helper.ask("read", {{"ref", "e1"}}), "error: `app` is the app's id, from `apps`");
  EXPECT_EQ(helper.ask("read", {{"app", "com.example.Notes"}, {"ref", "e1"}}),
            "error: com.example.Notes is not running; open it first");
}

TEST(Read, StopsAfterTheBudgetOfExaminedElementsWithoutAMarker) {
  SimSession helper(manyButtons(6500));
  Json tree = Json::parse(helper.ask("read", {{"app", "com.example.many"}}));
  ASSERT_EQ(tree.size(), 1u);
  // The window is the first of the 6000; 5999 of its buttons follow, the rest are left out.
  const Json& buttons = tree[0]["children"];
  ASSERT_EQ(buttons.size(), 5999u);
  EXPECT_EQ(buttons.back()["name"], "b5998");
  EXPECT_EQ(tree[0].size(), 4u);  // ref, role, box, children: nothing marks the cut
  // The window is not listed here but still uses one of the 6000, so the count is again 5999 and
  // not 6000.
  Json listed = Json::parse(helper.ask("read", {{"app", "com.example.many"}, {"filter", "interactive"}}));
  EXPECT_EQ(listed.size(), 5999u);
}

TEST(Read, ValuesAreCutAtTwoThousandCharactersAndLeftOutWhenTheyRepeatTheName) {
  std::string accented;
  // "é" takes two bytes in UTF-8, so this is 10000 bytes. Cutting by bytes would leave 1000
  // letters, cutting by characters leaves the 2000 expected below.
  for (int i = 0; i < 5000; ++i) accented += "é";
  Json fields = Json::array({
      {{"AXRole", "AXTextArea"}, {"AXTitle", "Body"}, {"AXValue", accented}},
      {{"AXRole", "AXTextField"}, {"AXTitle", "Same"}, {"AXValue", "Same"}},
      {{"AXRole", "AXTextField"}, {"AXTitle", "Count"}, {"AXValue", 42}},
      {{"AXRole", "AXCheckBox"}, {"AXTitle", "On"}, {"AXValue", 1}},
      {{"AXRole", "AXStaticText"}, {"AXValue", "   "}, {"AXTitle", "Unused"}},
  });
  Json window = {{"AXRole", "AXWindow"}, {"AXPosition", {0.25, 0}}, {"AXSize", {10, 10}}, {"children", fields}};
  Json app = {{"id", "com.example.edit"}, {"pid", 601}, {"main", 0}, {"windows", {window}}};
  SimSession helper(Json{{"running", {app}}}.dump());
  // The window is level 1 and the fields level 2, so a depth of 2 is just enough to see them.
  Json tree = Json::parse(helper.ask("read", {{"app", "com.example.edit"}, {"depth", 2}}));
  const Json& kids = tree[0]["children"];
  ASSERT_EQ(kids.size(), 4u) << tree.dump();  // the blank static text is nameless and holds nothing
  std::string cut;
  for (int i = 0; i < 2000; ++i) cut += "é";
  EXPECT_EQ(kids[0]["value"], cut);
  EXPECT_FALSE(kids[1].contains("value"));
  // A numeric value is reported as a string.
  EXPECT_EQ(kids[2]["value"], "42");
  // A check box's value of 1 becomes the state "checked" and no `value` is given. Comparing the
  // dump also pins the order of members. The window and the three fields before it took e1 to e4.
  EXPECT_EQ(kids[3].dump(), R"({"ref":"e5","role":"checkbox","name":"On","states":["checked"]})");
  // The x of 0.25 comes out as a plain 0, though a box may carry a fraction, such as the width of
  // 40.5 in NOTES_TREE.
  EXPECT_EQ(tree[0]["box"].dump(), R"({"x":0,"y":0,"width":10,"height":10})");
}

TEST(Read, AnElementSaysHowManyOfItsChildrenWereLeftOut) {
  // A table of which a backend lists only the cells on the screen counts the others.
  Json cell = {{"AXRole", "AXCell"}, {"AXTitle", "A1"}, {"AXValue", "5"}};
  // The count is passed on unchanged as `more`, ahead of the children, and does not include the
  // one cell that is listed.
  Json table = {{"AXRole", "AXTable"}, {"AXTitle", "Sheet"}, {"AXChildrenLeftOut", 1048575}, {"children", {cell}}};
  Json window = {
      {"AXRole", "AXWindow"}, {"AXTitle", "Book"}, {"AXPosition", {0, 0}}, {"AXSize", {10, 10}}, {"children", {table}}};
  Json app = {{"id", "com.example.sheets"}, {"pid", 600}, {"main", 0}, {"windows", {window}}};
  SimSession helper(Json{{"running", {app}}}.dump());
  EXPECT_EQ(
      helper.ask("read", {{"app", "com.example.sheets"}}),
      compact(R"([{"ref": "e1", "role": "window", "name": "Book", "box": {"x": 0, "y": 0, "width": 10, "height": 10},
                         "children": [{"ref": "e2", "role": "table", "name": "Sheet", "more": 1048575,
                                       "children": [{"ref": "e3", "role": "cell", "name": "A1", "value": "5"}]}]}])"));
}

}  // namespace qc
