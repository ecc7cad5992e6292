/*
 * Looks up an application's windows on the Xwayland display, gives one the focus and waits for the
 * pointer to get there. Each method takes display_.hold() before using the display, and both waits
 * let it go before they sleep. The waits are bounded and report nothing: on a timeout or a lost
 * connection they simply return, and the caller goes on.
 */
#include "platform/linux/mutter/xwayland_windows.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/linux/x11/x_focus.h"
#include "platform/linux/x11/x_window_of.h"
#include "platform/linux/x11/xcb_handles.h"

namespace qc {

namespace {
// How long the pointer may take to reach Xwayland; past it the event goes on regardless.
constexpr auto POINTER_ARRIVES = std::chrono::milliseconds(500);
constexpr auto POINTER_POLL = std::chrono::milliseconds(5);
// How long the compositor may take to give a window the focus it was asked for.
constexpr auto FOCUS_ARRIVES = std::chrono::milliseconds(500);
}  // namespace

std::optional<SystemWindow> XwaylandWindows::windowOf(const WindowWanted& wanted) {
  if (wanted.pid <= 0) return std::nullopt;
  auto held = display_.hold();
  auto found = xWindowOf(display_, wanted);
  if (found) found->screenPoints = true;
  return found;
}

bool XwaylandWindows::shows(int32_t pid) {
  if (pid <= 0) return false;
  auto held = display_.hold();
  if (!display_.connection()) return false;
  const std::vector<TopWindow> tops = display_.topWindows();
  return std::any_of(tops.begin(), tops.end(), [&](const TopWindow& top) {
    // Override-redirect windows, such as menus and tooltips, bypass window management, so they do
    // not count as the application's window.
    return top.viewable && !top.overrideRedirect && belongsTo(top, pid, tops);
  });
}

void XwaylandWindows::bringForward(int32_t pid) {
  if (pid <= 0) return;
  // Counted from before the request, so time spent in giveFocus uses up part of the wait.
  const auto deadline = std::chrono::steady_clock::now() + FOCUS_ARRIVES;
  xcb_window_t frame = 0;
  {
    auto held = display_.hold();
    if (!display_.connection()) return;
    const GivenFocus given = giveFocus(display_, pid);
    if (!given.now) return;
    frame = given.frame;
  }
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(POINTER_POLL);
    auto held = display_.hold();
    if (!display_.connection() || focusedTop(display_) == frame) return;
  }
}

void XwaylandWindows::awaitPointer(double x, double y) {
  // Floored rather than truncated, so that -0.5 becomes -1; with the tolerance below, an x of
  // 100.7 accepts 99 to 101.
  const auto wantX = static_cast<int32_t>(std::floor(x)), wantY = static_cast<int32_t>(std::floor(y));
  const auto deadline = std::chrono::steady_clock::now() + POINTER_ARRIVES;
  while (true) {
    {
      auto held = display_.hold();
      xcb_connection_t* c = display_.connection();
      if (!c) return;
      XcbReply<xcb_query_pointer_reply_t> at(
          xcb_query_pointer_reply(c, xcb_query_pointer(c, display_.root()), nullptr));
      if (!at || (std::abs(at->root_x - wantX) <= 1 && std::abs(at->root_y - wantY) <= 1)) return;
    }
    // Tested after the query, so the pointer is asked for at least once.
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(POINTER_POLL);
  }
}

}  // namespace qc
