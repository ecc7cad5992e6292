// Reading applications people use, through the helper's standard input and output, each on a
// private headless desktop shared by the tests of its suite: a Qt 5 calculator, a LibreOffice
// spreadsheet, Firefox and Chromium on a page of our own. Slow, so run once, in the plain suite.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "tests/support/child.h"
#include "tests/support/headless.h"

namespace {
using Clock = std::chrono::steady_clock;

const std::string WEB = std::string(QC_SOURCE_DIR) + "/tests/fixtures/web/";

void flatten(const Json& entries, std::vector<Json>& into) {
  if (!entries.is_array()) return;
  for (const Json& entry : entries) {
    into.push_back(entry);
    if (auto kids = entry.find("children"); kids != entry.end()) flatten(*kids, into);
  }
}

std::vector<Json> entriesOf(const Json& answer) {
  std::vector<Json> all;
  flatten(answer, all);
  return all;
}

std::optional<Json> first(const std::vector<Json>& all, const std::function<bool(const Json&)>& matches) {
  for (const Json& entry : all)
    if (matches(entry)) return entry;
  return std::nullopt;
}

std::optional<Json> named(const std::vector<Json>& all, const std::string& name) {
  return first(all, [&](const Json& e) { return e.value("name", "") == name; });
}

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

// One desktop with one application and the helper on it, for a whole suite.
class Session {
 public:
  Session(const std::vector<std::string>& program, const std::string& app) : app_(app) {
    desktop_ = std::make_unique<HeadlessDesktop>(program);
    Environment env = desktop_->environment();
    env["HOME"] = home_.path();
    helper_ = std::make_unique<Child>(std::vector<std::string>{QC_HELPER_PATH, "--stdio"}, env);
  }

  Json ask(const std::string& method, Json params = Json::object()) {
    if (!params.contains("app") && method != "apps") params["app"] = app_;
    Json request = {{"id", ++asked_}, {"method", method}, {"params", params}};
    std::string line = helper_->ask(request.dump(), 60);
    EXPECT_FALSE(line.empty()) << "no reply to " << request.dump();
    return Json::parse(line.empty() ? "{}" : line);
  }
  Json result(const std::string& method, const Json& params = Json::object()) {
    Json reply = ask(method, params);
    EXPECT_FALSE(reply.contains("error")) << method << " " << params.dump() << ": " << reply.dump();
    return reply.value("result", Json());
  }
  // Reads until `holds` is true of the entries (a generous deadline, for what the application does
  // in its own time), and answers the last entries read.
  std::vector<Json> readUntil(const std::function<bool(const std::vector<Json>&)>& holds, const Json& params = {}) {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    std::vector<Json> all;
    do {
      Json reply = ask("read", params.is_null() ? Json::object() : params);
      all = entriesOf(reply.value("result", Json()));
      if (holds(all)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } while (Clock::now() < deadline);
    return all;
  }

  const HeadlessDesktop& desktop() const { return *desktop_; }

 private:
  TempDir home_;
  std::string app_;
  std::unique_ptr<HeadlessDesktop> desktop_;
  std::unique_ptr<Child> helper_;
  int asked_ = 0;
};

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
  static void SetUpTestSuite() { session = new Session({"kcalc"}, "org.kde.kcalc"); }
  static void TearDownTestSuite() { delete session; }
  static Session* session;
};
Session* KCalc::session = nullptr;

TEST_F(KCalc, ReadsAndWorksAndTheCalculatorLivesOn) {
  Session& s = *session;
  int pid = s.desktop().appPid();
  auto all = entriesOf(s.result("read"));
  EXPECT_TRUE(named(all, "7")) << "no button 7";
  EXPECT_TRUE(named(all, "=")) << "no button =";
  auto flat = s.result("read", {{"filter", "interactive"}});
  EXPECT_GE(flat.size(), 20u);
  EXPECT_EQ(s.result("type", {{"text", "7+8="}}), Json());
  auto after = s.readUntil([](const std::vector<Json>& seen) { return named(seen, "15").has_value(); });
  EXPECT_TRUE(named(after, "15")) << "the display does not show 15";
  EXPECT_TRUE(running(pid)) << "kcalc ended";
}

TEST_F(KCalc, AStoppedApplicationIsNamedAsNotAnsweringAndTheHelperGoesOn) {
  Session& s = *session;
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
  auto again = s.readUntil([](const std::vector<Json>& seen) { return named(seen, "7").has_value(); });
  EXPECT_TRUE(named(again, "7"));
}

// --- LibreOffice --------------------------------------------------------------------------------

class Calc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new Session({std::string(QC_SOURCE_DIR) + "/tests/fixtures/linux_apps/libreoffice.sh", "--calc",
                           "--norestore", "--nologo"},
                          "libreoffice-calc");
  }
  static void TearDownTestSuite() { delete session; }
  static Session* session;
};
Session* Calc::session = nullptr;

