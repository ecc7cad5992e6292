#pragma once
// Acting on an element named by a reference, through the accessibility interface alone.

#include "base/json.h"

namespace qc {

// The "locate" command: brings the element into view and answers its entry.
Json locate(const Json& params);
// The "activate" command: presses the element, or gives it the focus.
Json activate(const Json& params);
// The "fill" command: sets the whole text of a field.
Json fill(const Json& params);

}  // namespace qc
