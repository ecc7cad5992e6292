// The status menu and its actions, through the built application in menu-bar mode on a simulated
// desktop: agents through the socket, the person through the simulated status bar.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

namespace fs = std::filesystem;

namespace {
// Drives the built application from both of its sides: Agent objects send JSON lines over the
// socket, and desk.bar() opens the menu and clicks in it as the person would. Each test describes
// its desktop in a Desk, starts the application, and compares menu titles, answers to agents, and
// files on disk. A click's path is an index into the menu last opened, so the helpers open the
// menu, look a title up and then click. Sessions end on threads of their own, so tests that depend
// on the agents' line poll for it instead of reading it once.
const char* const PAUSED = R"("error":"Helper is paused by the person at this machine")";

// The Example app with one window, so that commands can act on it.
Json withWindow() {
  // A brace list made only of string-keyed pairs becomes a JSON object, so the additional braces
  // around the app and around its window are what make "running" and "windows" arrays of one
  // element. Tests index them as ["running"][0]["windows"][0].
  return {{"running",
           {{{"id", "com.example.app"},
             {"name", "Example"},
             {"pid", 501},
             {"main", 0},
             {"focused", 0},
             {"windows", {{{"AXRole", "AXWindow"}, {"AXPosition", {0, 0}}, {"AXSize", {320, 240}}}}}}}}};
}

// The titles of a menu as the person reads them; "—" for a separator.
std::vector<std::string> titles(const Json& menu) {
  std::vector<std::string> read;
  // A separator carries no title, so it has to be recognised before "title" is read.
  for (const Json& item : menu) read.push_back(item.contains("separator") ? "—" : item["title"].get<std::string>());
  return read;
}

// The index of the item titled `title` in the menu last opened.
Json pathOf(const Json& menu, const std::string& title) {
  // Looks at top-level items only and returns the first match as a one-element array, the form a
  // click's path takes. A separator reads as an empty title and so is passed over.
  for (size_t i = 0; i < menu.size(); ++i)
    if (menu[i].value("title", "") == title) return Json::array({i});
  ADD_FAILURE() << "no item " << title << " in " << menu.dump();
  // ADD_FAILURE does not stop the test, so the caller still gets a path: one far beyond the menu,
  // which chooses no item by mistake.
  return Json::array({999});
}

// Opens the menu and chooses the item titled `title`.
Json choose(const Desk& desk, const std::string& title) {
  // Opening afresh makes the index fit the menu the click will refer to. A test that must click in
  // an older menu calls pathOf() itself.
  Json menu = desk.bar({{"do", "open"}});
  return desk.bar({{"do", "click"}, {"path", pathOf(menu, title)}});
}

std::string recordings(const Desk& desk) { return desk.home() + "/Library/Caches/Helper/recordings"; }

void keepRecording(const Desk& desk, const std::string& name, size_t bytes) {
  // The folder may not exist yet, since no real recording need have been made. The content is
  // filler of an exact length, so the sizes shown in the menu can be predicted.
  fs::create_directories(recordings(desk));
  writeFile(recordings(desk) + "/" + name, std::string(bytes, 'x'));
}

// Opens the menu until its agents' line reads `line`: a connection that has ended (such as the one
// that saw the application serve) leaves its session only once its thread has seen the end.
Json settled(const Desk& desk, const std::string& line) {
  Json menu;
  eventually([&] {
    menu = desk.bar({{"do", "open"}});
    // An answer that is not a menu, or is too short to have an agents' line, counts as not settled
    // yet and is not indexed.
    return menu.is_array() && menu.size() > 1 && menu[1].value("title", "") == line;
  });
  // After a timeout this is the last menu seen, so the caller's own comparison fails and prints
  // what was there.
  return menu;
}

bool has(const Json& menu, const std::string& title) {
  auto read = titles(menu);
  return std::find(read.begin(), read.end(), title) != read.end();
}

const Json OK = {{"ok", true}};
}  // namespace

