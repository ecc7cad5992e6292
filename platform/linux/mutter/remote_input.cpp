#include "platform/linux/mutter/remote_input.h"

#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "base/failure.h"

namespace qc {

namespace {
constexpr const char* SESSION = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* CAST_SESSION = "org.gnome.Mutter.ScreenCast.Session";
// How long the compositor takes to make the new session's keyboard known to applications: a key
// sent sooner is lost (seen in most fresh sessions).
constexpr auto WARM_UP = std::chrono::milliseconds(150);

const char* const NOT_OFFERED =
    "the input could not be made: GNOME's remote desktop service (org.gnome.Mutter.RemoteDesktop) does not answer "
    "on the session bus; run the helper inside the GNOME session, with its DBUS_SESSION_BUS_ADDRESS";
}  // namespace

RemoteInput::~RemoteInput() {
  try {
    drop();
  } catch (...) {
    // Going away; the compositor ends the session when the connection closes.
  }
}

bool RemoteInput::offered() {
  try {
    MutterBus bus;
    return bus.serves(REMOTE_DESKTOP);
  } catch (const Failure&) {
    return false;
  }
}

void RemoteInput::drop() {
  if (!bus_) return;
  if (!session_.empty() && !closed_) {
    try {
      bus_->call(REMOTE_DESKTOP, session_, SESSION, "Stop", nullptr, nullptr,
                 "the remote desktop session could not stop");
    } catch (const Failure&) {
    }
  }
  bus_->forget(closedWatch_);
  closedWatch_ = 0;
  session_.clear();
  cast_.clear();
  stream_.clear();
  screen_.clear();
  bus_.reset();
}

void RemoteInput::start() {
  if (bus_) bus_->takeSignals();
  if (bus_ && !closed_) return;
  drop();
  bus_ = std::make_unique<MutterBus>();
  if (!bus_->serves(REMOTE_DESKTOP)) {
    bus_.reset();
    fail(NOT_OFFERED);
  }
  try {
    const std::string refused = "the input could not be made: GNOME refused a remote desktop session";
    VariantPtr made = bus_->call(REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop", REMOTE_DESKTOP, "CreateSession",
                                 nullptr, "(o)", refused);
    const char* path = nullptr;
    g_variant_get(made.get(), "(&o)", &path);
    session_ = path;
    closedWatch_ = bus_->watchClosed(SESSION, session_, closed_);
    VariantPtr id = bus_->property(REMOTE_DESKTOP, session_, SESSION, "SessionId");
    if (!id || !g_variant_is_of_type(id.get(), G_VARIANT_TYPE_STRING)) fail(refused);
    // A screen cast tied to the session carries the windows the pointer is placed in.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id",
                          g_variant_new_string(g_variant_get_string(id.get(), nullptr)));
    VariantPtr cast = bus_->call(SCREEN_CAST, "/org/gnome/Mutter/ScreenCast", SCREEN_CAST, "CreateSession",
                                 g_variant_new("(a{sv})", &options), "(o)",
                                 "the input could not be made: GNOME refused the screen cast that places the pointer");
    g_variant_get(cast.get(), "(&o)", &path);
    cast_ = path;
    bus_->call(REMOTE_DESKTOP, session_, SESSION, "Start", nullptr, nullptr, refused);
    // A key of no effect, then a moment: the first key of a fresh session is otherwise lost.
    notify("NotifyKeyboardKeysym", g_variant_new("(ub)", static_cast<guint32>(XK_Shift_L), TRUE));
    notify("NotifyKeyboardKeysym", g_variant_new("(ub)", static_cast<guint32>(XK_Shift_L), FALSE));
    std::this_thread::sleep_for(WARM_UP);
  } catch (const Failure&) {
    drop();
    throw;
  }
}

void RemoteInput::notify(const char* method, GVariant* args) {
  bus_->call(REMOTE_DESKTOP, session_, SESSION, method, args, nullptr, "the event could not be made");
}

void RemoteInput::aimAtFocusedWindow() {
  start();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  VariantPtr made = bus_->call(SCREEN_CAST, cast_, CAST_SESSION, "RecordWindow", g_variant_new("(a{sv})", &options),
                               "(o)", "the event could not be made: no window has the focus to place the pointer in");
  const char* path = nullptr;
  g_variant_get(made.get(), "(&o)", &path);
  stream_ = path;
}

void RemoteInput::aimAtScreen() {
  start();
  if (screen_.empty()) {
    // The primary monitor (no connector named); made once, as it does not change with the focus.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    VariantPtr made =
        bus_->call(SCREEN_CAST, cast_, CAST_SESSION, "RecordMonitor", g_variant_new("(sa{sv})", "", &options), "(o)",
                   "the event could not be made: GNOME gave no monitor to place the pointer on");
    const char* path = nullptr;
    g_variant_get(made.get(), "(&o)", &path);
    screen_ = path;
  }
  stream_ = screen_;
}

void RemoteInput::pointer(double x, double y) {
  start();
  if (stream_.empty()) aimAtFocusedWindow();
  notify("NotifyPointerMotionAbsolute", g_variant_new("(sdd)", stream_.c_str(), x, y));
}

void RemoteInput::release(const char* method, GVariant* args) {
  try {
    notify(method, args);
  } catch (const Failure&) {
    // What the press did can end the session: a key that closes the window the session's stream
    // records closes the stream and with it the session, which lets go of every key and button.
    // The release is then already done.
    if (!bus_->await(closed_, 0.5)) throw;
  }
}

void RemoteInput::button(uint32_t code, bool down) {
  start();
  GVariant* args = g_variant_new("(ib)", static_cast<gint32>(code), down);
  down ? notify("NotifyPointerButton", args) : release("NotifyPointerButton", args);
}

void RemoteInput::wheel(uint32_t axis, int32_t steps) {
  start();
  notify("NotifyPointerAxisDiscrete", g_variant_new("(ui)", axis, steps));
}

void RemoteInput::keysym(uint32_t keysym, bool down) {
  start();
  GVariant* args = g_variant_new("(ub)", keysym, down);
  down ? notify("NotifyKeyboardKeysym", args) : release("NotifyKeyboardKeysym", args);
}

}  // namespace qc
