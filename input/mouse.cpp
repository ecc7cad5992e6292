/*
 * Turns click, move, drag and scroll requests into platform mouse events. Each command finds its
 * target, converts window positions to screen points and, where it takes modifiers, resolves them;
 * events are posted after that. The position lookup also stores the point as the application's
 * last pointer.
 */
#include "input/mouse.h"

#include <cstdint>

#include "access/target.h"
#include "input/modifiers.h"
#include "input/position.h"
#include "platform/platform.h"
#include "base/json_value.h"

namespace qc {

namespace {
constexpr MouseButton LEFT = 0, RIGHT = 1, MIDDLE = 2;

struct Button {
  MouseButton number;
  MouseType down, up;
};

Button button(ClickRequest::Button word) {
  if (word == ClickRequest::Button::Right) return {RIGHT, MouseType::RightDown, MouseType::RightUp};
  // The event type says just "other"; the button number tells the target it is the middle one.
  if (word == ClickRequest::Button::Middle) return {MIDDLE, MouseType::OtherDown, MouseType::OtherUp};
  return {LEFT, MouseType::LeftDown, MouseType::LeftUp};
}
}  // namespace

Json click(const ClickRequest& request) {
  Target in = target(request.app);
  Point at = point(request.at, in);
  EventFlags held = flags(request.modifiers);
  Button chosen = button(request.button);
  int64_t clicks = request.count;

  // A move to the spot comes before the first press.
  events().mouse(in.pid, MouseType::Moved, at.x, at.y, chosen.number, held, 1);
  // The last argument counts up from 1: a count of 2 posts down and up with 1, then down and up
  // with 2, which makes the second pair a double click.
  for (int64_t i = 1; i <= clicks; ++i) {
    events().mouse(in.pid, chosen.down, at.x, at.y, chosen.number, held, i);
    events().mouse(in.pid, chosen.up, at.x, at.y, chosen.number, held, i);
  }
  return nullptr;
}

Json move(const MoveRequest& request) {
  Target in = target(request.app);
  Point to = point(request.to, in);
  events().mouse(in.pid, MouseType::Moved, to.x, to.y, LEFT, 0, 1);
  return nullptr;
}

Json drag(const DragRequest& request) {
  Target in = target(request.app);
  // Resolved before `to`, so the stored pointer ends where the drag ends.
  Point from = point(request.from, in);
  Point to = point(request.to, in);
  EventFlags held = flags(request.modifiers);
  // From (10, 20) to (30, 60) the extra drag event lands at (20, 40).
  Point middle{(from.x + to.x) / 2, (from.y + to.y) / 2};

  events().mouse(in.pid, MouseType::LeftDown, from.x, from.y, LEFT, held, 1);
  events().mouse(in.pid, MouseType::LeftDragged, middle.x, middle.y, LEFT, held, 1);
  events().mouse(in.pid, MouseType::LeftDragged, to.x, to.y, LEFT, held, 1);
  events().mouse(in.pid, MouseType::LeftUp, to.x, to.y, LEFT, held, 1);
  return nullptr;
}

Json scroll(const ScrollRequest& request) {
  Target in = target(request.app);
  Point at = point(request.at, in);
  int32_t dx = request.dx;
  int32_t dy = request.dy;
  EventFlags held = flags(request.modifiers);
  // The wheels turn against the content: scrolling down by 3 lines is a wheel value of -3.
  events().scroll(in.pid, at.x, at.y, -dy, -dx, held);
  return nullptr;
}

}  // namespace qc
