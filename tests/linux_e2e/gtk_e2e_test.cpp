// The helper on a private headless desktop with real GTK 3 applications, through its standard
// input and output: the commands as an agent uses them on Linux.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "base/json.h"
#include "tests/support/child.h"
#include "tests/support/headless.h"
#include "tests/support/helper_session.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Sends requests to a helper process about GTK 3 programs on a headless desktop, and checks the
// replies as well as what changed on the screen. The base fixture builds the desktop first and
// then a helper in its environment; the derived fixtures choose which program the desktop runs. A
// typical test reads the window's tree, flattens it to a list, picks an element by role, name or
// state, and hands its "ref" to a later request. An effect may show some time after the reply, so
// tests poll with until() and then assert on the last answer it returned.
const Json NONE = Json::object();

// GoogleTest builds a new fixture object for each test, so desktop, helper and home folder are
// fresh and no reference or window carries over from one test to the next.
class OnDesktop : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // The order matters: the helper is started from the desktop's environment, so the desktop has to
  // exist first. Derived fixtures override SetUp to pass a program and its arguments; the tests
  // that pass nothing talk to gtk3-widget-factory without opening it.
  void start(const std::vector<std::string>& program = {}) {
    desktop_ = std::make_unique<HeadlessDesktop>(program);
    Environment env = desktop_->environment();
    // Set on a copy after the desktop has started, so this home folder reaches the helper alone
    // and keeps it away from the home of whoever runs the tests.
    env["HOME"] = home_.path();
    helper_ = std::make_unique<HelperSession>(env);
  }

  // Gives the whole reply, with its "result" or "error" key. Use it where an error is a possible
  // or awaited answer, as in polls for a window that is yet to come or about to go; result() and
  // error() below hand back just the one part.
  Json ask(const std::string& method, const Json& params = NONE) { return helper_->reply(method, params); }
  Json result(const std::string& method, const Json& params = NONE) { return helper_->result(method, params); }
  std::string error(const std::string& method, const Json& params = NONE) { return helper_->error(method, params); }

  // Asks again (a generous deadline, checked often) until `holds` says the answer is the one.
  Json until(const std::function<Json()>& asking, const std::function<bool(const Json&)>& holds) {
    // The steady clock is not moved by changes to the system time. The deadline is looked at
    // between askings and does not cut one short, so a slow request can carry the wait past 15
    // seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Asked once before the loop, so there is an answer to return in any case, and one that
    // already holds costs no sleep.
    Json got = asking();
    while (!holds(got) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      got = asking();
    }
    // Running out of time is not reported here: the last answer comes back whether or not it
    // holds. Callers therefore repeat the condition in an EXPECT or ASSERT.
    return got;
  }

  // Where the pointer is on this desktop's screen.
  std::pair<int, int> pointer() {
    // The display is named outright because xcb_connect with a null name would take DISPLAY from
    // the test's own process, which need not be this desktop.
    std::string display = desktop_->environment().at("DISPLAY");
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    // root_x and root_y count from the root window's corner, so they are screen coordinates.
    // Without a reply the result is (-1, -1), which matches no position the tests expect.
    std::pair<int, int> at{reply ? reply->root_x : -1, reply ? reply->root_y : -1};
    // XCB hands over replies allocated with malloc, so the caller frees them; free accepts null,
    // which covers the missing reply.
    std::free(reply);
    xcb_disconnect(c);
    return at;
  }

  // Members are destroyed in reverse order: the helper goes first, then the desktop it is
  // connected to, and the home folder last. Keep this order when adding members.
  TempDir home_;
  std::unique_ptr<HeadlessDesktop> desktop_;
  std::unique_ptr<HelperSession> helper_;
};

// The parameters that name the application. Tests extend them through with(), which leaves this
// constant as it is.
const Json FACTORY = {{"app", "gtk3-widget-factory"}};

// Works on its own copy of `params`. A key present in both takes the value from `more`, and nested
// objects are replaced whole, not merged. For example {"app": "a"} with {"ref": "e2"} gives
// {"app": "a", "ref": "e2"}.
Json with(Json params, const Json& more) {
  for (auto& [key, value] : more.items()) params[key] = value;
  return params;
}

// Every entry of a read answer, children included, in tree order.
void flatten(const Json& entries, std::vector<Json>& into) {
  // A parent is added before its children, so a window holding a button and a group with one text
  // gives window, button, group, text. The copies added keep their own "children", so an entry
  // from the flat list still carries its whole subtree.
  for (const Json& entry : entries) {
    into.push_back(entry);
    if (entry.contains("children")) flatten(entry["children"], into);
  }
}

// Expects a list of entries, as a read gives. To search a single entry, wrap it in an array first,
// as the menu bar check does with tree[0].
std::vector<Json> entriesOf(const Json& answer) {
  std::vector<Json> all;
  flatten(answer, all);
  return all;
}

// An entry without "states" counts as having none, so a test of !hasState also accepts an entry
// that reports no states at all.
bool hasState(const Json& entry, const std::string& state) {
  if (!entry.contains("states")) return false;
  for (const Json& s : entry["states"])
    if (s == state) return true;
  return false;
}

