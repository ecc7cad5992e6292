#include "capture/screenshot.h"

#include <cmath>

#include "base/clock.h"
#include "capture/indicator.h"
#include "capture/png.h"
#include "capture/region.h"
#include "platform/platform.h"
#include "base/failure.h"
#include "base/json_value.h"

namespace qc {

void requireCapture() {
  if (!capture().allowed()) fail(machine().words().screenRecordingRefused);
}

ShareableWindow capturable(const Target& target, const std::string& verb) {
  if (auto shown = capture().windowOf(target.pid, target.window, target.frame)) return *shown;
  fail("the window is not on the screen to be " + verb + "; it may be minimised or on another desktop");
}

Json screenshot(const ScreenshotRequest& request, const Steps& steps) {
  struct Chosen {
    ShareableWindow window;
    double W = 0, H = 0;
  };
  const Chosen chosen = step(steps, [&] {
    const Target found = target(request.app);
    requireCapture();
    Chosen made;
    made.W = wholePoints(found.frame.width);
    made.H = wholePoints(found.frame.height);
    // The person is told before the capture, and stays told even when it fails.
    captureUntilAtLeast(now() + 3);
    made.window = capturable(found, "pictured");
    return made;
  });
  // Taking, cutting and encoding the picture are no steps: other agents are served meanwhile.
  Picture picture = capture().picture(chosen.window, static_cast<int32_t>(chosen.W), static_cast<int32_t>(chosen.H));
  if (request.region) picture = zoom(picture, *request.region, chosen.W, chosen.H);

  auto object = pictureObject(std::move(picture), request.regionGiven ? "zoom.png" : "screenshot.png");
  if (!object) fail("the picture could not be written");
  return *object;
}

}  // namespace qc
