#pragma once
// The session's X display, reached over XCB (errors come back per request; nothing in the library
// ends the process). One connection is shared by the ports and used under its lock.

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/geometry.h"

namespace qc {

// One window at the top of the window tree, as the window manager (if any) shows it.
struct TopWindow {
  xcb_window_t frame = 0;   // the root's child
  xcb_window_t client = 0;  // the application's own window inside it (the frame itself without a manager)
  bool viewable = false;
  bool overrideRedirect = false;  // menus, tooltips and other pop-ups
  Rect box;                       // the frame on the screen
  int32_t pid = 0;                // _NET_WM_PID, or its client leader's; 0 when neither is set
  xcb_window_t leader = 0;        // WM_CLIENT_LEADER: the window that stands for the whole client
  xcb_window_t transientFor = 0;  // WM_TRANSIENT_FOR: the window a dialog belongs to
  bool dialog = false;            // a dialog (_NET_WM_WINDOW_TYPE_DIALOG) or modal (_NET_WM_STATE_MODAL)
  // _GTK_FRAME_EXTENTS: the shadow and resize border a toolkit draws around its window, inside
  // its X window (left, right, top, bottom); nothing when not set.
  std::optional<std::array<uint32_t, 4>> frameExtents;
  std::string title;
  std::string gtkApplicationId;
  std::string instance, className;  // WM_CLASS
};

class XDisplay {
 public:
  XDisplay() = default;
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // Whether an X display answers: known without a round trip while its connection stays open.
  bool answers();

  // What follows runs with the lock held; `connection()` is null when no display answers.
  std::unique_lock<std::recursive_mutex> hold() { return std::unique_lock(lock_); }
  xcb_connection_t* connection();
  xcb_window_t root() const { return root_; }
  xcb_atom_t atom(const char* name);
  // A string property of a window (STRING, UTF8_STRING or any 8-bit format); nothing when unset.
  std::optional<std::string> text(xcb_window_t window, xcb_atom_t property);
  // The windows at the top of the tree, bottom of the stack first.
  std::vector<TopWindow> topWindows();
  // Waits until the server has handled every request sent so far.
  void sync();

 private:
  std::recursive_mutex lock_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
};

}  // namespace qc
