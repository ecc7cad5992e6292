// The capture indicator while recordings run: on for each recording's limit, off when the last
// running one ends, never shortened by a screenshot or by another recording ending.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/clock.h"
#include "capture/capturing.h"
#include "capture/screenshot.h"
#include "platform/sim/sim_platform.h"
#include "base/failure.h"
#include "process/globals.h"
#include "recording/record.h"
#include "recording/recorder.h"
#include "tests/support/child.h"
#include "base/json_value.h"
#include "request/parse.h"

namespace qc {

namespace {
// Commands run on `work`, as they do in the program, since the time-limit stop runs there too.
template <class Body>
auto onWork(Body body) {
  return work.sync(body);
}

Json start(const std::string& app, int seconds) {
  return onWork([&] { return recordStart(recordStartRequest({{"app", app}, {"seconds", seconds}})); });
}
Json stop(const Json& started) {
  return onWork([&] { return recordStop(recordStopRequest({{"recording", started["recording"]}})); });
}
}  // namespace

TEST(RecordingIndicator, FollowsTheRunningRecordings) {
  TempDir dir;
  writeFile(dir.file("desktop.json"), R"({"running": [
    {"id": "com.example.a", "pid": 501, "main": 0, "windows": [{"AXPosition": [0, 0], "AXSize": [64, 48]}]},
    {"id": "com.example.b", "pid": 502, "main": 0, "windows": [{"AXPosition": [0, 0], "AXSize": [64, 48]}]},
    {"id": "com.example.c", "pid": 503, "main": 0, "windows": [{"AXPosition": [0, 0], "AXSize": [64, 48]}]},
    {"id": "com.example.blank", "pid": 504, "main": 0, "windows": [{"AXPosition": [0, 0], "AXSize": [64, 48], "blank": true}]}
  ]})");
  usePlatform(makeSimPlatform(dir.file("desktop.json")));
  RECORDINGS = dir.file("recordings");
  capturingUntil = DISTANT_PAST;

  double before = now();
  Json a = start("com.example.a", 30);
  EXPECT_GE(capturingUntil.load(), before + 30);
  EXPECT_LE(capturingUntil.load(), now() + 30);
  Json b = start("com.example.b", 600);
  const double longest = capturingUntil.load();
  EXPECT_GE(longest, before + 600);

  // A screenshot or the end of one of two recordings leaves it as it is.
  onWork([] { return screenshot(screenshotRequest({{"app", "com.example.c"}}), stepsHere); });
  EXPECT_EQ(capturingUntil.load(), longest);
  stop(a);
  EXPECT_EQ(capturingUntil.load(), longest);

  // A stop that fails changes nothing either.
  Json blank = start("com.example.blank", 600);
  const double withBlank = capturingUntil.load();
  EXPECT_THROW(stop(blank), Failure);
  EXPECT_EQ(capturingUntil.load(), withBlank);

  // The last running recording ends: off now.
  before = now();
  stop(b);
  EXPECT_GE(capturingUntil.load(), before);
  EXPECT_LE(capturingUntil.load(), now());

  // A recording ended by its limit turns it off too.
  Json c = start("com.example.c", 1);
  EXPECT_GT(capturingUntil.load(), now());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!onWork([] { return recording->empty(); }) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(onWork([] { return recording->empty(); }));
  EXPECT_LE(capturingUntil.load(), now());
  EXPECT_FALSE(stop(c).contains("seconds"));
  usePlatform(nullptr);
}

}  // namespace qc
