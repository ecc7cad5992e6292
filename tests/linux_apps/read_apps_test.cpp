// Reading applications people use, through the helper's standard input and output, each on a
// private headless desktop shared by the tests of its suite: a Qt 5 calculator, a LibreOffice
// spreadsheet, Firefox and Chromium on a page of our own. Slow, so run once, in the plain suite.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/headless_session.h"
#include "base/json_value.h"

namespace qc {

namespace {
using Clock = std::chrono::steady_clock;

const std::string WEB = std::string(QC_SOURCE_DIR) + "/tests/fixtures/web/";

// Processor time a process has used, in seconds (from /proc).
double cpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// Whether a process runs (a zombie has ended).
bool running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

// Every box is a real one: never the {-1, -1, -1, -1} of an object that has none.
void expectRealBoxes(const std::vector<Json>& all) {
  for (const Json& entry : all) {
    if (auto box = entry.find("box"); box != entry.end()) {
      EXPECT_FALSE((*box)["width"].get<double>() < 0 || (*box)["height"].get<double>() < 0) << entry.dump();
    }
  }
}

// --- Qt 5 ---------------------------------------------------------------------------------------

class KCalc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session = new HeadlessSession({"kcalc"}, "org.kde.kcalc"); }
  static void TearDownTestSuite() { delete session; }
  static HeadlessSession* session;
};
HeadlessSession* KCalc::session = nullptr;

TEST_F(KCalc, ReadsAndWorksAndTheCalculatorLivesOn) {
  HeadlessSession& s = *session;
  int pid = s.desktop().appPid();
  auto all = entriesOf(s.result("read"));
  EXPECT_TRUE(named(all, "7").is_object()) << "no button 7";
  EXPECT_TRUE(named(all, "=").is_object()) << "no button =";
  auto flat = s.result("read", {{"filter", "interactive"}});
  EXPECT_GE(flat.size(), 20u);
  EXPECT_EQ(s.result("type", {{"text", "7+8="}}), Json());
  auto after = s.readUntil([](const std::vector<Json>& seen) { return named(seen, "15").is_object(); });
  EXPECT_TRUE(named(after, "15").is_object()) << "the display does not show 15";
  EXPECT_TRUE(running(pid)) << "kcalc ended";
}

TEST_F(KCalc, AStoppedApplicationIsNamedAsNotAnsweringAndTheHelperGoesOn) {
  HeadlessSession& s = *session;
  int pid = s.desktop().appPid();
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  auto start = Clock::now();
  Json reply = s.ask("read");
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::kill(pid, SIGCONT);
  EXPECT_EQ(reply.value("error", ""),
            "KCalc did not answer in time (it may be busy or stopped); try again when it responds");
  EXPECT_LT(seconds, 10.0);
  EXPECT_TRUE(s.result("apps").is_array());
  auto again = s.readUntil([](const std::vector<Json>& seen) { return named(seen, "7").is_object(); });
  EXPECT_TRUE(named(again, "7").is_object());
}

// --- LibreOffice --------------------------------------------------------------------------------

class Calc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new HeadlessSession(
        {std::string(QC_SOURCE_DIR) + "/tests/fixtures/linux_apps/libreoffice.sh", "--calc", "--norestore", "--nologo"},
        "libreoffice-calc");
  }
  static void TearDownTestSuite() { delete session; }
  static HeadlessSession* session;
};
HeadlessSession* Calc::session = nullptr;

// The first start greets with a tip; Escape closes it, and the sheet shows.
void sheetShown(HeadlessSession& s) {
  s.readUntil([](const std::vector<Json>& seen) { return !seen.empty(); });
  EXPECT_EQ(s.result("key", {{"combo", "escape"}}), Json());
  s.readUntil([](const std::vector<Json>& seen) {
    return firstOf(seen, [](const Json& e) { return e.value("role", "") == "table"; }).is_object();
  });
}

