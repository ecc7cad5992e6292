// find, wait, visible-only reads and changes since the last read, through the built helper on
// simulated desktops, replies compared exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/sim_session.h"
#include "base/json_value.h"

namespace qc {

namespace {
const Json LIST = {{"app", "com.example.list"}};
// How long a window must stay unchanged before `wait` calls it settled.
constexpr std::chrono::milliseconds SETTLING{300};

Json with(Json params, const Json& more) {
  for (auto& [key, value] : more.items()) params[key] = value;
  return params;
}

// A 400 × 100 window: a scrolled list of `rows` buttons "Item 0", "Item 1", … 20 points high (five
// show), and beside it a button, a text and a button with other texts. `extra` joins the window's
// children.
std::string longList(int rows, const Json& extra = Json::array()) {
  Json items = Json::array();
  for (int i = 0; i < rows; ++i)
    items.push_back({{"id", "row" + std::to_string(i)},
                     {"AXRole", "AXButton"},
                     {"AXTitle", "Item " + std::to_string(i)},
                     {"AXPosition", {0, i * 20}},
                     {"AXSize", {200, 20}},
                     {"actions", {"AXPress"}}});
  Json children = {
      {{"id", "open1"},
       {"AXRole", "AXButton"},
       {"AXTitle", "Open item 1 details"},
       {"AXPosition", {210, 0}},
       {"AXSize", {100, 20}}},
      {{"id", "note"},
       {"AXRole", "AXStaticText"},
       {"AXValue", "see ITEM 1 below"},
       {"AXPosition", {210, 30}},
       {"AXSize", {100, 20}}},
      {{"AXRole", "AXScrollArea"}, {"children", items}},
      {{"id", "street"},
       {"AXRole", "AXButton"},
       {"AXTitle", "Straße"},
       {"AXPosition", {210, 60}},
       {"AXSize", {100, 20}}},
      {{"id", "sofia"},
       {"AXRole", "AXButton"},
       {"AXDescription", "ΣΟΦΊΑ"},
       {"AXPosition", {210, 200}},
       {"AXSize", {100, 20}}},
  };
  for (const Json& more : extra) children.push_back(more);
  Json window = {{"id", "win"},          {"AXRole", "AXWindow"}, {"AXTitle", "List"},
                 {"AXPosition", {0, 0}}, {"AXSize", {400, 100}}, {"children", children}};
  return Json{
      {"running", {{{"id", "com.example.list"}, {"name", "List"}, {"pid", 700}, {"main", 0}, {"windows", {window}}}}}}
      .dump();
}

std::string button(const std::string& ref, const std::string& name, int x, int y, int width = 200) {
  return R"({"ref":")" + ref + R"(","role":"button","name":")" + name + R"(","box":{"x":)" + std::to_string(x) +
         R"(,"y":)" + std::to_string(y) + R"(,"width":)" + std::to_string(width) + R"(,"height":20}})";
}
}  // namespace

TEST(Find, BestMatchesFirstThroughTheWholeWindowInAnyCase) {
  SimSession helper(longList(300));
  // Exact name, then names that start with the text (showing ones first: none of "Item 1x" shows),
  // then names that hold it, then values and descriptions; cut at the limit.
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", "item 1"}, {"limit", 4}})),
            "[" + button("e1", "Item 1", 0, 20) + "," + button("e2", "Item 10", 0, 200) + "," +
                button("e3", "Item 11", 0, 220) + "," + button("e4", "Item 12", 0, 240) + "]");
  // Past the read budget's reach and in tree order among equals; the references stay the same.
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", "Item 299"}})), "[" + button("e5", "Item 299", 0, 5980) + "]");
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", "ITEM 1 "}, {"limit", 1}})),
            "[" + button("e6", "Open item 1 details", 210, 0, 100) + "]");
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", "below"}})),
            R"([{"ref":"e7","role":"text","name":"see ITEM 1 below","box":{"x":210,"y":30,"width":100,"height":20}}])");
  // Case folding of any script; a description counts.
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", "STRASSE"}})), "[" + button("e8", "Straße", 210, 60, 100) + "]");
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", "σοφία"}})), "[" + button("e9", "ΣΟΦΊΑ", 210, 200, 100) + "]");
  // A role alone: showing ones first, then in tree order; a limit beyond 100 is 100.
  EXPECT_EQ(helper.ask("find", with(LIST, {{"role", "button"}, {"limit", 2}})),
            "[" + button("e6", "Open item 1 details", 210, 0, 100) + "," + button("e10", "Item 0", 0, 0) + "]");
  EXPECT_EQ(Json::parse(helper.ask("find", with(LIST, {{"role", "button"}, {"limit", 1000}}))).size(), 100u);
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", "item 2"}, {"role", "text"}})),
            "error: no text with \"item 2\" in its name, value or description among the 306 elements of the window; "
            "read the window to see what it holds");
  EXPECT_EQ(helper.ask("find", with(LIST, {{"role", "slider"}})),
            "error: no slider among the 306 elements of the window; read the window to see what it holds");
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", ""}})),
            "error: `find` needs `text` (some of an element's name, value or description), `role` (such as \"button\") "
            "or both");
  EXPECT_EQ(helper.ask("find", {{"app", "com.example.none"}, {"text", "x"}}),
            "error: com.example.none is not running; open it first");
}

