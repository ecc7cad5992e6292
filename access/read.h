#pragma once
// Reading a window: its accessibility tree reduced to the entries an agent can use, or the flat
// list of the elements that can be acted on.

#include <cstdint>

#include "base/json.h"
#include "platform/accessibility.h"
#include "request/requests.h"

namespace qc {

// The most elements one reading examines, the root included.
inline constexpr int64_t VISITS = 6000;
// The deepest level of the tree a reading reports, the root being level 1. Each level nests an
// entry and its "children" in the reply, which the replies' envelopes wrap in a few more (the
// request's id, the lists of changes, MCP's structured content); the whole stays within what every
// face of the helper reads.
inline constexpr int64_t DEEPEST_LEVEL = (JSON_DEPTH - 12) / 2;
// The longest one reading may take; an application slower than that is reported as not answering.
inline constexpr double READ_SECONDS = 10.0;

// What reading examines of every element: each attribute the walk and the entries read, and when.
extern const ReadPlan READ_PLAN;

// The "read" command.
Json read(const ReadRequest& request);

}  // namespace qc