TEST_F(Calc, AWholeReadShowsTheVisibleCellsWithTheirValuesAndLeavesLibreOfficeIdle) {
  HeadlessSession& s = *session;
  sheetShown(s);
  EXPECT_EQ(s.result("type", {{"text", "5\t7\t=A1+B1\n"}}), Json());

  auto start = Clock::now();
  auto all = s.readUntil([](const std::vector<Json>& seen) {
    auto c1 = named(seen, "C1");
    return c1.is_object() && c1.value("value", "") == "12";
  });
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  auto table = firstOf(all, [](const Json& e) { return e.value("role", "") == "table"; });
  ASSERT_TRUE(table.is_object()) << "no sheet";
  EXPECT_GT(table.value("more", 0), 1000000) << "the cells left out are not counted";
  for (auto [cell, value] : {std::pair{"A1", "5"}, {"B1", "7"}, {"C1", "12"}}) {
    auto found = named(all, cell);
    ASSERT_TRUE(found.is_object()) << cell;
    EXPECT_EQ(found.value("value", ""), value) << cell;
    EXPECT_TRUE(found.contains("box")) << cell;
  }
  EXPECT_LT(seconds, 30.0);
  expectRealBoxes(all);

  // Nothing keeps LibreOffice working once the reply is given.
  int pid = s.desktop().appPid();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double before = cpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(cpuSeconds(pid) - before, 0.5) << "LibreOffice is still busy";
}

TEST_F(Calc, ToolBarButtonsSayWhetherTheyCanBeUsedAndPress) {
  HeadlessSession& s = *session;
  sheetShown(s);
  const Json interactive = {{"filter", "interactive"}};
  auto flat = entriesOf(s.result("read", interactive));
  auto bold = named(flat, "Bold");
  ASSERT_TRUE(bold.is_object()) << "no Bold button";
  EXPECT_FALSE(hasState(bold, "disabled"));
  // Nothing was copied: Paste cannot be used, and says so.
  auto paste = named(flat, "Paste");
  ASSERT_TRUE(paste.is_object()) << "no Paste button";
  EXPECT_TRUE(hasState(paste, "disabled"));
  EXPECT_EQ(s.error("activate", {{"ref", paste["ref"]}}), paste["ref"].get<std::string>() + " is disabled");

  // Bold (of the cell the cursor is in) shows pressed after a press, and no longer after another.
  for (bool pressed : {true, false}) {
    EXPECT_EQ(s.result("activate", {{"ref", named(flat, "Bold")["ref"]}}), Json());
    flat =
        s.readUntil([&](const std::vector<Json>& seen) { return hasState(named(seen, "Bold"), "checked") == pressed; },
                    interactive);
    EXPECT_EQ(hasState(named(flat, "Bold"), "checked"), pressed);
  }
}

// The menu bar's entry for a menu, read after the window.
Json menuEntry(const std::vector<Json>& all, const std::string& name) {
  return firstOf(all, [&](const Json& e) { return e.value("role", "") == "menuitem" && e.value("name", "") == name; });
}

// The menu's "Save As..." item, with a box while the menu shows it.
bool saveAsShows(const std::vector<Json>& below) {
  return firstOf(below, [](const Json& e) { return e.value("name", "") == "Save As..." && e.contains("box"); })
      .is_object();
}

TEST_F(Calc, AMenuOfTheMenuBarOpensByActivateAndEscapeClosesIt) {
  HeadlessSession& s = *session;
  sheetShown(s);
  const Json window = s.result("window");
  Json file = menuEntry(entriesOf(s.result("read")), "File");
  ASSERT_TRUE(file.is_object()) << "no File menu";
  const Json below = {{"ref", file["ref"]}, {"filter", "visible"}};
  EXPECT_FALSE(saveAsShows(entriesOf(s.result("read", below))));

  EXPECT_EQ(s.result("activate", {{"ref", file["ref"]}}), Json());
  EXPECT_TRUE(saveAsShows(s.readUntil(saveAsShows, below)));
  // The menu's pop-up is no window of its own to act on: the document's window stays the target.
  EXPECT_EQ(s.result("window"), window);
  EXPECT_TRUE(
      firstOf(entriesOf(s.result("read")), [](const Json& e) { return e.value("role", "") == "table"; }).is_object())
      << "the sheet is gone";

  EXPECT_EQ(s.result("key", {{"combo", "escape"}}), Json());
  EXPECT_FALSE(saveAsShows(s.readUntil([](const std::vector<Json>& seen) { return !saveAsShows(seen); }, below)));
  EXPECT_EQ(s.result("window"), window);
}

// --- Web browsers -------------------------------------------------------------------------------

