#pragma once
// Which X window shows an application's accessible window, and where that window's content lies
// in it. The one place this is decided: the pictures, the recordings, the keyboard's focus and the
// places of a toolkit that tells them relative to its window all ask here.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/window_system.h"
#include "platform/linux/x11/x_display.h"

namespace qc {

// The X window of the application's process (by _NET_WM_PID, its client leader's, or a
// _GTK_APPLICATION_ID shared with such a window) that best fits what is wanted: the same title,
// the kind (dialog or not), then the nearest place and size. Its margins are the toolkit's
// _GTK_FRAME_EXTENTS; where a toolkit that tells relative places sets none, the difference in size
// is taken as an even border. Nothing when the application shows no X window. Runs with the
// display's lock held.
std::optional<SystemWindow> xWindowOf(XDisplay& display, const WindowWanted& wanted);

// Whether the top window belongs to the application with this process: by its process, or by a
// client leader or GTK application id it shares with a window that has the process.
bool belongsTo(const TopWindow& window, int32_t pid, const std::vector<TopWindow>& all);

}  // namespace qc
