#pragma once
// Windows of compositors that tell where each window is (KWin, sway): which of them shows an
// accessible window, and their pictures at the size asked. Places are the compositor's points;
// a window's `outer` is its surface, where its toolkit's points (AT-SPI's, under Wayland) start.

#include <optional>
#include <vector>

#include "media/picture.h"
#include "platform/linux/window_system.h"

namespace qc {

// The window of `shown` that best fits: the process's, then the one with the accessible window's
// title, then the one of its size, then the first; nothing when the process shows none.
std::optional<SystemWindow> bestWindow(const std::vector<SystemWindow>& shown, const WindowWanted& wanted);
// The window as the capture port lists it.
ShareableWindow shareable(const SystemWindow& window);
// The picture at width × height: as it is when it has that size, else resized. Throws
// Failure("the window could not be captured: …") when it cannot be resized.
Picture fitted(Picture picture, int32_t width, int32_t height);

}  // namespace qc
