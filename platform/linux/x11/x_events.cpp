#include "platform/linux/x11/x_events.h"

#include <X11/keysym.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/linux/input/key_symbols.h"
#include "platform/linux/x11/x_focus.h"
#include "base/failure.h"
#include "platform/linux/x11/xcb_handles.h"

namespace qc {

namespace {
constexpr EventFlags SHIFT = 0x20000, CONTROL = 0x40000, ALTERNATE = 0x80000, COMMAND = 0x100000;
// Wheel clicks per axis of one scroll event; more is a runaway value, not a request.
constexpr int32_t MOST_WHEEL_CLICKS = 1000;
// How long typed keys may take to be taken before a keycode changes anyway; and the wait for a
// window that keeps no time of its key presses.
constexpr auto SETTLE_AT_MOST = std::chrono::seconds(3);
constexpr auto UNKEPT_WAIT = std::chrono::milliseconds(100);
// Longer than the server clock's step of a millisecond.
constexpr auto CLOCK_TICK = std::chrono::microseconds(2500);
// How long keys wait after a keycode changed meaning. Chromium takes a new keyboard mapping in
// after it handled the events that came with it: keys sent right behind the change typed the old
// character or none (seen as "Ada Lovelace" typed "Ada oveace", "=" typed "G").
constexpr auto MAPPING_SETTLE = std::chrono::milliseconds(30);

[[noreturn]] void cannotMake() { fail("the event could not be made"); }

int16_t coordinate(double value) {
  if (!std::isfinite(value)) cannotMake();
  return static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

bool contains(const Rect& box, double x, double y) {
  return x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height;
}

}  // namespace

// The server's keyboard mapping, as fetched for one event.
struct XEvents::Keyboard {
  uint8_t first = 0;
  uint8_t per = 0;
  std::vector<uint32_t> keysyms;  // `per` keysyms for each keycode from `first` on

  size_t count() const { return per ? keysyms.size() / per : 0; }
  const uint32_t* of(uint8_t keycode) const { return &keysyms[size_t(keycode - first) * per]; }
  bool empty(uint8_t keycode) const {
    const uint32_t* syms = of(keycode);
    return std::all_of(syms, syms + per, [](uint32_t s) { return s == 0; });
  }
  // The keycode whose first keysym is `keysym`; 0 when none.
  uint8_t find(uint32_t keysym) const {
    for (size_t i = 0; i < count(); ++i)
      if (keysyms[i * per] == keysym) return static_cast<uint8_t>(first + i);
    return 0;
  }
};

XEvents::Keyboard XEvents::keyboard() {
  Keyboard board;
  xcb_connection_t* c = display_.connection();
  if (!c) cannotMake();
  const xcb_setup_t* setup = xcb_get_setup(c);
  board.first = setup->min_keycode;
  uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  XcbReply<xcb_get_keyboard_mapping_reply_t> reply(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, board.first, count), nullptr));
  if (!reply) cannotMake();
  board.per = reply->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  board.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
  return board;
}

XEvents::~XEvents() {
  try {
    auto held = display_.hold();
    xcb_connection_t* c = display_.connection();
    if (!c) return;
    if (!placed_.empty()) {
      settle();
      Keyboard board = keyboard();
      std::vector<xcb_keysym_t> none(board.per, 0);
      for (const Placed& place : placed_)
        if (board.of(place.keycode)[0] == place.keysym)
          xcb_change_keyboard_mapping(c, 1, place.keycode, board.per, none.data());
    }
    if (clock_) xcb_destroy_window(c, clock_);
    display_.sync();
  } catch (...) {
    // Going away; a keycode left filled does no harm to the layout's own keys.
  }
}

uint32_t XEvents::serverTime() {
  XDisplay& display = display_;
  xcb_connection_t* c = display.connection();
  if (!clock_) {
    clock_ = xcb_generate_id(c);
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, clock_, display.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &mask);
  }
  // A property change is stamped with the server's time.
  xcb_atom_t tick = display.atom("QUORVANE_CONTROL_CLOCK");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, clock_, tick, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(c);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    XcbReply<xcb_generic_event_t> event(xcb_poll_for_event(c));
    if (!event) {
      if (xcb_connection_has_error(c)) break;
      pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
      ::poll(&ready, 1, 50);
      continue;
    }
    bool ours = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t*>(event.get())->window == clock_;
    uint32_t time = ours ? reinterpret_cast<xcb_property_notify_event_t*>(event.get())->time : 0;
    if (ours) return time;
  }
  cannotMake();
}

