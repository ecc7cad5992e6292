// apps, open, window and cursor through the built helper on simulated desktops.

#include <gtest/gtest.h>

#include "apps/apps.h"
#include "input/pointer.h"
#include "process/globals.h"
#include "tests/support/sim_session.h"
#include "base/json_value.h"
#include "request/parse.h"

namespace qc {

namespace {
// Holds the awkward cases for listing and opening: two running apps with one id, running apps
// without an id, without a name or not "regular", an entry that is no app, one with a null id, the
// same id in two folders, and a folder that is not searched. The "open" values make a start fail
// or hang, and "app" describes what runs once Viewer is opened.
const char* const DESKTOP = R"({
  "trusted": false,
  "running": [
    {"id": "com.example.notes", "name": "Notes", "pid": 501},
    {"id": "com.example.agent", "name": "Agent", "pid": 502, "regular": false},
    {"id": "com.example.daemon", "name": "Daemon", "pid": 503, "regular": false},
    {"name": "No id", "pid": 504},
    {"id": "com.example.noname", "pid": 505},
    {"id": "com.example.notes", "name": "Notes Two", "pid": 506}
  ],
  "folders": {
    "/Applications": [
      {"entry": "Agent Helper.app", "id": "com.example.agent"},
      {"entry": "Mail.app", "id": "com.example.mail"},
      {"entry": "notes.txt", "id": "com.example.text"},
      {"entry": "Broken.app", "id": null},
      {"entry": "Notes.app", "id": "com.example.notes"},
      {"entry": "Failing.app", "id": "com.example.failing", "open": "fail:The file is damaged."},
      {"entry": "Hanging.app", "id": "com.example.hanging", "open": "hang"},
      {"entry": "Viewer.app", "id": "com.example.viewer", "app": {"id": "com.example.viewer", "name": "Viewer", "pid": 900, "main": 0,
        "windows": [{"AXRole": "AXWindow", "AXTitle": "Untitled", "AXPosition": [0, 0], "AXSize": [800.5, 599.4]}]}}
    ],
    "~/Applications": [
      {"entry": "Mail Copy.app", "id": "com.example.mail"},
      {"entry": "zebra.app", "id": "com.example.zebra"},
      {"entry": "apricot.app", "id": "com.example.apricot"}
    ],
    "/System/Applications": [{"entry": "Calendar.app", "id": "com.example.calendar"}],
    "/Elsewhere": [{"entry": "Hidden.app", "id": "com.example.hidden"}]
  }
})";

std::string trusted(std::string desktop) {
  // The 16 characters replaced are exactly `"trusted": false`. If that text in the desktop is
  // respelled, `find` gives npos and `replace` throws. The parameter is a copy, so the constant
  // stays untrusted.
  desktop.replace(desktop.find(R"("trusted": false)"), 16, R"("trusted": true )");
  return desktop;
}
}  // namespace

TEST(Apps, ListsRunningAppsThenInstalledOnesSortedWithoutRegardToCase) {
  SimSession helper(DESKTOP);
  // Agent is not "regular" and so is missing as a running app, but its installed entry is still
  // listed, under the entry's name. A running app's name goes before the installed one, as "Notes
  // Two" shows, and the first folder's "Mail" before "Mail Copy". An app without a name is sorted
  // by its id, between Calendar and Failing. In plain byte order "apricot" would come after
  // "Viewer".
  EXPECT_EQ(helper.ask("apps", {{"ignored", true}}), compact(R"([
    {"id": "com.example.agent", "name": "Agent Helper"},
    {"id": "com.example.apricot", "name": "apricot"},
    {"id": "com.example.calendar", "name": "Calendar"},
    {"id": "com.example.noname", "name": "com.example.noname"},
    {"id": "com.example.failing", "name": "Failing"},
    {"id": "com.example.hanging", "name": "Hanging"},
    {"id": "com.example.mail", "name": "Mail"},
    {"id": "com.example.notes", "name": "Notes Two"},
    {"id": "com.example.viewer", "name": "Viewer"},
    {"id": "com.example.zebra", "name": "zebra"}
  ])"));
}

TEST(Apps, OpenStartsAnInstalledAppWithoutAskingForAnyPermission) {
  SimSession helper(DESKTOP);
  // A missing id, one that is not a string, and an app in a folder that is not searched all get
  // the same answer.
  const std::string none = "error: there is no app with that id on this Mac";
  EXPECT_EQ(helper.ask("open"), none);
  EXPECT_EQ(helper.ask("open", {{"app", 7}}), none);
  EXPECT_EQ(helper.ask("open", {{"app", "com.example.hidden"}}), none);
  EXPECT_EQ(helper.ask("open", {{"app", "com.example.failing"}}),
            "error: the app could not be started: The file is damaged.");
  EXPECT_EQ(helper.ask("open", {{"app", "com.example.mail"}}), "null");
  EXPECT_EQ(helper.ask("open", {{"app", "com.example.mail"}}), "null");  // already running

  // Rewriting the file also forgets that Mail was opened, which is why it has to be opened again
  // below before its missing window can be told.
  helper.rewrite(trusted(DESKTOP));
  // Opened apps stay running until the desktop file changes; this one has no window yet.
  EXPECT_EQ(helper.ask("window", {{"app", "com.example.mail"}}),
            "error: com.example.mail is not running; open it first");
  EXPECT_EQ(helper.ask("open", {{"app", "com.example.mail"}}), "null");
  EXPECT_EQ(helper.ask("window", {{"app", "com.example.mail"}}), "error: Mail has no window; open one first");
  EXPECT_EQ(helper.ask("open", {{"app", "com.example.viewer"}}), "null");
  // Sizes are rounded to the nearest whole number, 800.5 to 801 and 599.4 to 599, unlike cursor
  // positions, which are cut.
  EXPECT_EQ(helper.ask("window", {{"app", "com.example.viewer"}}), R"({"width":801,"height":599,"title":"Untitled"})");
}

