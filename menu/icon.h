#pragma once
// The status item's image.

#include "platform/bundle.h"
#include "platform/desktop_ui.h"

namespace qc {

// The bundle's "menubar" PNG when it is there and is a PNG image, otherwise the drawn one.
StatusIcon statusIcon(const Bundle& bundle);

// A solid square with a hollow left half framed by a 1.5-point border, ICON_POINTS on a side at
// `scale` pixels per point: black, its coverage in alpha.
Picture drawnIcon(int scale = ICON_SCALE);

}  // namespace qc