// Returns a copy of the earliest match in the list's order, or nullopt. Many tests use the
// optional itself as the yes or no.
std::optional<Json> first(const std::vector<Json>& all, const std::function<bool(const Json&)>& matches) {
  for (const Json& entry : all)
    if (matches(entry)) return entry;
  return std::nullopt;
}

// Pass a reference that is not empty: a missing "ref" is read as "", so an empty one would match
// an entry that carries none.
std::optional<Json> byRef(const std::vector<Json>& all, const std::string& ref) {
  return first(all, [&](const Json& e) { return e.value("ref", "") == ref; });
}

using WidgetFactory = OnDesktop;

TEST_F(WidgetFactory, AppsListsItAndWindowGivesItsSizeAndTitle) {
  Json apps = result("apps");
  // Other applications may be listed too, so the whole list is searched. The comparison is of
  // whole objects: an entry with a further key besides "id" and "name" would not match.
  bool listed = false;
  for (const Json& app : apps)
    listed = listed || app == Json{{"id", "gtk3-widget-factory"}, {"name", "Widget Factory"}};
  EXPECT_TRUE(listed) << apps.dump();

  Json window = result("window", FACTORY);
  EXPECT_EQ(window.value("title", ""), "gtk3-widget-factory");
  EXPECT_GT(window.value("width", 0), 300);
  EXPECT_GT(window.value("height", 0), 300);
  EXPECT_LE(window.value("width", 0), 1920);
}

TEST_F(WidgetFactory, ReadingShowsRealWidgetsWithNamesAndStatesAndNoScrollBars) {
  Json tree = result("read", FACTORY);
  ASSERT_TRUE(tree.is_array());
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].value("role", ""), "window");
  auto all = entriesOf(tree);
  // Requires a "box" as well as the role and name, so an element that is in the tree without a
  // place in the window does not count. `more` adds the condition of the single check.
  auto has = [&](const std::string& role, const std::string& name, const std::function<bool(const Json&)>& more) {
    return first(all,
                 [&](const Json& e) {
                   return e.value("role", "") == role && e.value("name", "") == name && e.contains("box") && more(e);
                 })
        .has_value();
  };
  auto any = [](const Json&) { return true; };
  EXPECT_TRUE(has("button", "Sans Regular", any));
  // Several widgets may share a name. Each of these lines asks whether some entry fits, so the
  // three states may come from three different check boxes.
  EXPECT_TRUE(has("checkbox", "checkbutton", [](const Json& e) { return hasState(e, "checked"); }));
  EXPECT_TRUE(has("checkbox", "checkbutton", [](const Json& e) { return hasState(e, "partly checked"); }));
  EXPECT_TRUE(has("checkbox", "checkbutton", [](const Json& e) { return hasState(e, "disabled"); }));
  // A GTK toggle button is reported with the role "switch", which is also the role the activation
  // test looks for.
  EXPECT_TRUE(has("switch", "togglebutton", [](const Json& e) { return hasState(e, "checked"); }));
  EXPECT_TRUE(has("radio", "radiobutton", any));
  EXPECT_TRUE(has("tab", "page 1", [](const Json& e) { return hasState(e, "selected"); }));
  EXPECT_TRUE(has("tab", "page 2", [](const Json& e) { return !hasState(e, "selected"); }));
  EXPECT_TRUE(
      first(all, [](const Json& e) { return e.value("role", "") == "textbox" && e.value("value", "") == "entry"; }));
  EXPECT_FALSE(first(all, [](const Json& e) { return e.value("role", "") == "scrollbar"; }));

  // The flat list holds what can be acted on, nothing else.
  Json flat = result("read", with(FACTORY, {{"filter", "interactive"}}));
  ASSERT_TRUE(flat.is_array());
  // This has to find something, because the loop below would pass on an empty list.
  EXPECT_TRUE(first(flat.get<std::vector<Json>>(), [](const Json& e) { return e.value("name", "") == "checkbutton"; }));
  for (const Json& entry : flat) {
    EXPECT_FALSE(entry.contains("children"));
    std::string role = entry.value("role", "");
    EXPECT_TRUE(role != "text" && role != "group" && role != "window" && role != "scrollbar") << entry.dump();
  }
}

TEST_F(WidgetFactory, ReferencesStayTheSameAcrossReadings) {
  auto once = entriesOf(result("read", FACTORY));
  auto again = entriesOf(result("read", FACTORY));
  // Must stop the test on a mismatch, since the loop indexes `again` by the size of `once`.
  ASSERT_EQ(once.size(), again.size());
  for (size_t i = 0; i < once.size(); ++i) {
    EXPECT_EQ(once[i].value("ref", ""), again[i].value("ref", "")) << once[i].dump();
    // Comparing the names as well catches a reference that kept its position in the list but now
    // stands for another element.
    EXPECT_EQ(once[i].value("name", ""), again[i].value("name", ""));
  }
}