TEST(Find, ItsReferencesAreTheReadsAndCanBeActedOn) {
  SimSession helper(longList(10));
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", "Item 3"}})), "[" + button("e1", "Item 3", 0, 60) + "]");
  std::string tree = helper.ask("read", LIST);
  EXPECT_NE(tree.find(button("e1", "Item 3", 0, 60)), std::string::npos) << tree;
  EXPECT_EQ(helper.ask("activate", with(LIST, {{"ref", "e1"}})), "null");

  // The application's menus are searched too, closed ones included.
  SimSession notes(fixture("access/notes.json"));
  EXPECT_EQ(notes.ask("find", {{"app", "com.example.notes"}, {"text", "new"}}),
            R"([{"ref":"e1","role":"menuitem","name":"New"}])");
}

TEST(Read, VisibleKeepsWhatMeetsTheWindowWithWhatHoldsIt) {
  Json group = {{"AXRole", "AXGroup"},
                {"AXTitle", "Far"},
                {"children",
                 {{{"AXRole", "AXButton"}, {"AXTitle", "Below"}, {"AXPosition", {0, 150}}, {"AXSize", {50, 20}}},
                  {{"AXRole", "AXButton"}, {"AXTitle", "Edge"}, {"AXPosition", {390, 95}}, {"AXSize", {50, 20}}}}}};
  SimSession helper(longList(300, Json::array({group})));
  // Rows 0-4 show; row 5 starts where the window ends. The group has no box of its own but holds
  // one button that shows; the other is left out, as is every row below.
  EXPECT_EQ(
      helper.ask("read", with(LIST, {{"filter", "visible"}})),
      R"([{"ref":"e1","role":"window","name":"List","box":{"x":0,"y":0,"width":400,"height":100},"children":[)" +
          button("e2", "Open item 1 details", 210, 0, 100) +
          R"(,{"ref":"e3","role":"text","name":"see ITEM 1 below","box":{"x":210,"y":30,"width":100,"height":20}},)" +
          button("e4", "Item 0", 0, 0) + "," + button("e5", "Item 1", 0, 20) + "," + button("e6", "Item 2", 0, 40) +
          "," + button("e7", "Item 3", 0, 60) + "," + button("e8", "Item 4", 0, 80) + "," +
          button("e304", "Straße", 210, 60, 100) + R"(,{"ref":"e306","role":"group","name":"Far","children":[)" +
          R"({"ref":"e308","role":"button","name":"Edge","box":{"x":390,"y":95,"width":50,"height":20}}]}]}])");
}

