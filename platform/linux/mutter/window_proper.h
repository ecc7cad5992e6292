#pragma once
// Where an application's accessible window lies in a window cast's frame. A window stream holds the
// window's whole surface (the compositor's crop), client-side shadow included. GTK 3 counts that
// shadow in its window, so its accessible window is the surface (and the window proper inside it
// is found to leave the shadow out); GTK 4 tells places from its window proper, which lies inside
// the shadow. The shadow is see-through (its pixels carry an alpha below full, also in frames said
// to have no alpha: mutter copies its window's ARGB pixels), the window proper is opaque.

#include <cstdint>
#include <optional>

#include "platform/linux/pipewire/pw_video.h"

namespace qc {

// Where the window proper starts in the frame's surface (points from the crop's top-left corner).
struct ProperPlace {
  int32_t x = 0, y = 0;
  bool operator==(const ProperPlace&) const = default;
};

// The window proper inside the frame's surface: the opaque part inside its see-through shadow,
// found along a middle row and column (points from the crop's top-left corner). The whole surface
// when it has no shadow; nothing when it has no opaque pixel there or the crop leaves the frame.
struct ProperBox {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ProperBox&) const = default;
};
std::optional<ProperBox> properBoxIn(const VideoFrame& frame);

// The place in the frame of an accessible window of `width` × `height`: the surface itself when it
// has that size (±1, rounding), else the opaque part inside its see-through shadow, found along a
// middle row and column, when that has that size. Nothing when neither fits: the cast shows
// another window.
std::optional<ProperPlace> properPlaceIn(const VideoFrame& frame, int32_t width, int32_t height);

}  // namespace qc