// Compares the whole menu, which also pins what is absent: with no agent, recording or reference
// there is no Disconnect All, no recordings action and no Clear Cache.
TEST(StatusMenu, WithNothingGoingOnItShowsAgentsStorageAndPermissions) {
  Desk desk;
  auto app = desk.start();
  EXPECT_EQ(settled(desk, "No agent is connected"), Json::parse(R"([
    {"title":"Agents","enabled":false,"symbol":null,"header":true},
    {"title":"No agent is connected","enabled":false,"symbol":null},
    {"title":"Pause","enabled":true,"symbol":"pause.circle"},
    {"title":"Stored on This Mac","enabled":false,"symbol":null,"header":true},
    {"title":"No recordings are kept","enabled":false,"symbol":null},
    {"title":"Nothing is remembered of any window","enabled":false,"symbol":null},
    {"title":"Permissions","enabled":false,"symbol":null,"header":true},
    {"title":"Accessibility: allowed","enabled":false,"symbol":"checkmark.circle"},
    {"title":"Screen Recording: allowed","enabled":false,"symbol":"checkmark.circle"},
    {"separator":true},
    {"title":"Quit Helper","enabled":true,"symbol":"power"}])"));
}

TEST(StatusMenu, MissingPermissionsAreOfferedAndTheMakerStandsAboveQuit) {
  Desk desk("Helper", {{"QuorvaneControlBy", "Made by Ada"}}, {{"trusted", false}, {"capture", false}});
  auto app = desk.start();
  Json menu = settled(desk, "No agent is connected");
  // The eleven items of the plain menu plus the maker's line. The fixed indexes below rely on this
  // count, so a mismatch ends the test here.
  ASSERT_EQ(menu.size(), 12u) << menu.dump();
  EXPECT_EQ(menu[7], Json::parse(R"({"title":"Allow Accessibility…","enabled":true,"symbol":"accessibility"})"));
  EXPECT_EQ(menu[8], Json::parse(R"({"title":"Allow Screen Recording…","enabled":true,"symbol":"record.circle"})"));
  EXPECT_EQ(menu[9], Json::parse(R"({"separator":true})"));
  EXPECT_EQ(menu[10], Json::parse(R"({"title":"Made by Ada","enabled":false,"symbol":null})"));
  EXPECT_EQ(menu[11]["title"], "Quit Helper");
  // Asking for them shows the desktop's own prompts (none here) and changes nothing else.
  EXPECT_EQ(desk.bar({{"do", "click"}, {"path", {7}}}), OK);
  EXPECT_EQ(desk.bar({{"do", "click"}, {"path", {8}}}), OK);
  EXPECT_EQ(desk.bar({{"do", "open"}}), menu);
}

