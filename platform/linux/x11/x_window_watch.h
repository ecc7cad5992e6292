#pragma once
// Whether the desktop's top-level windows may have changed since an earlier look, without looking
// at them: a connection of its own hears the server's reports of every top-level window made,
// destroyed, shown, hidden, moved, resized or restacked, of every change of the root window's
// properties (the active window among them), and of the title of each window it was asked to
// watch. Safe from any thread; calls are serialised.

#include <xcb/xcb.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace qc {

class XWindowWatch {
 public:
  XWindowWatch() = default;
  ~XWindowWatch();
  XWindowWatch(const XWindowWatch&) = delete;
  XWindowWatch& operator=(const XWindowWatch&) = delete;

  // A number that stays the same while nothing of the above happened (and the keyboard focus
  // stayed where it was); nothing when no display answers. One round trip, so that every report
  // the server made before the call is counted.
  std::optional<uint64_t> state();
  // From now on a change of this window's title (WM_NAME, _NET_WM_NAME) changes the state too.
  void watchTitle(xcb_window_t window);

 private:
  bool counts(const xcb_generic_event_t* event) const;

  std::mutex lock_;
  xcb_connection_t* connection_ = nullptr;
  uint64_t heard_ = 0;  // reports taken so far, and connections made
  xcb_window_t focus_ = 0;
  xcb_window_t root_ = 0;
  xcb_atom_t netTitle_ = XCB_ATOM_NONE;       // _NET_WM_NAME
  std::unordered_set<xcb_window_t> watched_;  // windows whose titles are heard
};

}  // namespace qc
