#pragma once
// Input through the X server's XTest extension. X has no posting to a process: events go where the
// pointer is and where the keyboard focus is. So before a pointer event at a point, the target's
// window is raised when another window covers that point, and before a key event the target's
// window is given the focus when it does not have it.
//
// Text is typed through spare keycodes (ones the layout leaves empty): each character is placed on
// one, pressed, and left there for later text, since an application reads the keymap lazily and
// would see a keycode changed again before it took the key. A keycode is reused for another
// character only after the application has been seen to handle what was sent, and every spare
// keycode is emptied again when the backend goes.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/events.h"
#include "platform/linux/linux_desktop.h"

class LinuxEvents : public Events {
 public:
  explicit LinuxEvents(std::shared_ptr<LinuxDesktop> desktop) : desktop_(std::move(desktop)) {}
  ~LinuxEvents() override;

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
  void focus(int32_t pid);
  void modifiers(const Keyboard& keyboard, EventFlags flags, bool down);
  // The keycode that types `keysym` with no modifier held, placing it on a spare keycode when the
  // layout has none; 0 when no keycode is free.
  uint8_t keycodeFor(Keyboard& keyboard, uint32_t keysym, const std::vector<uint8_t>& busy);
  void type(int32_t pid, const std::u16string& text);
  // Waits until the application that got the last keys has handled them.
  void settle();

  std::shared_ptr<LinuxDesktop> desktop_;
  std::list<Placed> placed_;  // spare keycodes in use, least recently used first
  int32_t lastPid_ = 0;
  size_t unsettled_ = 0;  // events sent since the application last showed it had handled its input
};