TEST_F(WidgetFactory, ActivateFlipsAToggleButtonAndACheckBox) {
  auto all = entriesOf(result("read", FACTORY));
  for (std::string role : {"switch", "checkbox"}) {
    // Picks a control that is enabled, has a box and is plainly off, so that one activation has
    // one expected outcome: "checked". One that is already checked would prove nothing.
    auto off = first(all, [&](const Json& e) {
      return e.value("role", "") == role && e.contains("box") && !hasState(e, "checked") &&
             !hasState(e, "partly checked") && !hasState(e, "disabled");
    });
    ASSERT_TRUE(off) << role;
    std::string ref = (*off)["ref"];
    // An action that succeeds has nothing to report, so its result equals a default Json. The
    // reply alone does not prove the effect, hence the reading that follows.
    EXPECT_EQ(result("activate", with(FACTORY, {{"ref", ref}})), Json());
    Json after =
        until([&] { return result("read", FACTORY); },
              [&](const Json& tree) { return hasState(byRef(entriesOf(tree), ref).value_or(Json()), "checked"); });
    EXPECT_TRUE(hasState(byRef(entriesOf(after), ref).value_or(Json()), "checked")) << role;
  }
}

TEST_F(WidgetFactory, FillSetsAnEntrysTextAndLocateGivesABoxInTheWindow) {
  auto all = entriesOf(result("read", FACTORY));
  // The field is recognised by the text it starts with; a disabled one with the same text is
  // passed over because it cannot be edited.
  auto entry = first(all, [](const Json& e) {
    return e.value("role", "") == "textbox" && e.value("value", "") == "entry" && !hasState(e, "disabled");
  });
  ASSERT_TRUE(entry);
  std::string ref = (*entry)["ref"];
  // The text mixes characters of two and three bytes in UTF-8 (ü and €), so a loss on the way in
  // or on the way back would show in the comparison.
  EXPECT_EQ(result("fill", with(FACTORY, {{"ref", ref}, {"value", "Grüße é€"}})), Json());
  Json after =
      until([&] { return result("read", FACTORY); },
            [&](const Json& t) { return byRef(entriesOf(t), ref).value_or(Json()).value("value", "") == "Grüße é€"; });
  EXPECT_EQ(byRef(entriesOf(after), ref).value_or(Json()).value("value", ""), "Grüße é€");

  Json window = result("window", FACTORY);
  Json located = result("locate", with(FACTORY, {{"ref", ref}}));
  ASSERT_TRUE(located.contains("box")) << located.dump();
  Json box = located["box"];
  // The defaults in these checks are chosen to fail: a box without "x" gives -1, which is below 0,
  // and one without "width" gives 0, which is not above 0.
  EXPECT_GE(box.value("x", -1.0), 0);
  EXPECT_GE(box.value("y", -1.0), 0);
  EXPECT_GT(box.value("width", 0.0), 0);
  // The box is measured from the window's corner, so its far edge is compared with the window's
  // size: x 20 and width 120 end at 140, which must not pass the window's width.
  EXPECT_LE(box.value("x", 0.0) + box.value("width", 0.0), window.value("width", 0));
  EXPECT_LE(box.value("y", 0.0) + box.value("height", 0.0), window.value("height", 0));
}

TEST_F(WidgetFactory, AClickAtACheckBoxFlipsIt) {
  auto all = entriesOf(result("read", FACTORY));
  auto box = first(all, [](const Json& e) {
    return e.value("role", "") == "checkbox" && e.contains("box") && !hasState(e, "checked") &&
           !hasState(e, "partly checked") && !hasState(e, "disabled");
  });
  ASSERT_TRUE(box);
  std::string ref = (*box)["ref"];
  // The box a check box draws is at its left end, halfway down.
  Json at = {{"x", (*box)["box"]["x"].get<double>() + 8},
             {"y", (*box)["box"]["y"].get<double>() + (*box)["box"]["height"].get<double>() / 2}};
  // Boxes and "at" share the window's coordinates, so no conversion is needed. A check box at x
  // 20, y 100 with height 30 is clicked at (28, 115). The request carries no reference; the one
  // saved above serves to read the state back.
  EXPECT_EQ(result("click", with(FACTORY, {{"at", at}})), Json());
  Json after = until([&] { return result("read", FACTORY); },
                     [&](const Json& t) { return hasState(byRef(entriesOf(t), ref).value_or(Json()), "checked"); });
  EXPECT_TRUE(hasState(byRef(entriesOf(after), ref).value_or(Json()), "checked"));
}