TEST(StatusMenu, AgentsRecordingsPauseAndDisconnect) {
  Desk desk;
  auto app = desk.start();
  Agent first(desk.socket());
  ASSERT_NE(first.ask(R"({"id":1,"method":"hello"})"), "");  // connected before the second
  Agent second(desk.socket());
  // The method is unknown and the request fails, yet the app it names is noted: the menu then
  // lists this agent as using Example, while the first, which only said hello, has used none.
  EXPECT_EQ(second.ask(R"({"id":1,"method":"nope","params":{"app":"com.example.app"}})"),
            R"({"id":1,"error":"this helper cannot nope"})");
  keepRecording(desk, "20240101-000000-one.mp4", 1500);

  auto lines = titles(settled(desk, "2 agents are connected"));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Agents", "2 agents are connected", "    has not used an app yet, connected just now",
                       "    using Example, just now, connected just now", "Pause", "Disconnect All",
                       "Stored on This Mac", "1 recording kept, 2 KB of 2.15 GB allowed", "Show Recordings in Finder",
                       "Delete All Recordings…", "Nothing is remembered of any window", "Permissions",
                       "Accessibility: allowed", "Screen Recording: allowed", "—", "Quit Helper"}));
  // Together with the first file this makes 1500 + 2600 = 4100 bytes, shown as 4 KB; the 1500
  // bytes alone were rounded up to 2 KB.
  keepRecording(desk, "20240101-000000-two.mp4", 2600);
  EXPECT_EQ(titles(desk.bar({{"do", "open"}}))[7], "2 recordings kept, 4 KB of 2.15 GB allowed");

  // Paused: agents are refused, hello still answered, and a refused request names no app.
  EXPECT_EQ(choose(desk, "Pause"), OK);
  EXPECT_EQ(desk.bar({{"do", "status"}})["disabled"], true);
  // PAUSED begins after the id, so the id goes before it and the closing brace after it. The
  // request names another app so that the menu opened next can show that Example still stands for
  // this agent.
  EXPECT_EQ(second.ask(R"({"id":2,"method":"nope","params":{"app":"com.other.app"}})"),
            std::string(R"({"id":2,)") + PAUSED + "}");
  // rfind with position 0 tests for a prefix; the rest of the hello result is left uncompared.
  EXPECT_EQ(first.ask(R"({"id":2,"method":"hello"})").rfind(R"({"id":2,"result":{"system":"macos")", 0), 0u);
  Json paused = desk.bar({{"do", "open"}});
  auto pausedLines = titles(paused);
  // Keeps the part that pausing touches, from the Agents header to Disconnect All; storage and
  // permissions were compared above.
  pausedLines.resize(6);
  EXPECT_EQ(pausedLines, (std::vector<std::string>{
                             "Agents", "Paused: agents are refused", "    has not used an app yet, connected just now",
                             "    using Example, just now, connected just now", "Resume", "Disconnect All"}));
  EXPECT_EQ(paused[4]["symbol"], "play.circle");

  // Resumed: handled again; the refused request is not replayed.
  EXPECT_EQ(desk.bar({{"do", "click"}, {"path", {4}}}), OK);
  EXPECT_EQ(desk.bar({{"do", "status"}})["disabled"], false);
  EXPECT_EQ(second.ask(R"({"id":3,"method":"nope"})"), R"({"id":3,"error":"this helper cannot nope"})");
  // Silence for 0.2 seconds after the answer to id 3 shows that no late answer to the refused id 2
  // follows.
  EXPECT_EQ(second.line(0.2), std::nullopt);

  // Disconnect All ends both connections; they leave the menu; a new agent gets a new session.
  EXPECT_EQ(choose(desk, "Disconnect All"), OK);
  EXPECT_TRUE(first.ends());
  EXPECT_TRUE(second.ends());
  // The agents see their connections end before the application has necessarily dropped the
  // sessions, hence the polling.
  EXPECT_TRUE(eventually([&] { return titles(desk.bar({{"do", "open"}}))[1] == "No agent is connected"; }));
  Agent third(desk.socket());
  EXPECT_EQ(third.ask(R"({"id":1,"method":"nope"})"), R"({"id":1,"error":"this helper cannot nope"})");
  // The earlier agent's use of Example does not carry over to the new connection, whose request
  // names no app.
  EXPECT_EQ(titles(desk.bar({{"do", "open"}}))[2], "    has not used an app yet, connected just now");
}

TEST(StatusMenu, PausingWhileARequestRunsLetsItFinishAndRefusesTheNext) {
  Json desktop = withWindow();
  TempDir events;
  desktop["events"] = events.file("events.jsonl");
  Desk desk("Helper", {}, desktop);
  auto app = desk.start();
  Agent agent(desk.socket());
  // Opened before the request: opening waits for a running request, choosing from it does too.
  Json menu = desk.bar({{"do", "open"}});
  // Many lines to type: the request posts events for a while, and its first ones show it has begun.
  std::string text;
  // Must be long enough that the request is still running when Pause is clicked; a short text
  // could be finished first and the test would prove nothing.
  for (int i = 0; i < 5000; ++i) text += "a\n";
  agent.write(Json({{"id", 1}, {"method", "type"}, {"params", {{"app", "com.example.app"}, {"text", text}}}}).dump() +
              "\n");
  ASSERT_TRUE(eventually(
      [&] { return fs::exists(events.file("events.jsonl")) && fs::file_size(events.file("events.jsonl")) > 0; }));
  // The click is answered only after the running request has ended, so it gets a limit of 300
  // instead of the default.
  EXPECT_EQ(desk.bar({{"do", "click"}, {"path", pathOf(menu, "Pause")}}, 300), OK);
  // A null result, not the paused error: pausing does not cut short a request that has already
  // begun.
  EXPECT_EQ(agent.line(300), R"({"id":1,"result":null})");
  EXPECT_EQ(agent.ask(R"({"id":2,"method":"nope"})"), std::string(R"({"id":2,)") + PAUSED + "}");
}

