#include "capture/screenshot.h"

#include <cmath>

#include "base/clock.h"
#include "capture/indicator.h"
#include "capture/png.h"
#include "capture/region.h"
#include "capture/wait.h"
#include "platform/platform.h"
#include "base/failure.h"

void requireCapture() {
  if (!capture().allowed()) fail(machine().words().screenRecordingRefused);
}

ShareableWindow capturable(const Target& target, const std::string& verb) {
  if (auto shown = capture().windowOf(target.pid, target.window, target.frame)) return *shown;
  fail("the window is not on the screen to be " + verb + "; it may be minimised or on another desktop");
}

Json screenshot(const Json& params) {
  const Target chosen = target(params);
  requireCapture();
  const double W = wholePoints(chosen.frame.width), H = wholePoints(chosen.frame.height);
  // The person is told before the capture, and stays told even when it fails.
  captureUntilAtLeast(now() + 3);

  Picture picture = wait([&chosen, W, H] {
    ShareableWindow window = capturable(chosen, "pictured");
    return capture().picture(window, static_cast<int32_t>(W), static_cast<int32_t>(H));
  });
  if (auto region = regionOf(params)) picture = zoom(picture, *region, W, H);

  auto object = pictureObject(picture, params.contains("region") ? "zoom.png" : "screenshot.png");
  if (!object) fail("the picture could not be written");
  return *object;
}