TEST_F(WidgetFactory, TypedTextArrivesExactlyAndKeysEditIt) {
  auto all = entriesOf(result("read", FACTORY));
  auto entry = first(all, [](const Json& e) {
    return e.value("role", "") == "textbox" && e.value("value", "") == "entry" && !hasState(e, "disabled");
  });
  ASSERT_TRUE(entry);
  std::string ref = (*entry)["ref"];
  auto valueNow = [&] { return byRef(entriesOf(result("read", FACTORY)), ref).value_or(Json()).value("value", ""); };
  // Emptied first, so that what is read later is the typed text and nothing left from before.
  EXPECT_EQ(result("fill", with(FACTORY, {{"ref", ref}, {"value", ""}})), Json());
  // A field has no press: activating it gives it the focus.
  EXPECT_EQ(result("activate", with(FACTORY, {{"ref", ref}})), Json());
  // "type" names no element: the text goes to whatever has the focus, which is why the activation
  // has to come before it.
  EXPECT_EQ(result("type", with(FACTORY, {{"text", "Typed Xyz-123 éß €"}})), Json());
  std::string typed;
  // The asking function stores each reading in `typed`, so the answer returned by until() can be
  // dropped and `typed` holds the last value seen.
  until([&] { return Json(typed = valueNow()); }, [](const Json& v) { return v == "Typed Xyz-123 éß €"; });
  EXPECT_EQ(typed, "Typed Xyz-123 éß €");

  // Selects the whole text, so that the single backspace after it empties the field instead of
  // removing one character.
  EXPECT_EQ(result("key", with(FACTORY, {{"combo", "ctrl+a"}})), Json());
  EXPECT_EQ(result("key", with(FACTORY, {{"combo", "backspace"}})), Json());
  until([&] { return Json(typed = valueNow()); }, [](const Json& v) { return v == ""; });
  EXPECT_EQ(typed, "");
}

TEST_F(WidgetFactory, ScrollAndDragPostAndThePointerEndsWhereAsked) {
  Json window = result("window", FACTORY);
  ASSERT_TRUE(window.contains("width"));
  // The window's frame on the screen, for comparing with the pointer: the window sits where GTK
  // put it without a window manager, at the top left.
  EXPECT_EQ(result("scroll", with(FACTORY, {{"at", {{"x", 600}, {"y", 400}}}, {"by", {{"dy", 3}}}})), Json());
  // Checks that scrolling leaves the pointer at the requested point; how far the content moved is
  // not looked at. Window and screen coordinates agree here because the window sits in the top
  // left corner.
  EXPECT_EQ(pointer(), std::make_pair(600, 400));
  EXPECT_EQ(result("drag", with(FACTORY, {{"from", {{"x", 30}, {"y", 640}}}, {"to", {{"x", 130}, {"y", 660}}}})),
            Json());
  EXPECT_EQ(pointer(), std::make_pair(130, 660));
  // The helper's own answer has to agree with the position just read directly from the X server,
  // the end point of the drag.
  EXPECT_EQ(result("cursor", FACTORY), (Json{{"x", 130}, {"y", 660}}));
  EXPECT_EQ(result("move", with(FACTORY, {{"to", {{"x", 10}, {"y", 20}}}})), Json());
  EXPECT_EQ(pointer(), std::make_pair(10, 20));
}

TEST_F(WidgetFactory, AMissingAppIsNotRunning) {
  EXPECT_EQ(error("read", {{"app", "org.example.Nothing"}}), "org.example.Nothing is not running; open it first");
  EXPECT_EQ(error("click", {{"app", "org.example.Nothing"}, {"at", {{"x", 1}, {"y", 1}}}}),
            "org.example.Nothing is not running; open it first");
  // "open" fails with another message than the requests above: it needs an application that is
  // installed, while they need one that is running.
  EXPECT_EQ(error("open", {{"app", "org.example.Nothing"}}), "there is no app with that id on this computer");
}

#ifdef QC_GTK_FIXTURE
class Fixture : public OnDesktop {
 protected:
  // The first element is the program to run, and any further ones are its arguments, as the
  // fixtures below use them.
  void SetUp() override { start({QC_GTK_FIXTURE}); }
};

