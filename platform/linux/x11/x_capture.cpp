/*
 * Lists X windows with their places on the screen, and takes pictures and recordings of them by
 * window id. Listing goes over the shared display while holding it; pictures use separate
 * connections, borrowed from a store that recordings are given too. Margins found by windowOf()
 * travel with the window to the picture or stream.
 */
#include "platform/linux/x11/x_capture.h"

#include <cstdlib>

#include "platform/linux/linux_accessibility.h"
#include "platform/linux/sound/app_stream.h"
#include "platform/linux/x11/x_pictures.h"
#include "platform/linux/x11/x_stream.h"
#include "base/failure.h"
#include "platform/linux/x11/xcb_handles.h"

namespace qc {

namespace {
// Pop-up menus, tooltips and the like sit above ordinary windows, as menus do elsewhere.
constexpr int64_t POP_UP_LAYER = 101;
}  // namespace

XCapture::XCapture(std::shared_ptr<LinuxDesktop> desktop, XDisplay& display)
    : desktop_(std::move(desktop)), display_(display) {}

XCapture::~XCapture() = default;

bool XCapture::allowed() { return display_.answers(); }

// Fails when no display answers, so an empty list means that no window qualified.
std::vector<ShareableWindow> XCapture::windows() {
  XDisplay& display = display_;
  auto held = display.hold();
  xcb_connection_t* c = display.connection();
  if (!c) fail("the windows could not be listed: no X display answers");
  std::vector<TopWindow> tops = display.topWindows();
  // A window manager's frame holds the application's window: its place on the screen is asked.
  std::vector<xcb_translate_coordinates_cookie_t> places(tops.size());
  std::vector<xcb_get_geometry_cookie_t> sizes(tops.size());
  // All requests are sent before the first reply is read, so the list waits for about one round
  // trip instead of two per window: ten framed windows send twenty requests at once. Windows
  // skipped here have empty cookies, so the loop below must read replies under the same condition.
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
      XcbReply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(c, places[i], nullptr));
      XcbReply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(c, sizes[i], nullptr));
      // Both replies have been fetched by now, so none stays behind in the connection. A window
      // that closed in the meantime gives none and is left out.
      if (!place || !size) continue;
      // The place is the window's own corner in root coordinates, free of the frame: in a frame at
      // 100, 50 with a 30 pixel title bar and no side border, it is 100, 80.
      box = Rect{double(place->dst_x), double(place->dst_y), double(size->width), double(size->height)};
    }
    // Tested after the replies were read, since requests were also sent for windows whose process
    // is unknown.
    if (!top.viewable || top.pid <= 0) continue;
    shareable.push_back({top.pid, top.overrideRedirect ? POP_UP_LAYER : 0, box, top.client, {}});
  }
  return shareable;
}

// Unlike the list, this gives the content's box together with the margins, and the layer is 0 even
// for a pop-up. An element without a reference is left to the base class.
std::optional<ShareableWindow> XCapture::windowOf(int32_t pid, const Element& window, const Rect& frame) {
  const Ref* ref = refOf(window);
  if (!ref || ref->empty()) return Capture::windowOf(pid, window, frame);
  auto shown = desktop_->shownWindow(*ref);
  if (!shown) return std::nullopt;
  return ShareableWindow{pid, 0, shown->content(), shown->id, shown->margins};
}

// The connection belongs to this call alone between taking it and giving it back, so no lock is
// held while the picture is made. It is offered back after a failure too, because a wrong window
// says nothing against the connection; the store itself turns away a broken one.
Picture XCapture::picture(const ShareableWindow& window, int32_t width, int32_t height) {
  std::unique_ptr<XPictures> pictures = kept_->take();
  try {
    Picture picture = pictures->picture(static_cast<xcb_window_t>(window.id), width, height, window.margins);
    kept_->giveBack(std::move(pictures));
    return picture;
  } catch (const Failure&) {
    // A display that went away is reached afresh next time.
    kept_->giveBack(std::move(pictures));
    throw;
  }
}

std::unique_ptr<FrameStream> XCapture::stream(const ShareableWindow& window, const StreamOptions& options,
                                              std::function<void(StreamFrame&&)> onFrame,
                                              std::function<void(SoundChunk&&)> onSound) {
  if (options.width <= 0 || options.height <= 0) fail("the capture stream could not be started: no size");
  // The stream gets the store rather than a connection, so that it can borrow the kept one and
  // return it for the next screenshot.
  auto pictures = [&](std::function<void(StreamFrame &&)> deliver) -> std::unique_ptr<FrameStream> {
    return std::make_unique<XStream>(static_cast<xcb_window_t>(window.id), window.margins, options, std::move(deliver),
                                     kept_);
  };
  return std::make_unique<AppStream>(window, options, std::move(onFrame), std::move(onSound), pictures);
}

}  // namespace qc
