// What the mouse commands leave in `pointer`, checked in-process on a simulated desktop. The
// commands and the positions they leave belong to `work`, so both are used there.

#include <gtest/gtest.h>

#include "input/keys.h"
#include "input/modifiers.h"
#include "input/mouse.h"
#include "input/pointer.h"
#include "platform/sim/sim_platform.h"
#include "base/failure.h"
#include "process/globals.h"
#include "tests/support/child.h"
#include "base/json_value.h"
#include "request/parse.h"

namespace qc {

namespace {
class Pointer : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir.file("desktop.json"), R"({"running": [{"id": "com.example.a", "pid": 501, "main": 0,
        "windows": [{"AXPosition": [100, 50], "AXSize": [400, 300]}]}]})");
    usePlatform(makeSimPlatform(dir.file("desktop.json")));
    work.sync([] { pointer->clear(); });
  }
  // The command called with its request parsed from `params`, as the protocol calls it.
  template <class Request>
  static std::string failureOf(Json (*command)(const Request&), Request (*parse)(const Json&), Json params) {
    params["app"] = "com.example.a";
    try {
      work.sync([&] { command(parse(params)); });
      return "";
    } catch (const Failure& failure) {
      return failure.message;
    }
  }
  static Json at(double x, double y) { return {{"x", x}, {"y", y}}; }
  // The position remembered for the window, if any.
  static std::optional<Point> remembered() {
    return work.sync([]() -> std::optional<Point> {
      auto found = pointer->find("com.example.a");
      if (found == pointer->end()) return std::nullopt;
      return found->second;
    });
  }
  TempDir dir;
};
}  // namespace

TEST_F(Pointer, RemembersAcceptedPositionsEvenWhenTheCommandThenFails) {
  EXPECT_EQ(failureOf(click, clickRequest, {{"at", at(10.7, 20.2)}, {"modifiers", {"hyper"}}}),
            "\"hyper\" is not a key that can be held");
  ASSERT_TRUE(remembered());
  EXPECT_EQ(remembered()->x, 10.7);
  EXPECT_EQ(remembered()->y, 20.2);

  // A refused position changes nothing.
  EXPECT_EQ(failureOf(move, moveRequest, {{"to", at(-0.4, 1)}}), "[0, 1] is outside the window");
  EXPECT_EQ(remembered()->x, 10.7);

  // A drag's end is the last position used.
  EXPECT_EQ(failureOf(drag, dragRequest, {{"from", at(1, 2)}, {"to", at(3, 4)}}), "");
  EXPECT_EQ(remembered()->x, 3);
  EXPECT_EQ(remembered()->y, 4);
}

TEST(Tables, HoldEveryRow) {
  EXPECT_EQ(KEYS.size(), 84u);
  EXPECT_EQ(HELD.size(), 9u);
  EXPECT_EQ(flags(std::vector<std::string>{"SHIFT", "Control", "option", "META"}), 0x1E0000u);
  EXPECT_EQ(flags(std::vector<std::string>{}), 0u);
}

}  // namespace qc