TEST_F(Fixture, AVanishedElementAndAClosedWindowGiveTheirMessages) {
  Json apps = result("apps");
  std::string id;
  for (const Json& app : apps)
    if (app.value("name", "") == "gtk_fixture") id = app.value("id", "");
  ASSERT_EQ(id, "gtk_fixture") << apps.dump();
  Json app = {{"app", id}};
  EXPECT_EQ(result("window", app).value("title", ""), "Fixture");

  // The window's menu bar is the application's, after the window and not inside it.
  Json tree = result("read", app);
  // Stops the test unless there are exactly two top-level entries, because tree[1] is used below.
  // The same goes for the check of the menu's size before its children are indexed.
  ASSERT_EQ(tree.size(), 2u) << tree.dump();
  EXPECT_EQ(tree[0].value("role", ""), "window");
  EXPECT_FALSE(
      first(entriesOf(Json::array({tree[0]})), [](const Json& e) { return e.value("role", "") == "menubar"; }));
  Json bar = tree[1];
  EXPECT_EQ(bar.value("role", ""), "menubar");
  ASSERT_EQ(bar["children"].size(), 2u) << bar.dump();
  EXPECT_EQ(bar["children"][0].value("name", ""), "File");
  EXPECT_EQ(bar["children"][1].value("name", ""), "Edit");
  EXPECT_EQ(bar["children"][0].value("role", ""), "menuitem");

  auto all = entriesOf(tree);
  auto vanishing = first(all, [](const Json& e) { return e.value("name", "") == "Remove me"; });
  auto closing = first(all, [](const Json& e) { return e.value("name", "") == "Close window"; });
  ASSERT_TRUE(vanishing && closing);
  // Both references come from one reading. The one for "Close window" is used only after "Remove
  // me" is gone, so it also has to survive that change.
  std::string gone = (*vanishing)["ref"];
  EXPECT_EQ(result("activate", with(app, {{"ref", gone}})), Json());
  // Polls with ask() because the error is the awaited answer: until the element has gone, "locate"
  // may still succeed.
  Json answer = until(
      [&] {
        return ask("locate", with(app, {{"ref", gone}}));
      },
      [](const Json& reply) { return reply.contains("error"); });
  EXPECT_EQ(answer.value("error", ""), gone + " is no longer in the window; read it again");

  EXPECT_EQ(result("activate", with(app, {{"ref", (*closing)["ref"]}})), Json());
  // The program is still running with its window closed, so the message differs from the "is not
  // running" one given for an unknown application.
  answer = until([&] { return ask("window", app); }, [](const Json& reply) { return reply.contains("error"); });
  EXPECT_EQ(answer.value("error", ""), "gtk_fixture has no window; open one first");
}

// What was learnt of a window is kept between requests; a new title is seen all the same.
TEST_F(Fixture, ARenamedWindowIsSeenByItsNewTitle) {
  Json app = {{"app", "gtk_fixture"}};
  // The window may not be up yet when the test begins, so errors are passed over until a result
  // comes.
  Json window = until([&] { return ask("window", app); }, [](const Json& reply) { return reply.contains("result"); });
  EXPECT_EQ(window.value("result", Json()).value("title", ""), "Fixture");
  // Asked a second time before the rename, so the later request meets a helper that has already
  // dealt with this window under its old title.
  EXPECT_EQ(result("window", app).value("title", ""), "Fixture");
  auto renaming =
      first(entriesOf(result("read", app)), [](const Json& e) { return e.value("name", "") == "Rename window"; });
  ASSERT_TRUE(renaming);
  EXPECT_EQ(result("activate", with(app, {{"ref", (*renaming)["ref"]}})), Json());
  window = until([&] { return ask("window", app); },
                 [](const Json& reply) { return reply.value("result", Json()).value("title", "") == "Renamed"; });
  EXPECT_EQ(window.value("result", Json()).value("title", ""), "Renamed") << window.dump();
}

// A control whose toolkit offers no press is clicked where it shows, and the click lands.
TEST_F(Fixture, AControlWithoutAPressIsClickedWhereItShows) {
  Json app = {{"app", "gtk_fixture"}};
  // Builds a predicate for a name. The inner function holds its own copy of the name, because it
  // is used after this call has returned and its argument is gone.
  auto named = [](const std::string& name) { return [name](const Json& e) { return e.value("name", "") == name; }; };
  Json tree = until([&] { return ask("read", app).value("result", Json()); },
                    [&](const Json& t) { return first(entriesOf(t), named("Tally")).has_value(); });
  auto tally = first(entriesOf(tree), named("Tally"));
  ASSERT_TRUE(tally) << tree.dump();
  EXPECT_EQ(tally->value("role", ""), "button");
  EXPECT_EQ(result("activate", with(app, {{"ref", (*tally)["ref"]}})), Json());
  // The label carries a count, so finding "Clicked 1 time" shows that the click landed, not just
  // that a reply came.
  tree = until([&] { return ask("read", app).value("result", Json()); },
               [&](const Json& t) { return first(entriesOf(t), named("Clicked 1 time")).has_value(); });
  EXPECT_TRUE(first(entriesOf(tree), named("Clicked 1 time"))) << tree.dump();
}

// Controls that take a choice or a value, each telling what it holds in a label: every effect is
// read back from those labels or from the tree, never taken from the reply.
class Choices : public OnDesktop {
 protected:
  // The argument makes the fixture program show the controls these tests use.
  void SetUp() override { start({QC_GTK_FIXTURE, "--choices"}); }

  const Json app = {{"app", "gtk_fixture"}};