TEST_F(Calc, AWholeReadShowsTheVisibleCellsWithTheirValuesAndLeavesLibreOfficeIdle) {
  Session& s = *session;
  // The first start greets with a tip; Escape closes it.
  s.readUntil([](const std::vector<Json>& seen) { return !seen.empty(); });
  EXPECT_EQ(s.result("key", {{"combo", "escape"}}), Json());
  s.readUntil([](const std::vector<Json>& seen) {
    return first(seen, [](const Json& e) { return e.value("role", "") == "table"; }).has_value();
  });
  EXPECT_EQ(s.result("type", {{"text", "5\t7\t=A1+B1\n"}}), Json());

  auto start = Clock::now();
  auto all = s.readUntil([](const std::vector<Json>& seen) {
    auto c1 = named(seen, "C1");
    return c1 && c1->value("value", "") == "12";
  });
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  auto table = first(all, [](const Json& e) { return e.value("role", "") == "table"; });
  ASSERT_TRUE(table) << "no sheet";
  EXPECT_GT(table->value("more", 0), 1000000) << "the cells left out are not counted";
  for (auto [cell, value] : {std::pair{"A1", "5"}, {"B1", "7"}, {"C1", "12"}}) {
    auto found = named(all, cell);
    ASSERT_TRUE(found) << cell;
    EXPECT_EQ(found->value("value", ""), value) << cell;
    EXPECT_TRUE(found->contains("box")) << cell;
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

// --- Web browsers -------------------------------------------------------------------------------

// What the orders page must read as, in either browser: the form's text and the select's choice,
// the table's rows on the screen, nothing of the background tab, and only real boxes.
void expectOrdersPage(Session& s) {
  // While the page is laid out its objects have no place yet; what is read then is not checked.
  auto all = s.readUntil([](const std::vector<Json>& seen) {
    return named(seen, "Item 1") && named(seen, "Nothing was sent yet.");
  });
  auto paragraph = named(all, "Nothing was sent yet.");
  EXPECT_TRUE(paragraph) << "the paragraph's text is missing";
  auto fruit = first(all, [](const Json& e) { return e.value("role", "") == "combobox" && e.value("name", "") == "Fruit"; });
  ASSERT_TRUE(fruit) << "no select";
  EXPECT_EQ(fruit->value("value", ""), "Banana");
  EXPECT_TRUE(named(all, "Item 1"));
  EXPECT_FALSE(named(all, "Item 800")) << "a row far below the window is listed";
  auto table = first(all, [](const Json& e) { return e.value("role", "") == "table"; });
  ASSERT_TRUE(table);
  EXPECT_GT(table->value("more", 0), 700);
  expectRealBoxes(all);

  // The paragraph a button changes reads as changed. The button is clicked where it is, as a person
  // does (what an activation does in each browser is not the subject here).
  auto flat = s.result("read", {{"filter", "interactive"}});
  auto send = first(entriesOf(flat), [](const Json& e) { return e.value("name", "") == "Send"; });
  ASSERT_TRUE(send && send->contains("box")) << "no Send button";
  const Json& box = (*send)["box"];
  Json at = {{"x", box["x"].get<double>() + box["width"].get<double>() / 2},
             {"y", box["y"].get<double>() + box["height"].get<double>() / 2}};
  EXPECT_EQ(s.result("click", {{"at", at}}), Json());
  auto after = s.readUntil([](const std::vector<Json>& seen) { return named(seen, "The order was sent at noon.").has_value(); });
  EXPECT_TRUE(named(after, "The order was sent at noon."));
}

// A browser on the orders page, with a profile of its own, for a whole suite.
struct Browser {
  Browser(const std::function<std::vector<std::string>(const std::string& profile)>& program, const std::string& app)
      : session(program(profile.path()), app) {}
  TempDir profile;
  Session session;
};

// (The suite of tests/linux_apps/firefox_test.cpp is Firefox: one program, one fixture per name.)
class FirefoxOrders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    browser = new Browser(
        [](const std::string& profile) {
          return std::vector<std::string>{"firefox-esr", "--new-instance", "--profile", profile,
                                          "file://" + WEB + "orders.html", "file://" + WEB + "other.html"};
        },
        "firefox-esr");
  }
  static void TearDownTestSuite() { delete browser; }
  static Browser* browser;
};
Browser* FirefoxOrders::browser = nullptr;

TEST_F(FirefoxOrders, APageReadsWithItsTextAndChoicesAndWithoutTheBackgroundTab) {
  Session& s = browser->session;
  expectOrdersPage(s);
  auto all = entriesOf(s.result("read"));
  EXPECT_TRUE(named(all, "Other tab")) << "the background tab itself is listed";
  EXPECT_FALSE(named(all, "Hidden button")) << "the background tab's page is read";
  EXPECT_FALSE(named(all, "A page in a background tab."));
}

class Chromium : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Chromium fills its pages' trees only for a screen reader, announced on the session bus.
    browser = new Browser(
        [](const std::string& profile) {
          return std::vector<std::string>{std::string(QC_SOURCE_DIR) + "/tests/fixtures/linux_apps/chromium.sh", profile,
                                          "file://" + WEB + "orders.html"};
        },
        "chromium");
  }
  static void TearDownTestSuite() { delete browser; }
  static Browser* browser;
};
Browser* Chromium::browser = nullptr;

TEST_F(Chromium, ThePageReadsWholeOnceAScreenReaderIsAnnounced) { expectOrdersPage(browser->session); }
}  // namespace
