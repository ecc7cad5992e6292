/*
 * Lists the windows of an X display, takes single pictures of them, and streams their pictures
 * with, if asked, their application's sound. A caller gets a ShareableWindow from windows() or
 * windowOf() and hands it to picture() or stream(), which take its id as the X window and pass its
 * margins on. Listing uses the desktop's shared display connection, while single pictures go
 * through an XPictures kept from call to call.
 */
#include "platform/linux/linux_capture.h"

#include <cstdlib>

#include "platform/linux/linux_accessibility.h"
#include "platform/linux/pulse_sound.h"
#include "platform/linux/x_pictures.h"
#include "platform/linux/x_stream.h"
#include "base/failure.h"
#include "platform/linux/xcb_handles.h"

namespace {
// Pop-up menus, tooltips and the like sit above ordinary windows, as menus do elsewhere.
constexpr int64_t POP_UP_LAYER = 101;

// A window's pictures and, when asked, its application's sound. They come from threads of their
// own; the two never deliver at the same time.
class WindowStream : public FrameStream {
 public:
  WindowStream(const ShareableWindow& window, const StreamOptions& options, std::function<void(StreamFrame&&)> onFrame,
               std::function<void(SoundChunk&&)> onSound)
      : onFrame_(std::move(onFrame)), onSound_(std::move(onSound)) {
    // Sound first: a desktop without a sound server fails the start before any picture is taken.
    if (options.sound && onSound_) {
      // Sound is looked up by process id, so a window without one cannot be streamed with sound;
      // without sound it still can.
      if (window.pid <= 0)
        fail("the recording could not be started: the window's application is not known, so its sound cannot be found");
      sound_ = std::make_unique<PulseSound>(static_cast<pid_t>(window.pid), [this](SoundChunk&& chunk) {
        // Both handlers run under this lock, so a slow one holds back the other kind of delivery.
        std::lock_guard lock(deliveries_);
        onSound_(std::move(chunk));
      });
    }
    // If this throws, ~WindowStream does not run, but sound_ is already a finished member and is
    // destroyed with the others.
    pictures_ = std::make_unique<XStream>(static_cast<xcb_window_t>(window.id), window.margins, options, [this](StreamFrame&& frame) {
      std::lock_guard lock(deliveries_);
      onFrame_(std::move(frame));
    });
  }
  ~WindowStream() override { stop(); }

  void stop() override {
    if (pictures_) pictures_->stop();
    if (sound_) sound_->stop();
  }
  // False also when sound was asked for without a handler to take it, since sound_ is then never
  // made.
  bool carriesTheAppsSound() const override { return sound_ != nullptr; }

 private:
  std::function<void(StreamFrame&&)> onFrame_;
  std::function<void(SoundChunk&&)> onSound_;
  // Declared before the two sources: members are destroyed in reverse order, so the lock and the
  // handlers outlive the sources that use them.
  std::mutex deliveries_;
  std::unique_ptr<PulseSound> sound_;
  std::unique_ptr<XStream> pictures_;
};
}  // namespace

LinuxCapture::LinuxCapture(std::shared_ptr<LinuxDesktop> desktop) : desktop_(std::move(desktop)) {}

LinuxCapture::~LinuxCapture() = default;

bool LinuxCapture::allowed() { return desktop_->display.answers(); }

std::vector<ShareableWindow> LinuxCapture::windows() {
  XDisplay& display = desktop_->display;
  auto held = display.hold();
  xcb_connection_t* c = display.connection();
  if (!c) fail("the windows could not be listed: no X display answers");
  std::vector<TopWindow> tops = display.topWindows();
  // A window manager's frame holds the application's window: its place on the screen is asked.
  std::vector<xcb_translate_coordinates_cookie_t> places(tops.size());
  std::vector<xcb_get_geometry_cookie_t> sizes(tops.size());
  // All requests go out before the first reply is read, so the waiting is about one round trip,
  // not two for each window. The loop below must test the same condition, or it would wait on a
  // cookie that was never sent.
  for (size_t i = 0; i < tops.size(); ++i) {
    if (tops[i].client == tops[i].frame || !tops[i].viewable) continue;
    places[i] = xcb_translate_coordinates(c, tops[i].client, display.root(), 0, 0);
    sizes[i] = xcb_get_geometry(c, tops[i].client);
  }
  std::vector<ShareableWindow> shareable;
  for (size_t i = 0; i < tops.size(); ++i) {
    const TopWindow& top = tops[i];
    Rect box = top.box;
    if (top.client != top.frame && top.viewable) {
      XcbReply<xcb_translate_coordinates_reply_t> place(
          xcb_translate_coordinates_reply(c, places[i], nullptr));
      XcbReply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(c, sizes[i], nullptr));
      // A window that closed after the list was taken has no reply and is left out.
      if (!place || !size) continue;
      box = Rect{double(place->dst_x), double(place->dst_y), double(size->width), double(size->height)};
    }
    // Tested after the replies are taken: skipping sooner would leave them unread on the shared
    // connection.
    if (!top.viewable || top.pid <= 0) continue;
    shareable.push_back({top.pid, top.overrideRedirect ? POP_UP_LAYER : 0, box, top.client, {}});
  }
  return shareable;
}

std::optional<ShareableWindow> LinuxCapture::windowOf(int32_t pid, const Element& window, const Rect& frame) {
  const Ref* ref = refOf(window);
  // Only an element that stands for no accessible object is matched by pid and frame. For the
  // others the desktop's answer is final, and no window means nothing.
  if (!ref || ref->empty()) return Capture::windowOf(pid, window, frame);
  auto shown = desktop_->xWindow(*ref);
  if (!shown) return std::nullopt;
  return ShareableWindow{pid, 0, shown->content(), shown->client, shown->margins};
}

Picture LinuxCapture::picture(const ShareableWindow& window, int32_t width, int32_t height) {
  std::lock_guard lock(lock_);
  // Made at the first picture and kept for later ones; lock_ lets one picture be taken at a time.
  if (!pictures_) pictures_ = std::make_unique<XPictures>();
  try {
    return pictures_->picture(static_cast<xcb_window_t>(window.id), width, height, window.margins);
  } catch (const Failure&) {
    // A display that went away is reached afresh next time.
    if (pictures_->broken()) pictures_.reset();
    // The caller still gets the failure: this picture is not tried again, and a failure that left
    // the display usable keeps the connection.
    throw;
  }
}

std::unique_ptr<FrameStream> LinuxCapture::stream(const ShareableWindow& window, const StreamOptions& options,
                                                  std::function<void(StreamFrame&&)> onFrame,
                                                  std::function<void(SoundChunk&&)> onSound) {
  // Checked before any source is made, so a bad size starts no thread.
  if (options.width <= 0 || options.height <= 0) fail("the capture stream could not be started: no size");
  return std::make_unique<WindowStream>(window, options, std::move(onFrame), std::move(onSound));
}