  // A failed read or an empty tree counts as not ready yet and is asked again. The application may
  // still be starting when the first test step runs.
  Json readNow() {
    return until([&] { return ask("read", app).value("result", Json()); },
                 [](const Json& t) { return t.is_array() && !t.empty(); });
  }
  // The reference of the first element with this name (and role, when given).
  std::string refOf(const std::string& name, const std::string& role = "") {
    // Each call makes a new reading. Give a role where a name could also belong to another
    // element, such as a label beside its control. Nothing found gives "", which tests check
    // before they use the reference.
    auto found = first(entriesOf(readNow()), [&](const Json& e) {
      return e.value("name", "") == name && (role.empty() || e.value("role", "") == role);
    });
    return found ? found->value("ref", "") : "";
  }
  // The reference of the row that holds a text with this name.
  std::string rowHolding(const std::string& name) {
    std::string found;
    // The function receives itself as `self`, since a lambda cannot call itself by name. `row`
    // carries the reference of the nearest enclosing row downwards: for row e5 holding a group
    // that holds the text "South", the answer is e5. A row inside another replaces it for its own
    // children.
    auto search = [&](auto& self, const Json& entries, const std::string& row) -> void {
      for (const Json& entry : entries) {
        std::string here = entry.value("role", "") == "row" ? entry.value("ref", "") : row;
        // A text outside any row is skipped, and once something is found later matches do not
        // replace it.
        if (entry.value("name", "") == name && !here.empty() && found.empty()) found = here;
        if (entry.contains("children")) self(self, entry["children"], here);
      }
    };
    search(search, readNow(), "");
    return found;
  }
  // Whether the window shows a text with this name, waiting a while for it.
  bool shows(const std::string& text) {
    // Good for texts that should appear. For one that should be absent it would wait out the whole
    // deadline before answering false, so the collapse test polls for absence itself.
    Json tree =
        until([&] { return ask("read", app).value("result", Json()); },
              [&](const Json& t) {
                return first(entriesOf(t), [&](const Json& e) { return e.value("name", "") == text; }).has_value();
              });
    return first(entriesOf(tree), [&](const Json& e) { return e.value("name", "") == text; }).has_value();
  }
  // `more` is a copy, and "app" and "ref" are set last, so they win over the same keys passed in.
  // The whole reply is returned, letting tests look at either a result or an error.
  Json act(const std::string& method, const std::string& ref, Json more = Json::object()) {
    more["app"] = "gtk_fixture";
    more["ref"] = ref;
    return ask(method, more);
  }
};

// The check box shows its new state 1.5 s after it is operated: it is operated once, and the
// reply waits for the state.
TEST_F(Choices, ALateCheckBoxIsOperatedOnceAndSaidDoneOnceItShows) {
  const std::string check = refOf("Late check", "checkbox");
  ASSERT_FALSE(check.empty());
  // "no result" is what value() gives when the reply has no "result" key. It differs from the
  // expected default Json, so an error reply fails the check instead of passing for an empty
  // success.
  EXPECT_EQ(act("activate", check).value("result", Json("no result")), Json());
  EXPECT_TRUE(shows("Operated 1 time"));
  EXPECT_TRUE(hasState(byRef(entriesOf(readNow()), check).value_or(Json()), "checked"));
  // Nothing operates it again later.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The two seconds waited exceed the control's delay of 1.5 s, so the effect of a second
  // operation would have had time to show, in the count or in the state checked next.
  EXPECT_TRUE(shows("Operated 1 time"));
  EXPECT_TRUE(hasState(byRef(entriesOf(readNow()), check).value_or(Json()), "checked"));
}

TEST_F(Choices, AComboBoxTakesAnOptionByItsTextOrListsThem) {
  const std::string colour = refOf("Colour", "combobox");
  ASSERT_FALSE(colour.empty());
  EXPECT_EQ(act("fill", colour, {{"value", "Blue"}}).value("result", Json("no result")), Json());
  EXPECT_TRUE(shows("Colour: Blue"));
  // An unknown option is refused with the list of valid ones, and the label checked next shows
  // that the earlier choice, Blue, was kept.
  EXPECT_EQ(act("fill", colour, {{"value", "Purple"}}).value("error", ""),
            colour + R"( has no option "Purple"; its options are "Red", "Green", "Blue")");
  EXPECT_TRUE(shows("Colour: Blue"));

  // A combo box with a field takes one of its options, or any other text in its field.
  const std::string size = refOf("Size", "combobox");
  ASSERT_FALSE(size.empty());
  EXPECT_EQ(act("fill", size, {{"value", "Large"}}).value("result", Json("no result")), Json());
  EXPECT_TRUE(shows("Size: Large"));
  EXPECT_EQ(act("fill", size, {{"value", "Huge"}}).value("result", Json("no result")), Json());
  EXPECT_TRUE(shows("Size: Huge"));

  // Chosen from its pop-up as a person does: the combo box opens, and an item of it is activated.
  Json opened = act("activate", colour);
  EXPECT_EQ(opened.value("result", Json("no result")), Json()) << opened.dump();
  // The pop-up's items are found as an agent finds them.
  Json found = until(
      [&] {
        return ask("find", with(app, {{"text", "Green"}, {"role", "menuitem"}}));
      },
      [](const Json& reply) { return reply.value("result", Json()).size() == 1; });
  // The pop-up may take a moment to open, hence the poll above. The role leaves out other elements
  // with the text "Green", and the size must be 1 before the first entry is taken.
  ASSERT_EQ(found.value("result", Json()).size(), 1u) << found.dump();
  const Json green = found["result"][0];
  EXPECT_TRUE(green.contains("box")) << green.dump();
  Json picked = act("activate", green["ref"]);
  EXPECT_EQ(picked.value("result", Json("no result")), Json()) << picked.dump();
  EXPECT_TRUE(shows("Colour: Green"));
}