TEST(Read, ChangesSinceTheAgentsLastReadOfTheWindowInTheSameForm) {
  Json field = {{"id", "field"}, {"AXRole", "AXTextField"}, {"AXTitle", "Name"}, {"AXValue", "ada"}};
  Json box = {{"id", "box"},
              {"AXRole", "AXGroup"},
              {"AXTitle", "Box"},
              {"children", {{{"id", "inner"}, {"AXRole", "AXButton"}, {"AXTitle", "Inner"}}}}};
  SimSession helper(longList(2, Json::array({field, box})));
  // The first read is answered in full.
  std::string first = helper.ask("read", with(LIST, {{"changes", true}}));
  ASSERT_EQ(first.front(), '[') << first;
  EXPECT_EQ(helper.ask("read", with(LIST, {{"changes", true}})), R"({"added":[],"removed":[],"changed":[]})");

  // A value and a state change, a row goes, the box goes with what it holds, a new group comes
  // whole, and the field is focused.
  Json focused = with(field, {{"AXValue", "grace"}, {"AXFocused", true}});
  Json fresh = {{"id", "fresh"},
                {"AXRole", "AXGroup"},
                {"AXTitle", "Fresh"},
                {"children", {{{"id", "new"}, {"AXRole", "AXButton"}, {"AXTitle", "New"}}}}};
  Json changed = Json::parse(longList(1, Json::array({focused, fresh})));
  helper.rewrite(changed.dump());
  EXPECT_EQ(
      helper.ask("read", with(LIST, {{"changes", true}})),
      compact(
          R"({"added":[{"ref":"e11","role":"group","name":"Fresh","children":[{"ref":"e12","role":"button","name":"New"}],"in":"e1"}],
                        "removed":["e5","e9"],
                        "changed":[{"ref":"e8","value":"grace","states":["focused"]}]})"));
  // Another form is another read: answered in full first.
  EXPECT_EQ(helper.ask("read", with(LIST, {{"changes", true}, {"filter", "interactive"}})).front(), '[');
  // A member that goes reads as null; moving reads as "in".
  Json moved = Json::parse(longList(1, Json::array({with(focused, {{"AXFocused", false}}),
                                                    with(fresh, {{"children", Json::array()}}),
                                                    {{"id", "new"}, {"AXRole", "AXButton"}, {"AXTitle", "New"}}})));
  helper.rewrite(moved.dump());
  EXPECT_EQ(helper.ask("read", with(LIST, {{"changes", true}})),
            compact(R"({"added":[],"removed":[],"changed":[{"ref":"e8","states":null},{"ref":"e12","in":"e1"}]})"));
  // Once the references are forgotten the last read means nothing: all of it again.
  EXPECT_EQ(helper.ask("clear", {{"what", "cache"}}), R"({"removed":12})");
  EXPECT_EQ(helper.ask("read", with(LIST, {{"changes", true}})).front(), '[');
}

TEST(Wait, SeesTheWindowChangeWhileItWaits) {
  SimSession helper(longList(3));
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", "Item 2"}})), "[" + button("e1", "Item 2", 0, 40) + "]");
  // The file is rewritten while each wait runs: a row shows, one goes, a check box is checked.
  Json checkbox = {{"id", "check"}, {"AXRole", "AXCheckBox"},  {"AXTitle", "Wrap"},
                   {"AXValue", 0},  {"AXPosition", {210, 80}}, {"AXSize", {20, 20}}};
  auto later = [&](const std::string& desktop) {
    return std::thread([&helper, desktop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      helper.rewrite(desktop);
    });
  };
  std::thread change = later(longList(4, Json::array({checkbox})));
  EXPECT_EQ(helper.ask("wait", with(LIST, {{"for", {{"text", "item 3"}}}, {"seconds", 10}})),
            button("e2", "Item 3", 0, 60));
  change.join();
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", "wrap"}})),
            R"([{"ref":"e3","role":"checkbox","name":"Wrap","box":{"x":210,"y":80,"width":20,"height":20}}])");

  change = later(longList(4, Json::array({with(checkbox, {{"AXValue", 1}})})));
  EXPECT_EQ(
      helper.ask("wait", with(LIST, {{"for", {{"ref", "e3"}, {"state", "checked"}}}, {"seconds", 10}})),
      R"({"ref":"e3","role":"checkbox","name":"Wrap","states":["checked"],"box":{"x":210,"y":80,"width":20,"height":20}})");
  change.join();

  change = later(longList(2));
  EXPECT_EQ(helper.ask("wait", with(LIST, {{"for", {{"ref", "e1"}, {"gone", true}}}, {"seconds", 10}})),
            R"({"ref":"e1","gone":true})");
  change.join();
  // Moved out of the window counts as gone too.
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", "Item 1"}, {"limit", 1}})),
            "[" + button("e4", "Item 1", 0, 20) + "]");
  Json scrolled = Json::parse(longList(2));
  scrolled["running"][0]["windows"][0]["children"][2]["children"][1]["AXPosition"] = {0, 500};
  helper.rewrite(scrolled.dump());
  EXPECT_EQ(helper.ask("wait", with(LIST, {{"for", {{"ref", "e4"}, {"gone", true}}}, {"seconds", 0}})),
            R"({"ref":"e4","gone":true})");
}

