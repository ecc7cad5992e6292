#include "platform/linux/linux_capture.h"

#include <cstdlib>

#include "platform/linux/x_pictures.h"
#include "platform/linux/x_stream.h"
#include "protocol/failure.h"

namespace {
// Pop-up menus, tooltips and the like sit above ordinary windows, as menus do elsewhere.
constexpr int64_t POP_UP_LAYER = 101;

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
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
      std::unique_ptr<xcb_translate_coordinates_reply_t, FreeReply> place(
          xcb_translate_coordinates_reply(c, places[i], nullptr));
      std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> size(xcb_get_geometry_reply(c, sizes[i], nullptr));
      if (!place || !size) continue;
      box = Rect{double(place->dst_x), double(place->dst_y), double(size->width), double(size->height)};
    }
    if (!top.viewable || top.pid <= 0) continue;
    shareable.push_back({top.pid, top.overrideRedirect ? POP_UP_LAYER : 0, box, top.client});
  }
  return shareable;
}

Picture LinuxCapture::picture(const ShareableWindow& window, int32_t width, int32_t height) {
  std::lock_guard lock(lock_);
  if (!pictures_) pictures_ = std::make_unique<XPictures>();
  try {
    return pictures_->picture(static_cast<xcb_window_t>(window.id), width, height);
  } catch (const Failure&) {
    // A display that went away is reached afresh next time.
    if (pictures_->broken()) pictures_.reset();
    throw;
  }
}

std::unique_ptr<FrameStream> LinuxCapture::stream(const ShareableWindow& window, const StreamOptions& options,
                                                  std::function<void(StreamFrame&&)> onFrame,
                                                  std::function<void(SoundChunk&&)>) {
  if (options.sound) fail("the recording could not be started: sound capture is not available on this desktop");
  if (options.width <= 0 || options.height <= 0) fail("the capture stream could not be started: no size");
  return std::make_unique<XStream>(static_cast<xcb_window_t>(window.id), options, std::move(onFrame));
}
