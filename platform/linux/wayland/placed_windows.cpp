/*
 * Picks which of a compositor's listed windows stands for an accessible window, turns a listed
 * window into a capture entry, and brings a captured picture to the wanted size. The functions
 * share no state; the pointers bestWindow gathers point into `shown`, and it returns a copy.
 */
#include "platform/linux/wayland/placed_windows.h"

#include <cmath>

#include "base/failure.h"
#include "media/scale.h"

namespace qc {

namespace {
// Pop-up menus, tooltips and the like sit above ordinary windows, as the X11 family lists them.
constexpr int64_t POP_UP_LAYER = 101;
}  // namespace

std::optional<SystemWindow> bestWindow(const std::vector<SystemWindow>& shown, const WindowWanted& wanted) {
  std::vector<const SystemWindow*> own;
  for (const SystemWindow& window : shown)
    if (window.pid == wanted.pid && !window.popup) own.push_back(&window);
  if (own.empty()) return std::nullopt;
  // When two windows share the title, the first in `shown` wins, even if only the other has the
  // wanted size.
  if (!wanted.title.empty())
    for (const SystemWindow* window : own)
      if (window->title == wanted.title) return *window;
  // Less than 2 points of difference counts as the same size: 800 × 600 matches 801.5 × 599, not
  // 802 × 600.
  for (const SystemWindow* window : own)
    if (std::abs(window->outer.width - wanted.frame.width) < 2 &&
        std::abs(window->outer.height - wanted.frame.height) < 2)
      return *window;
  return *own.front();
}

ShareableWindow shareable(const SystemWindow& window) {
  return ShareableWindow{window.pid, window.popup ? POP_UP_LAYER : 0, window.content(), window.id, window.margins};
}

Picture fitted(Picture picture, int32_t width, int32_t height) {
  if (width < 1 || height < 1) fail("the window could not be captured: it has no size");
  if (picture.width == width && picture.height == height) return picture;
  std::optional<Picture> sized = resized(picture, Crop{0, 0, picture.width, picture.height}, width, height);
  if (!sized) fail("the window could not be captured: its picture could not be resized");
  return std::move(*sized);
}

}  // namespace qc
