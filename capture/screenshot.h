#pragma once
// The "screenshot" command and the window lookup the recording commands share with it.

#include <cmath>
#include <string>

#include "access/target.h"
#include "platform/capture.h"
#include "base/json.h"
#include "base/steps.h"

namespace qc {

// A PNG picture of the target's window, or of a region of it enlarged. The picture is taken off
// `work`; the window is found in a step (base/steps.h).
Json screenshot(const ScreenshotRequest& request, const Steps& steps);

// The capture system's window for the target: the first on-screen ordinary window of its process
// whose left and top edges and width are within 2 points of the target's frame. `verb` says what
// was to be done with it ("pictured", "recorded") in the failure.
ShareableWindow capturable(const Target& target, const std::string& verb);

// Fails with the platform's message unless capturing windows is allowed now.
void requireCapture();

// A window size in points as whole pixels: halves away from zero.
inline double wholePoints(double points) { return std::round(points); }

}  // namespace qc
