#pragma once
// The "wait" command: waits until the window has settled, a text shows, an element is gone or has
// a state, instead of an agent guessing how long to sleep.
//
// Threading: the command waits off `work`, on the asking agent's thread, and looks at the window in
// short steps through `steps` (base/steps.h), so other agents are served while it waits.

#include "base/json.h"
#include "base/steps.h"
#include "request/requests.h"

namespace qc {

// How long the window must stay the same to count as settled, and how often it is looked at.
inline constexpr double SETTLED_SECONDS = 0.3;
inline constexpr double LOOK_EVERY = 0.1;

// How long it waits (unless told, and at most) is `wait`'s row in request/commands.cpp.
Json waitFor(const WaitRequest& request, const Steps& steps);

}  // namespace qc
