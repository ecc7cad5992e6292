#include "platform/linux/wlroots/wlr_input.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/failure.h"
#include "base/fd.h"
#include "platform/linux/wayland/keymaps.h"

namespace qc {

namespace {
constexpr const char* FAILURE = "the event could not be made: ";
// A keyboard's keys right after it was given a new map are dropped (sway regroups its keyboards
// by map).
constexpr auto MAP_SETTLES = std::chrono::milliseconds(120);

// What every map holds, so that most text needs no new map: printable ASCII and the named keys.
std::vector<uint32_t> baseKeysyms() {
  std::vector<uint32_t> keysyms;
  for (uint32_t c = 0x20; c <= 0x7e; ++c) keysyms.push_back(c);
  for (uint32_t named : {0xff0du, 0xff09u, 0xff08u, 0xff1bu, 0xffffu, 0xff50u, 0xff51u, 0xff52u, 0xff53u, 0xff54u,
                         0xff55u, 0xff56u, 0xff57u, 0xff63u})
    keysyms.push_back(named);
  for (uint32_t f = 0xffbe; f <= 0xffc9; ++f) keysyms.push_back(f);  // F1 to F12
  return keysyms;
}

uint32_t now() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
}  // namespace

WlrInput::WlrInput() : client_(FAILURE) {
  pointers_.reset(
      static_cast<zwlr_virtual_pointer_manager_v1*>(client_.bind(&zwlr_virtual_pointer_manager_v1_interface, 1)));
  keyboards_.reset(
      static_cast<zwp_virtual_keyboard_manager_v1*>(client_.bind(&zwp_virtual_keyboard_manager_v1_interface, 1)));
  if (!pointers_ || !keyboards_ || !client_.seat())
    fail(std::string(FAILURE) +
         "the compositor offers no virtual pointer and keyboard (a wlroots session offers them)");
  pointer_.reset(zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers_.get(), client_.seat()));
  keyboard_.reset(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards_.get(), client_.seat()));
  place(baseKeysyms());  // a keyboard must have a map before its first key
  client_.roundtrip();
}

WlrInput::~WlrInput() {
  keyboard_.reset();
  pointer_.reset();
  try {
    client_.roundtrip();
  } catch (const Failure&) {
    // The compositor went first: nothing is left to release.
  }
}

void WlrInput::moveTo(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) fail(std::string(FAILURE) + "the point is not a number");
  // Absolute motion is a fraction of an extent that the compositor spreads over all its outputs.
  double left = 0, top = 0, right = 0, bottom = 0;
  bool first = true;
  for (const WlOutput& o : client_.outputs()) {
    double r = o.x + double(o.width) / o.scale, b = o.y + double(o.height) / o.scale;
    left = first ? o.x : std::min(left, double(o.x));
    top = first ? o.y : std::min(top, double(o.y));
    right = first ? r : std::max(right, r);
    bottom = first ? b : std::max(bottom, b);
    first = false;
  }
  if (first || right <= left || bottom <= top) fail(std::string(FAILURE) + "the compositor shows no output");
  // In hundredths of a point, so the pointer lands where asked, not on the nearest whole point.
  auto along = [](double v, double from, double to) {
    return static_cast<uint32_t>(std::lround(std::clamp(v - from, 0.0, to - from - 0.01) * 100));
  };
  zwlr_virtual_pointer_v1_motion_absolute(pointer_.get(), now(), along(x, left, right), along(y, top, bottom),
                                          static_cast<uint32_t>(std::lround((right - left) * 100)),
                                          static_cast<uint32_t>(std::lround((bottom - top) * 100)));
  zwlr_virtual_pointer_v1_frame(pointer_.get());
  client_.roundtrip();
}

void WlrInput::button(uint32_t button, bool down) {
  zwlr_virtual_pointer_v1_button(pointer_.get(), now(), button,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_.get());
  client_.roundtrip();
}

void WlrInput::wheel(int32_t dy, int32_t dx) {
  uint32_t time = now();
  zwlr_virtual_pointer_v1_axis_source(pointer_.get(), WL_POINTER_AXIS_SOURCE_WHEEL);
  // One click is 15 units of motion, as a mouse wheel reports it.
  if (dy)
    zwlr_virtual_pointer_v1_axis_discrete(pointer_.get(), time, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                          wl_fixed_from_int(15 * dy), dy);
  if (dx)
    zwlr_virtual_pointer_v1_axis_discrete(pointer_.get(), time, WL_POINTER_AXIS_HORIZONTAL_SCROLL,
                                          wl_fixed_from_int(15 * dx), dx);
  zwlr_virtual_pointer_v1_frame(pointer_.get());
  client_.roundtrip();
}

std::vector<uint32_t> WlrInput::place(const std::vector<uint32_t>& keysyms) {
  auto adding = [&](std::vector<uint32_t> wanted) {
    for (uint32_t sym : keysyms)
      if (std::find(wanted.begin(), wanted.end(), sym) == wanted.end()) wanted.push_back(sym);
    return wanted;
  };
  std::vector<uint32_t> wanted = adding(placed_);
  // Full: a new map of the base and what this call needs (earlier keys were released already).
  if (wanted.size() > PLACEABLE) wanted = adding(baseKeysyms());
  if (wanted != placed_ || !mapSent_) {
    std::string map = keymapOf(wanted);
    Fd file(memfd_create("quorvane-keymap", MFD_CLOEXEC));
    size_t size = map.size() + 1;  // with its terminating zero, as the protocol asks
    if (!file || ::write(file.get(), map.c_str(), size) != static_cast<ssize_t>(size))
      fail(std::string(FAILURE) + "the keyboard map could not be written");
    zwp_virtual_keyboard_v1_keymap(keyboard_.get(), WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file.get(),
                                   static_cast<uint32_t>(size));
    placed_ = std::move(wanted);
    mapSent_ = true;
    // A new map starts with no modifier held: those held stay so.
    if (held_) zwp_virtual_keyboard_v1_modifiers(keyboard_.get(), held_, 0, 0, 0);
    client_.roundtrip();
    mapSentAt_ = std::chrono::steady_clock::now();
  }
  std::this_thread::sleep_until(mapSentAt_ + MAP_SETTLES);
  std::vector<uint32_t> keys;
  for (uint32_t sym : keysyms)
    keys.push_back(keyOfPlaced(size_t(std::find(placed_.begin(), placed_.end(), sym) - placed_.begin())));
  return keys;
}

void WlrInput::sendKey(uint32_t evdevKey, bool down) {
  zwp_virtual_keyboard_v1_key(keyboard_.get(), now(), evdevKey,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void WlrInput::key(uint32_t keysym, bool down) {
  sendKey(place({keysym}).front(), down);
  client_.roundtrip();
}

void WlrInput::modifier(uint32_t evdevKey, bool down) {
  sendKey(evdevKey, down);
  held_ = down ? held_ | modifierMask(evdevKey) : held_ & ~modifierMask(evdevKey);
  zwp_virtual_keyboard_v1_modifiers(keyboard_.get(), held_, 0, 0, 0);
  client_.roundtrip();
}

void WlrInput::type(const std::vector<uint32_t>& keysyms) {
  // At most a map's worth at a time, each piece on a map that holds it whole.
  for (size_t from = 0; from < keysyms.size(); from += PLACEABLE) {
    std::vector<uint32_t> piece(keysyms.begin() + long(from),
                                keysyms.begin() + long(std::min(keysyms.size(), from + PLACEABLE)));
    for (uint32_t key : place(piece)) {
      sendKey(key, true);
      sendKey(key, false);
    }
    client_.roundtrip();
  }
}

}  // namespace qc
