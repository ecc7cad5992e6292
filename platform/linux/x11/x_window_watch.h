#pragma once
// Whether the desktop's top-level windows may have changed since an earlier look, without looking
// at them: a connection of its own hears the server's reports of every top-level window made,
// destroyed, shown, hidden, moved, resized or restacked, and of every change of the root window's
// properties (the active window among them). Safe from any thread; calls are serialised.

#include <xcb/xcb.h>

#include <cstdint>
#include <mutex>
#include <optional>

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

 private:
  std::mutex lock_;
  xcb_connection_t* connection_ = nullptr;
  uint64_t heard_ = 0;  // reports taken so far, and connections made
  xcb_window_t focus_ = 0;
};