TEST(Apps, OpenGivesUpOnAnAppThatDoesNotStart) {
  // The shorter wait keeps this test from taking the full OPEN_SECONDS.
  SimSession helper(DESKTOP, {{"QUORVANE_CONTROL_OPEN_SECONDS", "0.5"}});
  EXPECT_EQ(helper.ask("open", {{"app", "com.example.hanging"}}), "error: the app did not start in time");
  // The helper goes on answering.
  EXPECT_EQ(helper.ask("cursor"), R"({"x":0,"y":0})");
}

// A value is taken only if the whole text is a finite number above zero and no longer than the
// built-in wait: "0.5" and "20" are, while "21", "0", "-1", "1s", "nan" and "inf" fall back to
// OPEN_SECONDS. The null pointer stands for a variable that is not set.
TEST(Apps, TheOpenWaitCanOnlyBeShortened) {
  struct Case {
    const char* value;
    double seconds;
  } cases[] = {{nullptr, OPEN_SECONDS}, {"", OPEN_SECONDS},   {"0.5", 0.5},         {"20", 20},
               {"21", OPEN_SECONDS},    {"0", OPEN_SECONDS},  {"-1", OPEN_SECONDS}, {"1s", OPEN_SECONDS},
               {"nan", OPEN_SECONDS},   {"inf", OPEN_SECONDS}};
  // A null `const char*` must not be streamed, hence the substitute text.
  for (const auto& c : cases) EXPECT_EQ(openSeconds(c.value), c.seconds) << (c.value ? c.value : "(unset)");
}

TEST(Apps, WindowResolvesTheTargetFirst) {
  SimSession helper(DESKTOP);
  EXPECT_EQ(helper.ask("window", {{"app", ""}}), "error: `app` is the app's id, from `apps`");
  // Notes has no window either, but the permission is told first.
  EXPECT_EQ(helper.ask("window", {{"app", "com.example.notes"}}),
            "error: Accessibility is not allowed for this program; allow it in System Settings, Privacy & Security, "
            "Accessibility");
  helper.rewrite(trusted(DESKTOP));
  // With two running apps of this id the first is the target, so the message says "Notes",
  // although `apps` lists the id as "Notes Two".
  EXPECT_EQ(helper.ask("window", {{"app", "com.example.notes"}}), "error: Notes has no window; open one first");
  EXPECT_EQ(helper.ask("window", {{"app", "com.example.nothing"}}),
            "error: com.example.nothing is not running; open it first");
}

TEST(Apps, CursorAnswersTheLastPositionUsedCutToWholePoints) {
  Json window = {{"AXRole", "AXWindow"}, {"AXPosition", {100, 100}}, {"AXSize", {400, 300}}};
  Json app = {{"id", "com.example.notes"}, {"name", "Notes"}, {"pid", 501}, {"main", 0}, {"windows", {window}}};
  SimSession helper(Json{{"running", {app}}}.dump());
  EXPECT_EQ(helper.ask("cursor"), R"({"x":0,"y":0})");
  EXPECT_EQ(helper.ask("cursor", {{"app", "com.example.notes"}}), R"({"x":0,"y":0})");
  // The window stands at 100, 100, yet the position answered below is 10, 20: positions are kept
  // relative to the window. The fractions .9 and .2 are both dropped.
  ASSERT_EQ(helper.ask("click", {{"app", "com.example.notes"}, {"at", {{"x", 10.9}, {"y", 20.2}}}}), "null");
  EXPECT_EQ(helper.ask("cursor", {{"app", "com.example.notes"}}), R"({"x":10,"y":20})");
  // Positions are kept by app id, so an app that was never clicked still answers zero.
  EXPECT_EQ(helper.ask("cursor", {{"app", "com.example.other"}}), R"({"x":0,"y":0})");

  // Toward zero on both sides, for positions the mouse commands may have recorded left of the window.
  work.sync([] {
    (*pointer)["com.example.left"] = Point{-3.7, -0.2};
    // Rounding down would give -4 for -3.7. The -0.2 must come out as a plain 0, without a minus
    // sign.
    EXPECT_EQ(cursor(cursorRequest({{"app", "com.example.left"}})).dump(), R"({"x":-3,"y":0})");
    EXPECT_EQ(cursor(cursorRequest({{"app", 5}})).dump(), R"({"x":0,"y":0})");
    // The map outlives this test, so the position put in by hand is removed for those that run
    // after it.
    pointer->clear();
  });
}

}  // namespace qc