TEST_F(Choices, ASpinButtonTakesANumberAndKeysAfterAFillGoToTheField) {
  const std::string amount = refOf("Amount", "spinbutton");
  ASSERT_FALSE(amount.empty());
  EXPECT_EQ(act("fill", amount, {{"value", "42"}}).value("result", Json("no result")), Json());
  EXPECT_TRUE(shows("Amount: 42"));
  // Values arrive as text even for a number field: "42" is accepted above, while "many" is refused
  // with a message that quotes it.
  EXPECT_EQ(act("fill", amount, {{"value", "many"}}).value("error", ""), amount + R"( takes a number, not "many")");

  const std::string note = refOf("Note", "textbox");
  ASSERT_FALSE(note.empty());
  EXPECT_EQ(act("fill", note, {{"value", "hello"}}).value("result", Json("no result")), Json());
  // The key request names no element, so the label "Entered: hello" can only follow if the fill
  // left the focus in the field.
  EXPECT_EQ(result("key", with(app, {{"combo", "return"}})), Json());
  EXPECT_TRUE(shows("Entered: hello"));
}

TEST_F(Choices, TreeRowsExpandCollapseAndAreChosen) {
  // Rows of the tree are addressed through their "cell" elements, while the list in the next test
  // is addressed through a "row".
  const std::string fruit = refOf("Fruit", "cell");
  ASSERT_FALSE(fruit.empty()) << readNow().dump();
  // Activating a row with children switches it between open and closed: the first call brings
  // "Apple" into the tree, and the second takes it out again.
  EXPECT_EQ(act("activate", fruit).value("result", Json("no result")), Json());
  EXPECT_TRUE(shows("Apple"));
  EXPECT_TRUE(hasState(byRef(entriesOf(readNow()), fruit).value_or(Json()), "expanded"));
  EXPECT_EQ(act("activate", fruit).value("result", Json("no result")), Json());
  Json tree = until(
      [&] { return ask("read", app).value("result", Json()); },
      [](const Json& t) { return !first(entriesOf(t), [](const Json& e) { return e.value("name", "") == "Apple"; }); });
  EXPECT_FALSE(first(entriesOf(tree), [](const Json& e) { return e.value("name", "") == "Apple"; })) << tree.dump();
  EXPECT_TRUE(hasState(byRef(entriesOf(tree), fruit).value_or(Json()), "collapsed"));

  const std::string bread = refOf("Bread", "cell");
  Json chosen = act("activate", bread);
  EXPECT_EQ(chosen.value("result", Json("no result")), Json()) << chosen.dump();
  EXPECT_TRUE(shows("Row: Bread"));
  // Chosen already: nothing to do, and that is what was asked.
  chosen = act("activate", bread);
  EXPECT_EQ(chosen.value("result", Json("no result")), Json()) << chosen.dump();
  EXPECT_TRUE(shows("Row: Bread"));
}

TEST_F(Choices, AListItemIsChosen) {
  // The name "South" belongs to a text inside the list item, so the enclosing row is looked up,
  // and that row is what gets activated.
  const std::string south = rowHolding("South");
  ASSERT_FALSE(south.empty()) << readNow().dump();
  EXPECT_EQ(act("activate", south).value("result", Json("no result")), Json());
  EXPECT_TRUE(shows("Item: South"));
}

TEST_F(Choices, ATabAlreadyShownIsDoneAndAnotherIsShown) {
  const std::string firstTab = refOf("First", "tab");
  ASSERT_FALSE(firstTab.empty()) << readNow().dump();
  EXPECT_EQ(act("activate", firstTab).value("result", Json("no result")), Json());
  // A count of 0 shows that activating the tab already in front succeeded without a switch; the
  // second tab then brings it to 1.
  EXPECT_TRUE(shows("Switched 0 times"));
  EXPECT_EQ(act("activate", refOf("Second", "tab")).value("result", Json("no result")), Json());
  EXPECT_TRUE(shows("Switched 1 times"));
}

// The application keeps closing its large window and opening a new one: a read meets windows
// that vanish while it walks them. Every read answers, with the window it read or a clear error,
// and the helper goes on serving.
class Churning : public OnDesktop {
 protected:
  void SetUp() override { start({QC_GTK_FIXTURE, "--churn"}); }
};

