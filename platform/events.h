#pragma once
// The events port: mouse, scroll and key events posted to one process. Every posting call throws
// Failure("the event could not be made") when the platform cannot make the event.

#include <cstdint>
#include <string>

namespace qc {

// Mouse event types, with the values of the platform's event-type table.
enum class MouseType : int32_t {
  LeftDown = 1,
  LeftUp = 2,
  RightDown = 3,
  RightUp = 4,
  Moved = 5,
  LeftDragged = 6,
  RightDragged = 7,
  OtherDown = 25,
  OtherUp = 26,
  OtherDragged = 27,
};

// Mouse buttons: 0 left, 1 right, 2 middle.
using MouseButton = int32_t;
// Modifier flags, as the platform's event-flag masks.
using EventFlags = uint64_t;
inline constexpr EventFlags FLAG_SHIFT = 0x20000;
inline constexpr EventFlags FLAG_CONTROL = 0x40000;
inline constexpr EventFlags FLAG_ALTERNATE = 0x80000;
inline constexpr EventFlags FLAG_COMMAND = 0x100000;

class Events {
 public:
  virtual ~Events() = default;
  // x and y are screen points, origin at the top left.
  virtual void mouse(int32_t pid, MouseType type, double x, double y, MouseButton button, EventFlags flags,
                     int64_t clicks) = 0;
  // Line units; dy is the vertical wheel, dx the horizontal one; x, y is where the pointer is.
  virtual void scroll(int32_t pid, double x, double y, int32_t dy, int32_t dx, EventFlags flags) = 0;
  // text, when not empty, is the Unicode string the key event carries.
  virtual void key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) = 0;
};

}  // namespace qc