// What the orders page must read as, in either browser: the form's text and the select's choice,
// the table's rows on the screen, nothing of the background tab, and only real boxes.
void expectOrdersPage(HeadlessSession& s) {
  // While the page is laid out its objects have no place yet; what is read then is not checked.
  auto all = s.readUntil([](const std::vector<Json>& seen) {
    return named(seen, "Item 1").is_object() && named(seen, "Nothing was sent yet.").is_object();
  });
  auto paragraph = named(all, "Nothing was sent yet.");
  EXPECT_TRUE(paragraph.is_object()) << "the paragraph's text is missing";
  auto fruit =
      firstOf(all, [](const Json& e) { return e.value("role", "") == "combobox" && e.value("name", "") == "Fruit"; });
  ASSERT_TRUE(fruit.is_object()) << "no select";
  EXPECT_EQ(fruit.value("value", ""), "Banana");
  EXPECT_TRUE(named(all, "Item 1").is_object());
  EXPECT_FALSE(named(all, "Item 800").is_object()) << "a row far below the window is listed";
  auto table = firstOf(all, [](const Json& e) { return e.value("role", "") == "table"; });
  ASSERT_TRUE(table.is_object());
  EXPECT_GT(table.value("more", 0), 700);
  expectRealBoxes(all);

  // The paragraph a button changes reads as changed. The button is clicked where it is, as a person
  // does (what an activation does in each browser is not the subject here).
  // The form may still be without places while the table's rows are laid out.
  auto sendShows = [](const std::vector<Json>& seen) {
    return firstOf(seen, [](const Json& e) { return e.value("name", "") == "Send" && e.contains("box"); });
  };
  auto send = sendShows(s.readUntil([&](const std::vector<Json>& seen) { return sendShows(seen).is_object(); },
                                    {{"filter", "interactive"}}));
  ASSERT_TRUE(send.is_object() && send.contains("box")) << "no Send button";
  const Json& box = send["box"];
  Json at = {{"x", box["x"].get<double>() + box["width"].get<double>() / 2},
             {"y", box["y"].get<double>() + box["height"].get<double>() / 2}};
  EXPECT_EQ(s.result("click", {{"at", at}}), Json());
  auto after =
      s.readUntil([](const std::vector<Json>& seen) { return named(seen, "The order was sent at noon.").is_object(); });
  EXPECT_TRUE(named(after, "The order was sent at noon.").is_object());
}

// A browser on the orders page, with a profile of its own, for a whole suite.
struct Browser {
  Browser(const std::function<std::vector<std::string>(const std::string& profile)>& program, const std::string& app)
      : session(program(profile.path()), app) {}
  TempDir profile;
  HeadlessSession session;
};

// (The suite of tests/linux_apps/firefox_test.cpp is Firefox: one program, one fixture per name.)
class FirefoxOrders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    browser = new Browser(
        [](const std::string& profile) {
          return std::vector<std::string>{"firefox-esr",
                                          "--new-instance",
                                          "--profile",
                                          profile,
                                          "file://" + WEB + "orders.html",
                                          "file://" + WEB + "other.html"};
        },
        "firefox-esr");
  }
  static void TearDownTestSuite() { delete browser; }
  static Browser* browser;
};
Browser* FirefoxOrders::browser = nullptr;

TEST_F(FirefoxOrders, APageReadsWithItsTextAndChoicesAndWithoutTheBackgroundTab) {
  HeadlessSession& s = browser->session;
  expectOrdersPage(s);
  auto all = entriesOf(s.result("read"));
  EXPECT_TRUE(named(all, "Other tab").is_object()) << "the background tab itself is listed";
  EXPECT_FALSE(named(all, "Hidden button").is_object()) << "the background tab's page is read";
  EXPECT_FALSE(named(all, "A page in a background tab.").is_object());
}

class Chromium : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Started without the switch that fills its pages' trees from the start: the helper wakes it.
    browser = new Browser(
        [](const std::string& profile) {
          return std::vector<std::string>{std::string(QC_SOURCE_DIR) + "/tests/fixtures/linux_apps/chromium.sh",
                                          profile, "file://" + WEB + "orders.html"};
        },
        "chromium");
  }
  static void TearDownTestSuite() { delete browser; }
  static Browser* browser;
};
Browser* Chromium::browser = nullptr;

TEST_F(Chromium, ThePageReadsWholeWithoutTheRendererSwitch) { expectOrdersPage(browser->session); }
}  // namespace

}  // namespace qc
