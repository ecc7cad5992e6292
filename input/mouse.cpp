#include "input/mouse.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "access/target.h"
#include "input/modifiers.h"
#include "input/position.h"
#include "platform/platform.h"

namespace qc {

namespace {
constexpr MouseButton LEFT = 0, RIGHT = 1, MIDDLE = 2;

struct Button {
  MouseButton number;
  MouseType down, up;
};

// Only the exact words choose another button; anything else is the left one.
Button button(const Json& word) {
  if (word == "right") return {RIGHT, MouseType::RightDown, MouseType::RightUp};
  if (word == "middle") return {MIDDLE, MouseType::OtherDown, MouseType::OtherUp};
  return {LEFT, MouseType::LeftDown, MouseType::LeftUp};
}

// One to three clicks; the limits are applied before any conversion, so no number is too large.
int64_t count(const Json& value) {
  if (!value.is_number()) return 1;
  double whole = std::trunc(value.get<double>());
  if (whole >= 3) return 3;
  if (whole <= 1) return 1;
  return static_cast<int64_t>(whole);
}

// Whole lines, limited to what a wheel value can hold once negated.
int32_t lines(const Json& by, const char* key) {
  const Json& value = parameter(by, key);
  if (!value.is_number()) return 0;
  constexpr double most = std::numeric_limits<int32_t>::max();
  double whole = std::trunc(value.get<double>());
  if (whole > most) return static_cast<int32_t>(most);
  if (whole < -most) return static_cast<int32_t>(-most);
  return static_cast<int32_t>(whole);
}
}  // namespace

Json click(const Json& params) {
  Target in = target(params);
  Point at = point(parameter(params, "at"), in);
  EventFlags held = flags(parameter(params, "modifiers"));
  Button chosen = button(parameter(params, "button"));
  int64_t clicks = count(parameter(params, "count"));

  events().mouse(in.pid, MouseType::Moved, at.x, at.y, chosen.number, held, 1);
  for (int64_t i = 1; i <= clicks; ++i) {
    events().mouse(in.pid, chosen.down, at.x, at.y, chosen.number, held, i);
    events().mouse(in.pid, chosen.up, at.x, at.y, chosen.number, held, i);
  }
  return nullptr;
}

Json move(const Json& params) {
  Target in = target(params);
  Point to = point(parameter(params, "to"), in);
  events().mouse(in.pid, MouseType::Moved, to.x, to.y, LEFT, 0, 1);
  return nullptr;
}

Json drag(const Json& params) {
  Target in = target(params);
  Point from = point(parameter(params, "from"), in);
  Point to = point(parameter(params, "to"), in);
  EventFlags held = flags(parameter(params, "modifiers"));
  Point middle{(from.x + to.x) / 2, (from.y + to.y) / 2};

  events().mouse(in.pid, MouseType::LeftDown, from.x, from.y, LEFT, held, 1);
  events().mouse(in.pid, MouseType::LeftDragged, middle.x, middle.y, LEFT, held, 1);
  events().mouse(in.pid, MouseType::LeftDragged, to.x, to.y, LEFT, held, 1);
  events().mouse(in.pid, MouseType::LeftUp, to.x, to.y, LEFT, held, 1);
  return nullptr;
}

Json scroll(const Json& params) {
  Target in = target(params);
  Point at = point(parameter(params, "at"), in);
  const Json& by = parameter(params, "by");
  int32_t dx = lines(by, "dx");
  int32_t dy = lines(by, "dy");
  EventFlags held = flags(parameter(params, "modifiers"));
  // The wheels turn against the content: scrolling down by 3 lines is a wheel value of -3.
  events().scroll(in.pid, at.x, at.y, -dy, -dx, held);
  return nullptr;
}

}  // namespace qc
