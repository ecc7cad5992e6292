#pragma once
// Input through the X server's XTest extension. X has no posting to a process: events go where the
// pointer is and where the keyboard focus is. So before a pointer event at a point, the target's
// window is raised when another window covers that point, and before a key event the target's
// window is given the focus when it does not have it.
//
// Text is typed through spare keycodes (ones the layout leaves empty): each character is placed on
// one, pressed, and left there for later text, since an application reads the keymap lazily, when
// it gets to the key, and would read a keycode already changed again. A keycode is given another
// character only once the application has taken the keys sent before: the last key of each piece
// of text comes after a moment read from the server's clock that is later than all the others,
// and the application has taken it when the time of its latest key press (_NET_WM_USER_TIME, which
// toolkits keep for the window manager) has reached that moment. Every spare keycode is emptied again, the same way,
// when the backend goes.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/linux/x11/x_display.h"

namespace qc {

class XEvents : public Events {
 public:
  // The display is the X family's (x11_system.h), which outlives its ports.
  explicit XEvents(XDisplay& display) : display_(display) {}
  ~XEvents() override;

  void mouse(int32_t pid, MouseType type, double x, double y, MouseButton button, EventFlags flags,
             int64_t clicks) override;
  void scroll(int32_t pid, double x, double y, int32_t dy, int32_t dx, EventFlags flags) override;
  void key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) override;

 private:
  struct Keyboard;
  struct Placed {
    uint32_t keysym;
    uint8_t keycode;
  };

  Keyboard keyboard();
  void bringForward(int32_t pid, double x, double y);
  // Gives the keyboard to the target's window unless one of its windows has it; answers that
  // window (0 when the process has none).
  xcb_window_t focus(int32_t pid);
  void modifiers(const Keyboard& keyboard, EventFlags flags, bool down);
  // The keycode that types `keysym` with no modifier held, placing it on a spare keycode when the
  // layout has none; 0 when no keycode is free.
  uint8_t keycodeFor(Keyboard& keyboard, uint32_t keysym, const std::vector<uint8_t>& busy);
  void type(xcb_window_t window, const std::u16string& text);
  // Presses and releases keys, the last one after a moment read from the server's clock, and
  // notes that moment for settle().
  void strike(xcb_window_t window, const std::vector<uint8_t>& keys);
  // The server's time now.
  uint32_t serverTime();
  // Waits until the window that got the last typed keys has taken them (or a while has passed).
  void settle();

  XDisplay& display_;
  std::list<Placed> placed_;  // spare keycodes in use, least recently used first
  bool remapped_ = false;     // a keycode changed meaning since keys were last struck
  struct Marker {
    xcb_window_t window;
    uint32_t time;
  };
  std::optional<Marker> marker_;  // the last typed keys, not yet seen taken
  xcb_window_t clock_ = 0;        // a window of our own whose property changes tell the time
};

}  // namespace qc