TEST(StatusMenu, DeletingRecordingsAsksFirstAndSparesARunningOne) {
  Json desktop = withWindow();
  // The first round answers Cancel, so the old file must survive and the alert's full wording can
  // be checked.
  desktop["answers"] = {{"Delete all recordings?", "Cancel"}};
  Desk desk("Helper", {}, desktop);
  auto app = desk.start();
  keepRecording(desk, "20240101-000000-old.mp4", 10);
  EXPECT_EQ(choose(desk, "Delete All Recordings…"), OK);
  EXPECT_TRUE(fs::exists(recordings(desk) + "/20240101-000000-old.mp4"));
  EXPECT_EQ(desk.bar({{"do", "alerts"}}), Json::parse(R"([{"message":"Delete all recordings?",
    "informative":"They are removed from this Mac and cannot be brought back. A recording that is still running is kept.",
    "buttons":["Delete","Cancel"],"answer":"Cancel"}])"));

  Agent agent(desk.socket());
  // At 600 seconds the recording is still running when Delete All is chosen below.
  Json started =
      Json::parse(agent.ask(R"({"id":1,"method":"record_start","params":{"app":"com.example.app","seconds":600}})"));
  ASSERT_TRUE(started.contains("result")) << started.dump();
  const std::string running = started["result"]["recording"];
  desktop["answers"] = {{"Delete all recordings?", "Delete"}};
  // Rewrites the desktop file under the running application, so the same question is answered with
  // Delete the second time.
  desk.desktop(desktop);
  EXPECT_EQ(choose(desk, "Delete All Recordings…"), OK);
  EXPECT_FALSE(fs::exists(recordings(desk) + "/20240101-000000-old.mp4"));
  Json left = desk.bar({{"do", "open"}});
  EXPECT_FALSE(has(left, "No recordings are kept"));
  // Exactly one line must say that one recording is kept. Its size depends on how far the
  // recording has got, so only the start of the title is compared.
  EXPECT_EQ(std::count_if(left.begin(), left.end(),
                          [](const Json& item) { return item.value("title", "").rfind("1 recording kept, ", 0) == 0; }),
            1);
  // Stopping it by name must still succeed, which shows that the deletion left the running
  // recording usable and not merely listed.
  Json stopped =
      Json::parse(agent.ask(R"({"id":2,"method":"record_stop","params":{"recording":")" + running + R"("}})"));
  EXPECT_TRUE(stopped.contains("result")) << stopped.dump();
}

