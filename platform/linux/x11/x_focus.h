#pragma once
// Bringing an application's X window forward: on the X11 desktop, and on a Wayland session's
// Xwayland, whose window manager is the compositor.

#include <xcb/xcb.h>

#include <cstdint>

#include "platform/linux/x11/x_display.h"

namespace qc {

// Puts a window on top (and gives it the keyboard). A window manager, when there is one, decides
// that itself and is asked as a pager would ask it; without one, the requests themselves do it.
// Runs with the display's lock held.
void raiseWindow(XDisplay& display, const TopWindow& window, bool withFocus);

// The root's child that holds the keyboard (or the focus's own value below the windows: none, the
// root, the pointer's root). Runs with the display's lock held.
xcb_window_t focusedTop(XDisplay& display);

struct GivenFocus {
  xcb_window_t client = 0;  // the application's window that has the keyboard; 0 when it shows none
  xcb_window_t frame = 0;   // the root's child that holds it
  bool now = false;         // it was asked for just now (a window manager gives it on its own time)
};

// Gives the keyboard to the application's window unless one of its windows has it: a dialog of it
// that shows first, else its top window. Runs with the display's lock held.
GivenFocus giveFocus(XDisplay& display, int32_t pid);

}  // namespace qc
