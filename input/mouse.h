#pragma once
// The mouse commands: events at positions in the target window, posted straight to its process.
// Every position and modifier is checked before the first event goes out; each answers null.

#include "base/json.h"
#include "request/requests.h"

namespace qc {

Json click(const ClickRequest& request);
Json move(const MoveRequest& request);
Json drag(const DragRequest& request);
Json scroll(const ScrollRequest& request);

}  // namespace qc
