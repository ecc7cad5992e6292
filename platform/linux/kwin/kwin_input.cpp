/*
 * Drives the pointer and keyboard through KWin's fake input protocol over a Wayland connection of
 * its own. The constructor connects, asks for KWin's trust and connects again if fake input is not
 * offered, then introduces the helper; the event methods rely on that having succeeded. Each event
 * method ends with a roundtrip, so KWin has taken its requests before the method returns. Typing
 * by keysym also needs the session's keyboard map, which is read at the first lookup and then
 * kept.
 */
#include "platform/linux/kwin/kwin_input.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/fd.h"
#include "platform/linux/kwin/kwin_trust.h"
#include "platform/linux/wayland/wl_handles.h"

namespace qc {

namespace {
constexpr const char* FAILURE = "the event could not be made: ";

// The session keyboard's map, as the compositor hands it to every client that asks for a keyboard.
struct MapReceiver {
  std::string text;
  static void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    // Takes ownership at once, so the descriptor is closed on each early return too; the mapping
    // stays valid without it.
    Fd owned(fd);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) return;
    void* memory = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (memory == MAP_FAILED) return;
    // Stops at the text's closing zero, or at the mapping's end when there is none.
    static_cast<MapReceiver*>(data)->text.assign(static_cast<const char*>(memory),
                                                 strnlen(static_cast<const char*>(memory), size));
    munmap(memory, size);
  }
  // These handlers do nothing but must exist: libwayland aborts when an event arrives for an empty
  // listener entry.
  static void enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
  static void leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
  static void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
  static void modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
  static void repeat(void*, wl_keyboard*, int32_t, int32_t) {}
};
const wl_keyboard_listener KEYBOARD_LISTENER = {MapReceiver::keymap, MapReceiver::enter,     MapReceiver::leave,
                                                MapReceiver::key,    MapReceiver::modifiers, MapReceiver::repeat};
}  // namespace

KwinInput::KwinInput() {
  connect();
  if (!input_) {
    std::string why;
    if (!trustWithKwin(why)) fail(std::string(FAILURE) + "KWin keeps its fake input from the helper, and " + why);
    // The result is not used: the retry leaves its outcome in input_, which is tested next.
    afterTrust([this] {
      connect();
      return input_ != nullptr;
    });
  }
  if (!input_)
    fail(std::string(FAILURE) +
         "KWin keeps its fake input from the helper; its desktop file (quorvane-control-kwin.desktop in the "
         "applications folder) lists it, so log in again or restart KWin to let KWin read it");
  org_kde_kwin_fake_input_authenticate(input_.get(), "Quorvane Control", "An agent controls this desktop");
  client_->roundtrip();
}

// The fake input object goes first because it belongs to the connection, and the roundtrip
// delivers its destroy request. A Failure is caught since an exception leaving a destructor would
// end the process.
KwinInput::~KwinInput() {
  input_.reset();
  if (client_) {
    try {
      client_->roundtrip();
    } catch (const Failure&) {
      // KWin went first.
    }
  }
}

// Also used for the second attempt, so the old object is dropped before the assignment destroys
// the connection it belongs to. A missing fake input leaves input_ empty, which the constructor
// checks.
void KwinInput::connect() {
  input_.reset();
  client_ = std::make_unique<WlClient>(FAILURE);
  input_.reset(static_cast<org_kde_kwin_fake_input*>(client_->bind(&org_kde_kwin_fake_input_interface, 4)));
}

void KwinInput::moveTo(double x, double y) {
  // Infinity and NaN have no fixed-point form. Finite values are sent in 1/256 steps: 1.5 goes out
  // as 384.
  if (!std::isfinite(x) || !std::isfinite(y)) fail(std::string(FAILURE) + "the point is not a number");
  org_kde_kwin_fake_input_pointer_motion_absolute(input_.get(), wl_fixed_from_double(x), wl_fixed_from_double(y));
  client_->roundtrip();
}

void KwinInput::button(uint32_t evdevButton, bool down) {
  org_kde_kwin_fake_input_button(input_.get(), evdevButton,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  client_->roundtrip();
}

// The sign is kept and an axis with no movement sends nothing: dy 2 and dx 0 give a single
// vertical event of 30 units.
void KwinInput::wheel(int32_t dy, int32_t dx) {
  // KWin reads the value as a wheel's, 15 units a click.
  if (dy) org_kde_kwin_fake_input_axis(input_.get(), WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(15 * dy));
  if (dx) org_kde_kwin_fake_input_axis(input_.get(), WL_POINTER_AXIS_HORIZONTAL_SCROLL, wl_fixed_from_int(15 * dx));
  client_->roundtrip();
}

void KwinInput::key(uint32_t evdevKey, bool down) {
  org_kde_kwin_fake_input_keyboard_key(input_.get(), evdevKey,
                                       down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  client_->roundtrip();
}

const KeyFinder& KwinInput::keys() {
  if (keys_) return *keys_;
  // Declared before the seat and keyboard so that it is destroyed after them: the listener writes
  // into it through a plain pointer.
  MapReceiver receiver;
  WlPtr<wl_seat, wl_seat_destroy> seat(static_cast<wl_seat*>(client_->bind(&wl_seat_interface, 5)));
  if (!seat) fail(std::string(FAILURE) + "KWin offers no keyboard");
  WlPtr<wl_keyboard, wl_keyboard_release> keyboard(wl_seat_get_keyboard(seat.get()));
  wl_keyboard_add_listener(keyboard.get(), &KEYBOARD_LISTENER, &receiver);
  client_->roundtrip();
  client_->roundtrip();
  // Also reached when the handler turned the map away: another format, a size of zero or a failed
  // mapping.
  if (receiver.text.empty()) fail(std::string(FAILURE) + "KWin gave no keyboard map");
  keys_ = std::make_unique<KeyFinder>(receiver.text, FAILURE);
  return *keys_;
}

// The first call reads the map and so can throw, even for a keysym the map turns out to have.
std::optional<KeyStroke> KwinInput::strokeFor(uint32_t keysym) { return keys().find(keysym); }

uint32_t KwinInput::altGrKey() { return keys().altGrKey(); }

// Modifiers nest around the key: with both, Shift down, third level down, key down, key up, third
// level up, Shift up. All go out before the one roundtrip. A level3 of 0 means that no such
// modifier is wanted or the map has none, and no key is sent for it.
void KwinInput::type(const KeyStroke& stroke) {
  uint32_t level3 = stroke.altGr ? altGrKey() : 0;
  if (stroke.shift) org_kde_kwin_fake_input_keyboard_key(input_.get(), KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_PRESSED);
  if (level3) org_kde_kwin_fake_input_keyboard_key(input_.get(), level3, WL_KEYBOARD_KEY_STATE_PRESSED);
  org_kde_kwin_fake_input_keyboard_key(input_.get(), stroke.key, WL_KEYBOARD_KEY_STATE_PRESSED);
  org_kde_kwin_fake_input_keyboard_key(input_.get(), stroke.key, WL_KEYBOARD_KEY_STATE_RELEASED);
  if (level3) org_kde_kwin_fake_input_keyboard_key(input_.get(), level3, WL_KEYBOARD_KEY_STATE_RELEASED);
  if (stroke.shift) org_kde_kwin_fake_input_keyboard_key(input_.get(), KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_RELEASED);
  client_->roundtrip();
}

}  // namespace qc
