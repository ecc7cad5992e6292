#pragma once
// The mouse commands: events at positions in the target window, posted straight to its process.
// Every position and modifier is checked before the first event goes out; each answers null.

#include "base/json.h"

namespace qc {

Json click(const Json& params);
Json move(const Json& params);
Json drag(const Json& params);
Json scroll(const Json& params);

}  // namespace qc
