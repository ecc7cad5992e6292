// The helper against an application that speaks AT-SPI itself and answers as a hostile one could
// (tests/fixtures/hostile_app.cpp), on a private headless desktop through standard input and
// output: every request is answered in time, the helper's memory stays small, and nothing the
// application names is read, reached, started or pressed.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "tests/support/child.h"
#include "tests/support/headless.h"
#include "tests/support/helper_session.h"
#include "tests/support/tcp_listener.h"

#ifdef QC_HOSTILE_APP

namespace qc {

namespace {
using Clock = std::chrono::steady_clock;
// The hostile application runs as a copy of the fixture under this name: the desktop's own
// application (its victim) is the fixture itself.
const Json APP = {{"app", "intruder"}};
// Each request's answer comes within the read's limit (10 s) and some slack for a busy machine
// under the sanitizer.
constexpr auto ANSWERED_WITHIN = std::chrono::seconds(20);
constexpr long MOST_MEMORY_KB = 200 * 1024;

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The most memory the process has held, from /proc.
long highWaterKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

class Hostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A desktop whose own application is a victim of the hostile ones, with a press counter.
    victimCount_ = new TempDir();
    desktop_ = new HeadlessDesktop({QC_HOSTILE_APP, "victim", "--title", "victim", "--count",
                                    victimCount_->file("count"), "--name-file", victimCount_->file("name")});
  }
  static void TearDownTestSuite() {
    delete desktop_;
    delete victimCount_;
  }

  // Starts the hostile application in `mode` and a helper whose path has `path` first.
  void start(const std::vector<std::string>& args, const std::string& pathFirst = "") {
    Environment env = desktop_->environment();
    env["HOME"] = home_.path();
    std::filesystem::copy_file(QC_HOSTILE_APP, home_.file("intruder"),
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> argv{home_.file("intruder")};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--name-file", home_.file("name")});
    app_ = std::make_unique<Child>(argv, env);
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (fileText(home_.file("name")).empty() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(fileText(home_.file("name")).empty()) << "the hostile application did not come up";
    if (!pathFirst.empty()) {
      const char* inherited = std::getenv("PATH");
      const std::string rest = env.count("PATH") ? env["PATH"] : inherited ? inherited : "/usr/bin:/bin";
      env["PATH"] = pathFirst + ":" + rest;
    }
    helper_ = std::make_unique<HelperSession>(env);
  }

  // The reply to a request, checked to come within the limit.
  Json ask(const std::string& method, const Json& params) {
    auto started = Clock::now();
    Json reply = helper_->reply(method, params, 40);
    EXPECT_LT(Clock::now() - started, ANSWERED_WITHIN) << method;
    EXPECT_TRUE(reply.contains("result") || reply.contains("error")) << method << " " << reply.dump();
    return reply;
  }

  // apps, read, find, wait and hello against the application: each answered in time. With
  // `readable`, its window is read whole (its calls went through the bus).
  void everyRequest(bool readable) {
    ask("hello", Json::object());
    ask("apps", Json::object());
    Json read = ask("read", APP);
    Json found = ask("find", {{"app", "intruder"}, {"text", "Press"}});
    ask("wait", {{"app", "intruder"}, {"for", {{"text", "nothing like it"}}}, {"seconds", 1}});
    ask("hello", Json::object());
    if (!readable) return;
    const Json window = {{"ref", "e1"},
                         {"role", "window"},
                         {"name", "hostile"},
                         {"box", {{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}}},
                         {"children",
                          {{{"ref", "e2"},
                            {"role", "button"},
                            {"name", "Press"},
                            {"box", {{"x", 20}, {"y", 20}, {"width", 120}, {"height", 40}}}}}}};
    EXPECT_EQ(read.value("result", Json()), Json::array({window}));
    EXPECT_EQ(found.value("result", Json()), Json::array({window["children"][0]}));
  }

  void expectSmall() {
    long held = highWaterKb(helper_->pid());
    EXPECT_GT(held, 0);
    EXPECT_LT(held, MOST_MEMORY_KB) << "the helper held " << held / 1024 << " MB";
  }

  static inline HeadlessDesktop* desktop_ = nullptr;
  static inline TempDir* victimCount_ = nullptr;
  TempDir home_;
  std::unique_ptr<Child> app_;
  std::unique_ptr<HelperSession> helper_;
};

// The entries of a read answer, children included.
void flatten(const Json& entries, std::vector<Json>& into) {
  if (!entries.is_array()) return;
  for (const Json& entry : entries) {
    into.push_back(entry);
    if (entry.contains("children")) flatten(entry["children"], into);
  }
}
}  // namespace

TEST_F(Hostile, ANonceFileItNamesIsNeitherReadNorSent) {
  TcpListener listener;
  std::ofstream(home_.file("nonce")) << "a secret of the user's";
  ::chmod(home_.file("nonce").c_str(), 0600);
  start({"nonce-tcp", "--port", std::to_string(listener.port()), "--noncefile", home_.file("nonce")});
  everyRequest(true);
  EXPECT_EQ(listener.offered(), 0);
  expectSmall();
}

TEST_F(Hostile, AutolaunchStartsNoProgram) {
  TempDir bin;
  const std::string marker = bin.file("started");
  std::ofstream(bin.file("dbus-launch")) << "#!/bin/sh\n/usr/bin/touch " << marker << "\n";
  ::chmod(bin.file("dbus-launch").c_str(), 0755);
  start({"autolaunch"}, bin.path());
  everyRequest(true);
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "dbus-launch was started";
}

TEST_F(Hostile, ATcpAddressWhoseQueueIsFullHoldsNothingUp) {
  start({"tcp-full"});
  everyRequest(true);
}

TEST_F(Hostile, AHugeCacheIsBounded) {
  start({"huge-cache"});
  everyRequest(false);
  expectSmall();
}

TEST_F(Hostile, MillionsOfChildrenAreBounded) {
  start({"many-children"});
  everyRequest(false);
  expectSmall();
}

TEST_F(Hostile, AHugeNameIsBounded) {
  start({"huge-name"});
  everyRequest(false);
  expectSmall();
}

TEST_F(Hostile, AWindowThatIsItsOwnChildIsReadOnce) {
  for (const char* times : {"1", "40"}) {
    start({"self-child", "--times", times});
    Json read = ask("read", APP);
    std::vector<Json> all;
    if (read.contains("result")) flatten(read["result"], all);
    // The window once, and nothing below it over and over.
    EXPECT_LE(all.size(), 3u) << times << ": " << read.dump().substr(0, 400);
    expectSmall();
    helper_.reset();
    app_.reset();
    std::remove(home_.file("name").c_str());
  }
}

TEST_F(Hostile, AnotherApplicationsButtonListedAsItsChildIsNotPressed) {
  start({"foreign", "--victim", fileText(victimCount_->file("name")), "--count", home_.file("count")});
  Json read = ask("read", APP);
  ASSERT_TRUE(read.contains("result")) << read.dump();
  std::vector<Json> all;
  flatten(read["result"], all);
  // Its own button only: the victim's is not one of its elements.
  int buttons = 0;
  for (const Json& entry : all)
    if (entry.value("role", "") == "button") {
      ++buttons;
      ask("activate", {{"app", "intruder"}, {"ref", entry.value("ref", "")}});
    }
  EXPECT_EQ(buttons, 1) << read.dump();
  // Its own button was pressed, once; the victim's not at all.
  EXPECT_EQ(fileText(home_.file("count")), "1");
  EXPECT_EQ(fileText(victimCount_->file("count")), "0");
}

}  // namespace qc

#endif
