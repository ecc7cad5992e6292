// Faults around the remote connection with its real runtime process: settings files that cannot
// be used and a runtime that floods its error output.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/route/fixture.h"
#include "base/json_value.h"

namespace qc {

namespace fs = std::filesystem;

namespace {
class RouteFaults : public RouteTest {
 protected:
  void SetUp() override {
    withRuntime();
    makeFolders(support);
  }
  std::string file() const { return support + "/settings.json"; }
};
}  // namespace

TEST_F(RouteFaults, SettingsThatCannotBeUsedReadAsDefaultsAndNothingHangs) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> lay;
  } cases[] = {
      {"a directory", [](const std::string& path) { fs::create_directory(path); }},
      {"a link to itself", [](const std::string& path) { fs::create_symlink(path, path); }},
      {"a pipe nobody writes", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
      {"bytes that are not JSON",
       [](const std::string& path) { writeFile(path, std::string("\xff\x00{\"apps\":", 9)); }},
      {"nesting a million deep", [](const std::string& path) { writeFile(path, std::string(1000000, '[')); }},
      {"an object nested a million deep",
       [](const std::string& path) {
         std::string deep;
         for (int i = 0; i < 200000; ++i) deep += "{\"a\":";
         writeFile(path, deep + "1" + std::string(200000, '}'));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(file(), ignored);
    c.lay(file());
    Route& r = make();
    EXPECT_EQ(r.chosen("apps"), std::vector<std::string>());
    EXPECT_FALSE(r.on("camera"));
    EXPECT_FALSE(r.wanted());
    // A change replaces what is there with a file holding it, except a directory, which stays.
    r.flip("camera");
    r.settle();
    bool directory = std::string(c.what) == "a directory";
    EXPECT_EQ(fs::is_directory(file()), directory);
    EXPECT_EQ(r.on("camera"), !directory);
    EXPECT_EQ(r.status(), "This computer is not connected");
    route.reset();
  }
}

TEST_F(RouteFaults, ARuntimeFloodingItsErrorOutputKeepsTheLogBoundedAndTheStatusFollowing) {
  Route& r = make();
  r.connect(true);
  ASSERT_TRUE(eventually([&] { return events("start").size() == 1; }));
  // Megabytes in one write without a line end, then many short lines, then a status phrase.
  sayErr(std::string(8 << 20, 'x'));
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "line " + std::to_string(i) + " of the flood\n";
  sayErr(many);
  sayErr("the relay is reachable\nflood over\n");
  EXPECT_TRUE(eventually([&] { return log().find("flood over\n") != std::string::npos; }, 120));
  EXPECT_EQ(r.status(), "This computer is connected");
  // One chunk of output may go past the limit before the log starts afresh.
  EXPECT_LE(log().size(), 200000u + 65536u + 100u);
  EXPECT_TRUE(r.running());
  EXPECT_EQ(events("start").size(), 1u);
}

namespace {
// Whether the process runs: it is there and not a zombie nobody has reaped yet.
bool alive(pid_t pid) {
  auto stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  size_t after = stat->rfind(')');
  return after != std::string::npos && after + 2 < stat->size() && (*stat)[after + 2] != 'Z';
}
}  // namespace

// A tray killed with SIGKILL runs nothing that could stop its runtime: the runtime goes with it.
TEST_F(RouteFaults, TheRuntimeEndsWhenTheProcessThatStartedItIsKilled) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const size_t started = events("start").size();
    pid_t tray = ::fork();
    ASSERT_GE(tray, 0);
    if (tray == 0) {
      Route r(bundle.path + "/Contents", support);
      r.connect(true);
      for (;;) ::pause();
    }
    struct Killed {
      pid_t pid;
      void now() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
      }
      ~Killed() { now(); }
    } killed{tray};
    ASSERT_TRUE(eventually([&] { return events("start").size() == started + 1; }));
    const pid_t runtime = events("start").back()["pid"].get<pid_t>();
    ASSERT_TRUE(alive(runtime));
    killed.now();
    EXPECT_TRUE(eventually([&] { return !alive(runtime); }, 3)) << "the runtime " << runtime << " still runs";
    if (alive(runtime)) ::kill(runtime, SIGKILL);  // not to leave one behind when the test fails
  }
}

}  // namespace qc