TEST(Wait, AnswersSettledAndSaysWhatWasStillSeenWhenTimeRunsOut) {
  SimSession helper(longList(40));
  EXPECT_EQ(helper.ask("wait", with(LIST, {{"for", "settled"}})), R"({"width":400,"height":100})");
  // Each reload of the desktop is a change event: a window reloaded all along never settles. On a
  // busy machine the rewriting thread can be held up longer than the settling time, and then the
  // window did settle: such a try proves nothing and is made again. A settled answer while the
  // rewrites came without such a gap fails.
  const std::string churned = longList(40);
  using Clock = std::chrono::steady_clock;
  std::string reply;
  for (int tries = 0; tries < 5; ++tries) {
    std::atomic<bool> busy{true};
    std::vector<Clock::time_point> written;  // read only once the thread has ended
    std::thread churn([&] {
      while (busy) {
        helper.rewrite(churned);
        written.push_back(Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const Clock::time_point asked = Clock::now();
    reply = helper.ask("wait", with(LIST, {{"for", "settled"}, {"seconds", 1}}));
    const Clock::time_point answered = Clock::now();
    busy = false;
    churn.join();
    Clock::duration longestGap{};
    Clock::time_point last = asked;
    for (Clock::time_point at : written) {
      if (at > answered) break;
      if (at <= last) continue;
      longestGap = std::max(longestGap, at - last);
      last = at;
    }
    longestGap = std::max(longestGap, answered - last);
    if (reply.rfind("error: ", 0) == 0 || longestGap < SETTLING) break;
  }
  EXPECT_EQ(reply, "error: still waiting after 1 second: the window was still changing (change events arrived)");
  EXPECT_EQ(helper.ask("find", with(LIST, {{"text", "Item 0"}})), "[" + button("e1", "Item 0", 0, 0) + "]");
  struct Case {
    Json wanted;
    std::string reply;
  } cases[] = {
      {{{"text", "Item 39"}},
       R"(error: still waiting after 0.3 seconds: "Item 39" is only in what is not showing (button "Item 39"))"},
      {{{"text", "nowhere"}}, R"(error: still waiting after 0.3 seconds: nothing in the window holds "nowhere")"},
      {{{"ref", "e1"}, {"gone", true}}, R"(error: still waiting after 0.3 seconds: e1 (button "Item 0") still shows)"},
      {{{"ref", "e1"}, {"state", "focused"}},
       R"(error: still waiting after 0.3 seconds: e1 (button "Item 0") has no state)"},
      {{{"ref", "e99"}, {"gone", true}}, "error: e99 is not a reference this window has given; read it again"},
      {"ready", R"(error: `for` is "settled", {"text": …}, {"ref": …, "gone": true} or {"ref": …, "state": …})"},
      {{{"ref", "e1"}},
       R"(error: `for` is "settled", {"text": …}, {"ref": …, "gone": true} or {"ref": …, "state": …})"},
      {nullptr, R"(error: `for` is "settled", {"text": …}, {"ref": …, "gone": true} or {"ref": …, "state": …})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(helper.ask("wait", with(LIST, {{"for", c.wanted}, {"seconds", 0.3}})), c.reply) << c.wanted;
}

}  // namespace qc
