// The capture indicator's date moves only as its writers allow. The writers belong to `work`, so
// the tests call them there, as commands do.

#include <gtest/gtest.h>

#include "base/clock.h"
#include "capture/capturing.h"
#include "capture/indicator.h"
#include "capture/screenshot.h"
#include "platform/sim/sim_platform.h"
#include "base/failure.h"
#include "process/globals.h"
#include "tests/support/child.h"
#include "base/json_value.h"
#include "request/parse.h"

namespace qc {

namespace {
// A command's steps, on `work` as the helper runs them.
void stepsOnWork(const std::function<void()>& job) { work.sync(job); }
}  // namespace

TEST(Indicator, OnlyMovesForwardUntilACaptureEnds) {
  capturingUntil = DISTANT_PAST;
  const double start = now();
  work.sync([&] { captureUntilAtLeast(start + 60); });
  EXPECT_EQ(capturingUntil.load(), start + 60);
  work.sync([&] { captureUntilAtLeast(start + 3); });  // a screenshot during a long recording
  EXPECT_EQ(capturingUntil.load(), start + 60);
  work.sync([&] { captureUntilAtLeast(start + 90); });
  EXPECT_EQ(capturingUntil.load(), start + 90);
  work.sync([] { captureEnded(); });
  EXPECT_GE(capturingUntil.load(), start);
  EXPECT_LE(capturingUntil.load(), now());
}

TEST(Indicator, ScreenshotsTurnItOnBeforeCapturingEvenWhenTheyFail) {
  TempDir dir;
  writeFile(dir.file("desktop.json"), R"({"running": [
    {"id": "com.example.a", "pid": 501, "main": 0, "windows": [{"AXPosition": [0, 0], "AXSize": [40, 30]}]},
    {"id": "com.example.off", "pid": 502, "main": 0, "windows": [{"AXPosition": [0, 0], "AXSize": [40, 30], "onscreen": false}]}
  ]})");
  usePlatform(makeSimPlatform(dir.file("desktop.json")));

  capturingUntil = DISTANT_PAST;
  double before = now();
  screenshot(screenshotRequest({{"app", "com.example.a"}}), stepsOnWork);
  EXPECT_GE(capturingUntil.load(), before + 3);
  EXPECT_LE(capturingUntil.load(), now() + 3);

  capturingUntil = DISTANT_PAST;
  before = now();
  EXPECT_THROW(screenshot(screenshotRequest({{"app", "com.example.off"}}), stepsOnWork), Failure);
  EXPECT_GE(capturingUntil.load(), before + 3);

  // Failures before the capture (the target, the permission) leave it alone.
  capturingUntil = DISTANT_PAST;
  EXPECT_THROW(screenshot(screenshotRequest({{"app", "com.example.none"}}), stepsOnWork), Failure);
  EXPECT_EQ(capturingUntil.load(), DISTANT_PAST);
  writeFile(dir.file("desktop.json"), R"({"capture": false, "running": [
    {"id": "com.example.a", "pid": 501, "main": 0, "windows": [{"AXPosition": [0, 0], "AXSize": [40, 30]}]}]})");
  usePlatform(makeSimPlatform(dir.file("desktop.json")));
  EXPECT_THROW(screenshot(screenshotRequest({{"app", "com.example.a"}}), stepsOnWork), Failure);
  EXPECT_EQ(capturingUntil.load(), DISTANT_PAST);
  usePlatform(nullptr);
}

}  // namespace qc
