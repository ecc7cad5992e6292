#pragma once
// The "wait" command: waits until the window has settled, a text shows, an element is gone or has
// a state, instead of an agent guessing how long to sleep.
//
// Threading: the command waits off `work`, on the asking agent's thread, and looks at the window in
// short steps through `steps` (base/steps.h), so other agents are served while it waits.

#include "base/json.h"
#include "base/steps.h"

namespace qc {

// How long `wait` waits unless told, and at most.
inline constexpr double WAIT_SECONDS = 5;
inline constexpr double LONGEST_WAIT = 30;
// How long the window must stay the same to count as settled, and how often it is looked at.
inline constexpr double SETTLED_SECONDS = 0.3;
inline constexpr double LOOK_EVERY = 0.1;

Json waitFor(const Json& params, const Steps& steps);

}  // namespace qc
