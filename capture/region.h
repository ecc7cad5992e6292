#pragma once
// A rectangle of a window picture, cut out and enlarged for legibility.

#include <optional>

#include "platform/capture.h"
#include "request/requests.h"

namespace qc {

// A Region (request/requests.h) is in window points from the window's top-left corner; a request's
// "region" that is not an object of four numbers with a width and height of at least 1 is parsed as
// none, the whole window.

// The part of `picture` (of a window W × H points) under `region`, enlarged up to four times but
// never beyond the window's size and never shrunk. Fails with the agent's message when the region
// has no area in the picture or cannot be enlarged.
Picture zoom(const Picture& picture, const Region& region, double W, double H);

}  // namespace qc
