/*
 * Opens a ScreenCast session on the bus, records the focused window in it and gives the PipeWire
 * node announced for that stream to a PipeWireVideo, which gets the caller's frame callback.
 * Construction ends either with that video in place or with the session told to stop and the
 * failure passed on. The first frame is a separate wait, so a constructed cast may not have shown
 * a picture yet.
 */
#include "platform/linux/mutter/window_cast.h"

#include "base/failure.h"

namespace qc {

namespace {
constexpr const char* CAST_SESSION = "org.gnome.Mutter.ScreenCast.Session";
// The first frame came in 62 to 175 ms when tried; a loaded machine gets far more room.
constexpr double FIRST_FRAME_SECONDS = 5;
constexpr double NODE_SECONDS = 5;
constexpr uint32_t CURSOR_HIDDEN = 0;
}  // namespace

bool WindowCast::offered() {
  try {
    MutterBus bus;
    return bus.serves(SCREEN_CAST);
  } catch (const Failure&) {
    return false;
  }
}

WindowCast::WindowCast(std::function<void(const VideoFrame&)> onFrame) {
  const std::string failed = "the window could not be captured";
  if (!bus_.serves(SCREEN_CAST))
    fail(failed + ": GNOME's screen cast service (org.gnome.Mutter.ScreenCast) does not answer on the session bus");
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  VariantPtr made = bus_.call(SCREEN_CAST, "/org/gnome/Mutter/ScreenCast", SCREEN_CAST, "CreateSession",
                              g_variant_new("(a{sv})", &options), "(o)", failed + ": GNOME refused a screen cast");
  const char* path = nullptr;
  g_variant_get(made.get(), "(&o)", &path);
  // Copied because path only borrows from the reply, and is pointed at the stream's path further
  // down.
  session_ = path;
  guint subscription = 0;
  try {
    GVariantBuilder stream;
    g_variant_builder_init(&stream, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&stream, "{sv}", "cursor-mode", g_variant_new_uint32(CURSOR_HIDDEN));
    VariantPtr recorded = bus_.call(SCREEN_CAST, session_, CAST_SESSION, "RecordWindow",
                                    g_variant_new("(a{sv})", &stream), "(o)", failed + ": no window has the focus");
    g_variant_get(recorded.get(), "(&o)", &path);
    uint32_t node = 0;
    bool arrived = false;
    // Watched before Start, since the node can be announced as soon as the session runs and a
    // later watch could miss it.
    subscription = bus_.expectNode(path, node, arrived);
    bus_.call(SCREEN_CAST, session_, CAST_SESSION, "Start", nullptr, nullptr,
              failed + ": the screen cast did not start");
    if (!bus_.await(arrived, NODE_SECONDS)) fail(failed + ": the screen cast did not start in time");
    bus_.forget(subscription);
    // Zeroed so that the handler below does not forget the same subscription again if opening the
    // video fails.
    subscription = 0;
    video_ = std::make_unique<PipeWireVideo>(node, -1, std::move(onFrame));
  } catch (const Failure&) {
    bus_.forget(subscription);
    // The destructor does not run for a constructor that throws, so the session has to be stopped
    // here; a failure to stop must not replace the first one.
    try {
      bus_.call(SCREEN_CAST, session_, CAST_SESSION, "Stop", nullptr, nullptr, failed);
    } catch (const Failure&) {
    }
    throw;
  }
}

WindowCast::~WindowCast() {
  // The stream is let go before the session that feeds it ends.
  video_.reset();
  try {
    bus_.call(SCREEN_CAST, session_, CAST_SESSION, "Stop", nullptr, nullptr, "the screen cast could not stop");
  } catch (const Failure&) {
    // Already ended by the compositor (the window closed).
  }
}

void WindowCast::awaitFirst() {
  if (!video_->awaitFirst(FIRST_FRAME_SECONDS))
    fail("the window could not be captured: the screen cast gave no picture in time");
}

}  // namespace qc
