#pragma once
// Acting on an element named by a reference, through the accessibility interface alone.

#include "base/json.h"
#include "request/requests.h"

namespace qc {

// The "locate" command: brings the element into view and answers its entry.
Json locate(const ElementRequest& request);
// The "activate" command: presses the element, or gives it the focus.
Json activate(const ElementRequest& request);
// The "fill" command: sets the whole text of a field.
Json fill(const FillRequest& request);

}  // namespace qc
