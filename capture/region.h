#pragma once
// A rectangle of a window picture, cut out and enlarged for legibility.

#include <optional>

#include "platform/capture.h"
#include "base/json.h"

namespace qc {

// In window points from the window's top-left corner.
struct Region {
  double x = 0, y = 0, width = 0, height = 0;
};

// The "region" member of a request when it is usable: an object of four numbers with a width and
// height of at least 1. Anything else means the whole window.
std::optional<Region> regionOf(const Json& params);

// The part of `picture` (of a window W × H points) under `region`, enlarged up to four times but
// never beyond the window's size and never shrunk. Fails with the agent's message when the region
// has no area in the picture or cannot be enlarged.
Picture zoom(const Picture& picture, const Region& region, double W, double H);

}  // namespace qc