TEST_F(Churning, AWindowThatVanishesDuringAReadGivesAnAnswerAndTheHelperGoesOn) {
  Json app = {{"app", "gtk_fixture"}};
  // Read before the churning begins, while the window is stable, so a plain result is expected
  // here. The reads in the loop use ask(), since an error is allowed there.
  auto all = entriesOf(result("read", with(app, {{"filter", "interactive"}})));
  auto start = first(all, [](const Json& e) { return e.value("name", "") == "Start churning"; });
  ASSERT_TRUE(start) << "no start button";
  EXPECT_EQ(result("activate", with(app, {{"ref", (*start)["ref"]}})), Json());
  // Whether a read is cut short, finds no window or reads a whole one depends on when it lands;
  // each of these is a proper answer. Anything else (no reply, a crash, another error) is not.
  for (int i = 0; i < 12; ++i) {
    // Alternates the two kinds of reading, "tree" for even and "interactive" for odd rounds, six
    // of each.
    Json reply = ask("read", with(app, {{"filter", i % 2 ? "interactive" : "tree"}}));
    if (reply.contains("error")) {
      std::string error = reply["error"];
      EXPECT_TRUE(error == "gtk_fixture has no window; open one first" ||
                  error == "gtk_fixture did not answer in time (it may be busy or stopped); try again when it responds")
          << error;
    } else {
      EXPECT_TRUE(reply.value("result", Json()).is_array()) << reply.dump();
    }
  }
  EXPECT_TRUE(result("apps").is_array());
}

TEST_F(Fixture, OpenStartsADesktopEntryAndAppsKnowsItByTheEntry) {
  // Desktop entries are looked up in "applications" under XDG_DATA_HOME. The path comes from the
  // desktop's environment, which the helper shares, so the helper can find the entry written here.
  std::string folder = desktop_->environment().at("XDG_DATA_HOME") + "/applications";
  std::filesystem::create_directories(folder);
  // The file's name without ".desktop" is the id that "open" takes. %U marks where addresses to
  // open would go; none are passed here.
  writeFile(folder + "/org.example.Fixture.desktop",
            std::string("[Desktop Entry]\nType=Application\nName=Example Fixture\nExec=") + QC_GTK_FIXTURE + " %U\n");
  EXPECT_EQ(result("open", {{"app", "org.example.Fixture"}}), Json());
  // The program needs time to start. Other tests see this same executable as "gtk_fixture"; here
  // it has to be listed with the id and name from its entry.
  Json apps = until([&] { return result("apps"); },
                    [](const Json& list) {
                      for (const Json& app : list)
                        if (app == Json{{"id", "org.example.Fixture"}, {"name", "Example Fixture"}}) return true;
                      return false;
                    });
  EXPECT_NE(apps.dump().find(R"({"id":"org.example.Fixture","name":"Example Fixture"})"), std::string::npos)
      << apps.dump();
  Json window = until(
      [&] {
        return ask("window", {{"app", "org.example.Fixture"}});
      },
      [](const Json& reply) { return reply.contains("result"); });
  EXPECT_EQ(window.value("result", Json()).value("title", ""), "Fixture");
}
#endif
}  // namespace

TEST_F(WidgetFactory, FindActivateAndWaitForWhatTheActionBrings) {
  // Page 2's text view is in the window but not showing while page 1 is.
  EXPECT_EQ(error("wait", with(FACTORY, {{"for", {{"text", "Translation updates"}}}, {"seconds", 0}}))
                .rfind("still waiting after 0 seconds: ", 0),
            0u);
  // The search ignores case, as "page 2" finds "Page 2". The role is needed because the window
  // also has a tab named "page 2".
  Json found = result("find", with(FACTORY, {{"text", "page 2"}, {"role", "radio"}}));
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0].value("name", ""), "Page 2");
  EXPECT_TRUE(found[0].contains("box"));
  EXPECT_EQ(result("activate", with(FACTORY, {{"ref", found[0]["ref"]}})), Json());
  // A successful wait returns the matching entry itself. Here the text is matched in the element's
  // value, and the box shows that it is now visible.
  Json shown = result("wait", with(FACTORY, {{"for", {{"text", "Translation updates"}}}, {"seconds", 15}}));
  EXPECT_EQ(shown.value("role", ""), "textbox") << shown.dump();
  EXPECT_TRUE(shown.contains("box")) << shown.dump();
  EXPECT_NE(shown.value("value", "").find("Translation updates"), std::string::npos);

  // A real click on Page 3, then settled: the window's size, and the page is chosen.
  Json third = result("find", with(FACTORY, {{"text", "Page 3"}, {"role", "radio"}}));
  ASSERT_EQ(third.size(), 1u) << third.dump();
  // The click goes to the middle of the box: x 100 with width 60 gives 130.
  Json box = third[0]["box"];
  EXPECT_EQ(result("click", with(FACTORY, {{"at",
                                            {{"x", box["x"].get<double>() + box["width"].get<double>() / 2},
                                             {"y", box["y"].get<double>() + box["height"].get<double>() / 2}}}})),
            Json());
  Json settled = result("wait", with(FACTORY, {{"for", "settled"}, {"seconds", 15}}));
  Json window = result("window", FACTORY);
  EXPECT_EQ(settled, Json({{"width", window["width"]}, {"height", window["height"]}}));
  // No time is allowed for waiting: once the window has settled, the click's effect must already
  // be in place.
  Json checked =
      result("wait", with(FACTORY, {{"for", {{"ref", third[0]["ref"]}, {"state", "checked"}}}, {"seconds", 0}}));
  EXPECT_EQ(checked.value("name", ""), "Page 3");
}

}  // namespace qc
