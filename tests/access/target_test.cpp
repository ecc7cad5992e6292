/*
 * Checks how an app's id is resolved to a running app and one of its windows, and which failure is
 * told when several things are wrong at once. Each test writes a simulated desktop to a temporary
 * file, installs a platform made from it and calls `target` in this process, so the platform
 * installed last decides the answer. Failures are compared by their exact text, with an empty
 * string standing for success.
 */
#include <gtest/gtest.h>

#include "access/target.h"
#include "platform/forwarding_accessibility.h"
#include "request/parse.h"
#include "platform/sim/sim_platform.h"
#include "base/failure.h"
#include "tests/support/child.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Parsing runs inside the try as well, so a Failure thrown by `windowRequest` is answered just
// like one from `target`. Any other exception passes through and fails the test.
std::string failureOf(const Json& params) {
  try {
    target(windowRequest(params).app);
    return "";
  } catch (const Failure& failure) {
    return failure.message;
  }
}

class TargetTest : public ::testing::Test {
 protected:
  void use(const std::string& json) {
    writeFile(dir.file("desktop.json"), json);
    usePlatform(makeSimPlatform(dir.file("desktop.json")));
  }
  TempDir dir;
};

// Each app is one case: a main window with a fractional width, no window at all, a main window of
// zero width followed by a usable one, a window list without "main", and an app that has ended.
const char* const WINDOWS = R"({"running": [
  {"id": "com.example.a", "name": "Alpha", "pid": 501, "main": 0,
   "windows": [{"id": "w1", "AXRole": "AXWindow", "AXPosition": [10, 20], "AXSize": [800.5, 600]}]},
  {"id": "com.example.none", "name": "Nowin", "pid": 502},
  {"id": "com.example.flat", "pid": 503, "main": 0,
   "windows": [{"AXPosition": [0, 0], "AXSize": [0, 600]}, {"AXPosition": [0, 0], "AXSize": [100, 100]}]},
  {"id": "com.example.list", "name": "Listed", "pid": 504,
   "windows": [{"id": "first", "AXPosition": [5, 5], "AXSize": [50, 40]}]},
  {"id": "com.example.gone", "name": "Gone", "pid": 505, "terminated": true}
]})";
}  // namespace

TEST_F(TargetTest, MessagesComeInTheirOrder) {
  use(R"({"trusted": false})");
  EXPECT_EQ(failureOf(Json::object()), "`app` is the app's id, from `apps`");
  EXPECT_EQ(failureOf({{"app", 5}}), "`app` is the app's id, from `apps`");
  EXPECT_EQ(failureOf({{"app", ""}}), "`app` is the app's id, from `apps`");
  // No app runs on this desktop, yet the permission message comes: permission is checked before
  // whether the app is running.
  EXPECT_EQ(failureOf({{"app", "com.example.a"}}),
            "Accessibility is not allowed for this program; allow it in System Settings, Privacy & Security, "
            "Accessibility");
  use(WINDOWS);
  // Differs from a running app's id only in the case of one letter, so ids must match exactly.
  EXPECT_EQ(failureOf({{"app", "com.example.A"}}), "com.example.A is not running; open it first");
  EXPECT_EQ(failureOf({{"app", "com.example.gone"}}), "com.example.gone is not running; open it first");
  EXPECT_EQ(failureOf({{"app", "com.example.none"}}), "Nowin has no window; open one first");
  // A main window without a usable frame is not replaced by another window; no name gives the id.
  EXPECT_EQ(failureOf({{"app", "com.example.flat"}}), "com.example.flat has no window; open one first");
}

// An accessibility system too busy to answer whether it is allowed is not said to forbid it.
class Untold : public ForwardingAccessibility {
 public:
  using ForwardingAccessibility::ForwardingAccessibility;
  std::optional<bool> trust() override { return std::nullopt; }
  // A plain "no" here means that code going by `trusted` alone would give the permission message
  // and fail the test.
  bool trusted() override { return false; }
};

TEST_F(TargetTest, ABusyAccessibilitySystemDidNotAnswerInTime) {
  writeFile(dir.file("desktop.json"), WINDOWS);
  auto sim = makeSimPlatform(dir.file("desktop.json"));
  sim->accessibility = std::make_unique<Untold>(std::move(sim->accessibility));
  usePlatform(std::move(sim));
  EXPECT_EQ(failureOf({{"app", "com.example.a"}}),
            "Alpha did not answer in time (it may be busy or stopped); try again when it responds");
  // The app is not running, but that cannot be told before permission is known. With no running
  // app to take a name from, the message uses the id.
  EXPECT_EQ(failureOf({{"app", "com.example.nothing"}}),
            "com.example.nothing did not answer in time (it may be busy or stopped); try again when it responds");
}

TEST_F(TargetTest, ChoosesTheMainWindowElseTheFirstOfTheList) {
  use(WINDOWS);
  Target a = target(windowRequest({{"app", "com.example.a"}}).app);
  EXPECT_EQ(a.pid, 501);
  EXPECT_EQ(a.frame.x, 10);
  EXPECT_EQ(a.frame.width, 800.5);
  Target listed = target(windowRequest({{"app", "com.example.list"}}).app);
  EXPECT_EQ(listed.frame.width, 50);
  EXPECT_EQ(listed.window, target(windowRequest({{"app", "com.example.list"}}).app).window);
}

}  // namespace qc
