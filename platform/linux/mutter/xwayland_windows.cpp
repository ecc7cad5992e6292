#include "platform/linux/mutter/xwayland_windows.h"

#include <algorithm>

#include "platform/linux/x11/x_window_of.h"

namespace qc {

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
    return top.viewable && !top.overrideRedirect && belongsTo(top, pid, tops);
  });
}

}  // namespace qc