TEST(StatusMenu, ShowingRecordingsMakesTheFolderFirstAndNeverShowsOneThatIsNotOurs) {
  TempDir events;
  Desk desk("Helper", {}, Json{{"events", events.file("events.jsonl")}});
  auto app = desk.start();
  keepRecording(desk, "20240101-000000-one.mp4", 10);
  // Opened while a recording exists, because the item is offered only then. Both clicks below use
  // this menu after the folder has changed underneath it.
  Json menu = desk.bar({{"do", "open"}});
  fs::remove_all(recordings(desk));
  EXPECT_EQ(desk.bar({{"do", "click"}, {"path", pathOf(menu, "Show Recordings in Finder")}}), OK);
  struct stat made {};
  ASSERT_EQ(::stat(recordings(desk).c_str(), &made), 0);
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  // The new folder is open to its owner alone; the mask drops the file type bits from the mode.
  EXPECT_EQ(made.st_mode & 0777, 0700u);
  // The path goes through Json so that it is quoted and escaped as in the event line, which is
  // compared byte for byte.
  const std::string opened = R"({"type": "open-folder", "path": )" + Json(recordings(desk)).dump() + "}\n";
  EXPECT_EQ(readFile(events.file("events.jsonl")), opened);

  // The folder replaced by a link: the person is told why, and nothing is opened.
  fs::remove(recordings(desk));
  fs::create_directory_symlink(desk.home(), recordings(desk));
  EXPECT_EQ(desk.bar({{"do", "click"}, {"path", pathOf(menu, "Show Recordings in Finder")}}), OK);
  EXPECT_EQ(desk.bar({{"do", "alerts"}}),
            Json::array({{{"message", "The recordings folder cannot be used"},
                          {"informative", "the folder " + recordings(desk) +
                                              " cannot be used: it is a link; remove or rename it so that a folder of "
                                              "this user's own is made there"},
                          {"buttons", {"OK"}},
                          {"answer", "OK"}}}));
  // The file still holds the single event of the first click.
  EXPECT_EQ(readFile(events.file("events.jsonl")), opened);
}

TEST(StatusMenu, QuitRemovesTheSocketAndARelayStartsTheApplicationAgain) {
  Desk desk;
  auto app = desk.start();
  Agent agent(desk.socket());
  ASSERT_NE(agent.ask(R"({"id":1,"method":"hello"})"), "");
  EXPECT_EQ(choose(desk, "Quit Helper"), OK);
  EXPECT_EQ(app->wait(), 0);
  EXPECT_FALSE(fs::exists(desk.socket()));
  EXPECT_TRUE(agent.ends());

  // The application has quit, so the relay has to start it before the line on its standard input
  // can be answered.
  Finished relayed = runChild({desk.bundle.executable, "connect"},
                              R"({"id":1,"method":"nope"})"
                              "\n",
                              desk.env());
  EXPECT_EQ(relayed.out, R"({"id":1,"error":"this helper cannot nope"})"
                         "\n");
  // The relay has finished by now, so the application it started must outlive it.
  EXPECT_TRUE(desk.serving());
}

TEST(StatusMenu, ClearCacheForgetsWhatWasReadAndTheNumberingGoesOn) {
  Json desktop = withWindow();
  // The window and its two buttons get one reference each, e1 to e3, which is why the menu counts
  // 3 things.
  desktop["running"][0]["windows"][0]["children"] = {{{"AXRole", "AXButton"}, {"AXTitle", "One"}},
                                                     {{"AXRole", "AXButton"}, {"AXTitle", "Two"}}};
  Desk desk("Helper", {}, desktop);
  auto app = desk.start();
  Agent agent(desk.socket());
  const std::string read = R"({"id":1,"method":"read","params":{"app":"com.example.app"}})";
  std::string first = agent.ask(read);
  EXPECT_NE(first.find(R"("ref":"e3")"), std::string::npos) << first;
  Json menu = desk.bar({{"do", "open"}});
  ASSERT_TRUE(has(menu, "3 things remembered from windows")) << menu.dump();
  EXPECT_EQ(desk.bar({{"do", "click"}, {"path", pathOf(menu, "Clear Cache")}}), OK);
  EXPECT_TRUE(has(desk.bar({{"do", "open"}}), "Nothing is remembered of any window"));
  // Old references are not recognised; new ones never repeat them.
  EXPECT_EQ(agent.ask(R"({"id":2,"method":"activate","params":{"app":"com.example.app","ref":"e2"}})"),
            R"({"id":2,"error":"e2 is not a reference this window has given; read it again"})");
  std::string again = agent.ask(read);
  // Three references were given before the clearing, so the next is e4. The closing quote in the
  // search text keeps e1 from matching a longer number such as e10.
  EXPECT_NE(again.find(R"("ref":"e4")"), std::string::npos) << again;
  EXPECT_EQ(again.find(R"("ref":"e1")"), std::string::npos) << again;
}

}  // namespace qc