void XEvents::settle() {
  if (!marker_) return;
  Marker marker = *marker_;
  marker_.reset();
  XDisplay& display = display_;
  xcb_connection_t* c = display.connection();
  if (!c) return;
  // The time is kept on the window itself, or on a window it names for the purpose (GTK names one
  // and uses it only under a window manager that asks for it): both are looked at.
  std::vector<xcb_window_t> keepers{marker.window};
  XcbReply<xcb_get_property_reply_t> named(xcb_get_property_reply(
      c, xcb_get_property(c, 0, marker.window, display.atom("_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  if (named && named->format == 32 && xcb_get_property_value_length(named.get()) >= 4)
    keepers.push_back(*static_cast<xcb_window_t*>(xcb_get_property_value(named.get())));
  xcb_atom_t userTime = display.atom("_NET_WM_USER_TIME");
  auto start = std::chrono::steady_clock::now();
  bool kept = false;
  while (std::chrono::steady_clock::now() - start < SETTLE_AT_MOST) {
    std::vector<xcb_get_property_cookie_t> asked;
    for (xcb_window_t keeper : keepers)
      asked.push_back(xcb_get_property(c, 0, keeper, userTime, XCB_ATOM_CARDINAL, 0, 1));
    for (auto cookie : asked) {
      XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
      bool known = reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4;
      uint32_t time = known ? *static_cast<uint32_t*>(xcb_get_property_value(reply.get())) : 0;
      kept = kept || known;
      // Server times wrap around; the difference tells which is later.
      if (known && static_cast<int32_t>(time - marker.time) >= 0) return;
    }
    if (xcb_connection_has_error(c)) return;
    // A window that keeps no time at all gets a short wait instead.
    if (!kept && std::chrono::steady_clock::now() - start > UNKEPT_WAIT) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void XEvents::bringForward(int32_t pid, double x, double y) {
  XDisplay& display = display_;
  auto windows = display.topWindows();
  const TopWindow* top = nullptr;
  for (auto it = windows.rbegin(); it != windows.rend() && !top; ++it)
    if (it->viewable && contains(it->box, x, y)) top = &*it;
  if (!top || top->pid == pid) return;
  const TopWindow* mine = nullptr;
  for (auto it = windows.rbegin(); it != windows.rend() && !mine; ++it)
    if (it->viewable && it->pid == pid && contains(it->box, x, y)) mine = &*it;
  if (!mine) return;
  raiseWindow(display, *mine, false);
}

xcb_window_t XEvents::focus(int32_t pid) { return giveFocus(display_, pid).client; }

void XEvents::modifiers(const Keyboard& board, EventFlags flags, bool down) {
  // Command is the Control key here: the shortcuts a Mac makes with Command are Control shortcuts
  // on this desktop.
  static constexpr struct {
    EventFlags flag;
    uint32_t keysym;
  } HELD[] = {{SHIFT, XK_Shift_L}, {CONTROL | COMMAND, XK_Control_L}, {ALTERNATE, XK_Alt_L}};
  xcb_connection_t* c = display_.connection();
  for (const auto& held : HELD) {
    if (!(flags & held.flag)) continue;
    uint8_t keycode = board.find(held.keysym);
    if (!keycode) cannotMake();
    xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
}

void XEvents::mouse(int32_t pid, MouseType type, double x, double y, MouseButton button, EventFlags flags, int64_t) {
  auto held = display_.hold();
  xcb_connection_t* c = display_.connection();
  if (!c) cannotMake();
  int16_t px = coordinate(x), py = coordinate(y);
  uint8_t xButton = button == 1 ? 3 : button == 2 ? 2 : 1;
  uint8_t kind = 0;
  switch (type) {
    case MouseType::LeftDown:
    case MouseType::RightDown:
    case MouseType::OtherDown:
      kind = XCB_BUTTON_PRESS;
      break;
    case MouseType::LeftUp:
    case MouseType::RightUp:
    case MouseType::OtherUp:
      kind = XCB_BUTTON_RELEASE;
      break;
    case MouseType::Moved:
    case MouseType::LeftDragged:
    case MouseType::RightDragged:
    case MouseType::OtherDragged:
      kind = XCB_MOTION_NOTIFY;
      break;
    default:
      cannotMake();
  }
  // Where an interaction starts, the target's window must be the one under the pointer.
  if (type == MouseType::Moved || kind == XCB_BUTTON_PRESS) bringForward(pid, px, py);
  Keyboard board = keyboard();
  modifiers(board, flags, true);
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, display_.root(), px, py, 0);
  if (kind != XCB_MOTION_NOTIFY) xcb_test_fake_input(c, kind, xButton, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  modifiers(board, flags, false);
  display_.sync();
}

void XEvents::scroll(int32_t pid, double x, double y, int32_t dy, int32_t dx, EventFlags flags) {
  auto held = display_.hold();
  xcb_connection_t* c = display_.connection();
  if (!c) cannotMake();
  int16_t px = coordinate(x), py = coordinate(y);
  bringForward(pid, px, py);
  Keyboard board = keyboard();
  modifiers(board, flags, true);
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, display_.root(), px, py, 0);
  // Wheel buttons: 4 up, 5 down, 6 left, 7 right. A positive value turns the wheel up (or left).
  auto turn = [&](int32_t clicks, uint8_t positive, uint8_t negative) {
    uint8_t wheel = clicks > 0 ? positive : negative;
    int64_t times = std::min<int64_t>(std::llabs(static_cast<int64_t>(clicks)), MOST_WHEEL_CLICKS);
    for (int64_t i = 0; i < times; ++i) {
      xcb_test_fake_input(c, XCB_BUTTON_PRESS, wheel, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      xcb_test_fake_input(c, XCB_BUTTON_RELEASE, wheel, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
  };
  turn(dy, 4, 5);
  turn(dx, 6, 7);
  modifiers(board, flags, false);
  display_.sync();
}

uint8_t XEvents::keycodeFor(Keyboard& board, uint32_t keysym, const std::vector<uint8_t>& busy) {
  // Already placed, and still there (a layout switch replaces the whole mapping).
  for (auto it = placed_.begin(); it != placed_.end(); ++it) {
    if (it->keysym != keysym) continue;
    if (board.of(it->keycode)[0] == keysym) {
      placed_.splice(placed_.end(), placed_, it);
      return it->keycode;
    }
    placed_.erase(it);
    break;
  }
  // A free spare keycode, else the least recently used one not needed for the text at hand.
  uint8_t keycode = 0;
  for (size_t i = 0; i < board.count() && !keycode; ++i) {
    auto candidate = static_cast<uint8_t>(board.first + i);
    bool ours = std::any_of(placed_.begin(), placed_.end(), [&](const Placed& p) { return p.keycode == candidate; });
    if (!ours && board.empty(candidate)) keycode = candidate;
  }
  if (!keycode) {
    for (auto it = placed_.begin(); it != placed_.end(); ++it) {
      if (std::find(busy.begin(), busy.end(), it->keycode) != busy.end()) continue;
      // The application must have taken every key sent before a keycode changes meaning.
      settle();
      keycode = it->keycode;
      placed_.erase(it);
      break;
    }
  }
  if (!keycode) return 0;
  xcb_connection_t* c = display_.connection();
  std::vector<xcb_keysym_t> syms(board.per, 0);
  syms[0] = keysym;
  if (board.per > 1) syms[1] = keysym;  // the same with Shift held
  xcb_change_keyboard_mapping(c, 1, keycode, board.per, syms.data());
  remapped_ = true;
  std::copy(syms.begin(), syms.end(), board.keysyms.begin() + size_t(keycode - board.first) * board.per);
  placed_.push_back({keysym, keycode});
  return keycode;
}

void XEvents::strike(xcb_window_t window, const std::vector<uint8_t>& keys) {
  if (keys.empty()) return;
  xcb_connection_t* c = display_.connection();
  // Every key goes out after the mapping that gives it its character, once applications had a
  // moment to take a changed one in.
  display_.sync();
  if (remapped_) {
    std::this_thread::sleep_for(MAPPING_SETTLE);
    remapped_ = false;
  }
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    xcb_test_fake_input(c, XCB_KEY_PRESS, keys[i], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, keys[i], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  display_.sync();
  // The server reads its clock when it wakes for a request; after a pause, the time it stamps the
  // next request with is later than every key so far and no later than the last key.
  std::this_thread::sleep_for(CLOCK_TICK);
  uint32_t moment = serverTime();
  xcb_test_fake_input(c, XCB_KEY_PRESS, keys.back(), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, keys.back(), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  display_.sync();
  if (window) marker_ = Marker{window, moment};
}

void XEvents::type(xcb_window_t window, const std::u16string& text) {
  // Keys for another window: the last ones must be taken before anything changes.
  if (marker_ && marker_->window != window) settle();
  Keyboard board = keyboard();
  std::vector<uint8_t> keys;
  for (char32_t character : codePoints(text)) {
    auto keysym = keysymOfCharacter(character);
    if (!keysym) continue;
    uint8_t keycode = keycodeFor(board, *keysym, keys);
    if (!keycode) {
      // Every spare keycode is taken by this piece: type what is placed, then go on.
      strike(window, keys);
      keys.clear();
      keycode = keycodeFor(board, *keysym, keys);
      if (!keycode) cannotMake();
    }
    keys.push_back(keycode);
  }
  strike(window, keys);
}

void XEvents::key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) {
  auto held = display_.hold();
  xcb_connection_t* c = display_.connection();
  if (!c) cannotMake();
  if (!text.empty()) {
    // The text goes with the key going down; its key-up carries the same text and adds nothing.
    if (down) type(focus(pid), text);
    return;
  }
  auto keysym = keysymOfKeyCode(code);
  if (!keysym) cannotMake();
  if (down) focus(pid);
  Keyboard board = keyboard();
  uint8_t keycode = board.find(*keysym);
  if (!keycode) keycode = keycodeFor(board, *keysym, {});
  if (!keycode) cannotMake();
  modifiers(board, flags, true);
  xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  modifiers(board, flags, false);
  display_.sync();
}

}  // namespace qc
