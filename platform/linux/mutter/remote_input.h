#pragma once
// Input through mutter's RemoteDesktop: one session for the helper's life (a fresh session loses
// its first key, so it is warmed up with a key of no effect before use), started at the first
// event and started afresh when the compositor closes it.
//
// Pointer positions are absolute in the points of a window: they go through a window stream of
// the session's screen cast, made for the window that has the focus (mutter maps the stream's
// points onto wherever that window is). Not thread-safe: its user serialises the calls.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/mutter/mutter_bus.h"

namespace qc {

class RemoteInput {
 public:
  RemoteInput() = default;
  ~RemoteInput();
  RemoteInput(const RemoteInput&) = delete;
  RemoteInput& operator=(const RemoteInput&) = delete;

  // Whether the compositor offers remote input on the session bus (no session is made).
  static bool offered();

  // Starts the session when there is none (or it was closed); throws what to do when it cannot.
  // The session's keyboard is the seat's: on a desktop without another, applications take the
  // keyboard focus (and say so on the accessibility bus) only once it is there.
  void start();
  // Aims the pointer at the window that has the focus now: later positions are in its points.
  void aimAtFocusedWindow();
  // Aims the pointer at the screen (the primary monitor): later positions are the screen's points.
  void aimAtScreen();
  // The pointer to x, y of the aimed window (aiming first when nothing is aimed at).
  void pointer(double x, double y);
  // A button by its evdev code (BTN_LEFT 0x110, BTN_RIGHT 0x111, BTN_MIDDLE 0x112).
  void button(uint32_t code, bool down);
  // Wheel clicks: axis 0 vertical, 1 horizontal; positive steps go down or right.
  void wheel(uint32_t axis, int32_t steps);
  // A key by the keysym it types; the compositor finds its key in the session's layout.
  void keysym(uint32_t keysym, bool down);

 private:
  void drop();
  void notify(const char* method, GVariant* args);
  // A key or button release, which is done when the session ended under it.
  void release(const char* method, GVariant* args);

  std::unique_ptr<MutterBus> bus_;
  std::string session_, cast_, stream_;
  std::string screen_;  // the session's stream of the monitor, once made
  bool closed_ = false;
  guint closedWatch_ = 0;
};

}  // namespace qc
