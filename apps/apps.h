#pragma once
// Bearings before reading or acting: the applications that can be named, starting one, the target
// window's size and title, and the last position the mouse commands used.

#include "base/json.h"
#include "base/steps.h"
#include "request/requests.h"

namespace qc {

// The "apps" command: every running ordinary application and every installed one, by name.
Json apps();
// The "open" command: starts an installed application without bringing it to the front. It waits
// for the app off `work`, its steps going through `steps` (base/steps.h).
Json open(const OpenRequest& request, const Steps& steps);
// The "window" command: the target window's size and title.
Json window(const WindowRequest& request);
// The "cursor" command: the last position used in an application's window.
Json cursor(const CursorRequest& request);

// How long `open` waits for the application to start, unless QUORVANE_CONTROL_OPEN_SECONDS says
// otherwise (tests shorten it).
inline constexpr double OPEN_SECONDS = 20;
// The wait `value` (that variable's text, null when unset) gives: a decimal number of seconds
// above 0 and at most OPEN_SECONDS; anything else gives OPEN_SECONDS.
double openSeconds(const char* value);

// A coordinate as a whole number of the given rounding, kept within what JSON integers carry.
int64_t wholePoints(double value, bool roundHalfAway);

}  // namespace qc
