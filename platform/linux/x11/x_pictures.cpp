#include "platform/linux/x11/x_pictures.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/failure.h"
#include "platform/linux/x11/xcb_handles.h"

namespace qc {

namespace {
using Clock = std::chrono::steady_clock;

// After a window is first redirected, the parts nobody could see are blank until the application
// paints them again. It is asked to paint all of itself, and the picture is taken once it has; an
// application that does not within this long is pictured as it is.
constexpr auto REPAINT_DEADLINE = std::chrono::seconds(5);
// Repainting is followed in squares of this many pixels a side.
constexpr int32_t CELL = 16;

[[noreturn]] void gone() { fail("the window could not be captured: it is no longer on the screen"); }

bool overlaps(int32_t ax, int32_t ay, int32_t aw, int32_t ah, int32_t bx, int32_t by, int32_t bw, int32_t bh) {
  return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}
}  // namespace

// Which parts of a box have been painted, square by square.
class XPictures::Painted {
 public:
  Painted(int32_t x, int32_t y, int32_t width, int32_t height)
      : x_(x),
        y_(y),
        columns_((width + CELL - 1) / CELL),
        rows_((height + CELL - 1) / CELL),
        left_(size_t(columns_) * size_t(rows_)),
        cells_(left_, 0) {}

  // A rectangle of the drawable was painted; every square it touches counts.
  void paint(int32_t x, int32_t y, int32_t width, int32_t height) {
    const int32_t fromColumn = std::max(0, (x - x_) / CELL),
                  toColumn = std::min(columns_, (x - x_ + width + CELL - 1) / CELL);
    const int32_t fromRow = std::max(0, (y - y_) / CELL), toRow = std::min(rows_, (y - y_ + height + CELL - 1) / CELL);
    for (int32_t row = fromRow; row < toRow; ++row)
      for (int32_t column = fromColumn; column < toColumn; ++column) {
        uint8_t& cell = cells_[size_t(row) * size_t(columns_) + size_t(column)];
        left_ -= cell == 0;
        cell = 1;
      }
  }
  bool whole() const { return left_ == 0; }

 private:
  int32_t x_, y_, columns_, rows_;
  size_t left_;
  std::vector<uint8_t> cells_;
};

XPictures::XPictures() {
  const char* name = std::getenv("DISPLAY");
  int screenNumber = 0;
  if (name && *name) connection_ = xcb_connect(name, &screenNumber);
  if (!connection_ || xcb_connection_has_error(connection_)) {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    fail("the window could not be captured: no X display answers");
  }
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(connection_);
    fail("the window could not be captured: no X display answers");
  }
  root_ = screens.data->root;
  screenWidth_ = screens.data->width_in_pixels;
  screenHeight_ = screens.data->height_in_pixels;

  // 24- and 32-bit pixels are read as 32-bit words; their byte order follows the root's colours.
  bool wordPixels = false;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
    if (formats.data->depth == 24 && formats.data->bits_per_pixel == 32) wordPixels = true;
  uint32_t red = 0;
  for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths))
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
      if (visuals.data->visual_id == screens.data->root_visual) red = visuals.data->red_mask;
  const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  if (wordPixels && red == 0xFF0000) format_ = lsb ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_0RGB;
  if (wordPixels && red == 0x0000FF) format_ = lsb ? AV_PIX_FMT_RGB0 : AV_PIX_FMT_0BGR;

  xcb_prefetch_extension_data(connection_, &xcb_composite_id);
  xcb_prefetch_extension_data(connection_, &xcb_damage_id);
  xcb_prefetch_extension_data(connection_, &xcb_shm_id);
  const xcb_query_extension_reply_t* composite = xcb_get_extension_data(connection_, &xcb_composite_id);
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
  if (composite && composite->present) {
    // Naming a window's pixmap came with version 0.2.
    XcbReply<xcb_composite_query_version_reply_t> version(
        xcb_composite_query_version_reply(connection_, xcb_composite_query_version(connection_, 0, 4), nullptr));
    composite_ = version && (version->major_version > 0 || version->minor_version >= 2);
  }
  if (damage && damage->present) {
    XcbReply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
    damage_ = version != nullptr;
    damageEvent_ = damage->first_event;
  }
  shmUsable_ = shm && shm->present;
}

XPictures::~XPictures() {
  dropShared();
  if (watch_ && connection_) xcb_damage_destroy(connection_, watch_);
  // Redirections end with the connection.
  if (connection_) xcb_disconnect(connection_);
}

void XPictures::dropShared() {
  if (shmAddress_) {
    if (connection_) xcb_shm_detach(connection_, shmSegment_);
    shmdt(shmAddress_);
  }
  shmAddress_ = nullptr;
  shmSize_ = 0;
  shmId_ = -1;
}

xcb_window_t XPictures::topOf(xcb_window_t window) {
  for (int depth = 0; depth < 64; ++depth) {
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree) gone();
    if (tree->parent == root_ || window == root_) return window;
    window = tree->parent;
  }
  gone();
}

bool XPictures::covered(xcb_window_t top) {
  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
  if (!tree) return true;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  int at = 0;
  while (at < count && children[at] != top) ++at;
  // Stacked from the bottom: the window itself, then every one above it.
  std::vector<xcb_get_geometry_cookie_t> geometry;
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  for (int i = at; i < count; ++i) {
    geometry.push_back(xcb_get_geometry(connection_, children[i]));
    attributes.push_back(xcb_get_window_attributes(connection_, children[i]));
  }
  bool hidden = false;
  int32_t x = 0, y = 0, w = 0, h = 0;
  for (size_t i = 0; i < geometry.size(); ++i) {
    XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(connection_, geometry[i], nullptr));
    XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(connection_, attributes[i], nullptr));
    if (!g || !a) continue;
    const int32_t gw = g->width + 2 * g->border_width, gh = g->height + 2 * g->border_width;
    if (i == 0) {
      x = g->x, y = g->y, w = gw, h = gh;
      hidden = x < 0 || y < 0 || x + w > screenWidth_ || y + h > screenHeight_;
    } else if (a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
               overlaps(x, y, w, h, g->x, g->y, gw, gh)) {
      hidden = true;
    }
  }
  return hidden;
}

void XPictures::redirect(xcb_window_t top, xcb_window_t window) {
  if (!composite_ || redirected_.count(top)) return;
  // What could be seen is copied when the window is redirected; the rest the application paints
  // again, which is waited for when some of it was covered or off the screen.
  const bool wait = damage_ && covered(top);
  xcb_damage_damage_t damage = 0;
  if (wait) {
    damage = xcb_generate_id(connection_);
    xcb_damage_create(connection_, damage, top, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  }
  XcbReply<xcb_generic_error_t> error(xcb_request_check(
      connection_, xcb_composite_redirect_window_checked(connection_, top, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
  if (!error) redirected_.insert(top);
  if (!wait) return;
  if (!error) {
    // The redirection copied whatever covered the window, and reported that as painted: those
    // reports are set aside. Then the application is asked to paint all of itself again, and the
    // picture waits until it has painted every part of its window, however long that takes on a
    // busy machine (up to the deadline). A little painting (a blinking caret, a spinner) is not
    // taken for the whole.
    // A round trip: every report the redirection made has arrived once its reply has.
    const XcbReply<xcb_get_input_focus_reply_t> roundTrip(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) noteDrawn(event.get());
    auto ownAsked = xcb_get_geometry(connection_, window);
    auto offsetAsked = xcb_translate_coordinates(connection_, window, top, 0, 0);
    auto topAsked = xcb_get_geometry(connection_, top);
    XcbReply<xcb_get_geometry_reply_t> own(xcb_get_geometry_reply(connection_, ownAsked, nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> offset(
        xcb_translate_coordinates_reply(connection_, offsetAsked, nullptr));
    XcbReply<xcb_get_geometry_reply_t> outer(xcb_get_geometry_reply(connection_, topAsked, nullptr));
    xcb_clear_area(connection_, 1, window, 0, 0, 0, 0);
    if (own && offset && outer) {
      // Damage is told in the top window's pixmap, border included; the application's window sits
      // inside it.
      Painted painted(offset->dst_x + outer->border_width, offset->dst_y + outer->border_width, own->width,
                      own->height);
      awaitRepaint(painted);
    }
  }
  xcb_damage_destroy(connection_, damage);
  xcb_flush(connection_);
}

void XPictures::awaitRepaint(Painted& painted) {
  const auto deadline = Clock::now() + REPAINT_DEADLINE;
  const int fd = xcb_get_file_descriptor(connection_);
  xcb_flush(connection_);
  while (!painted.whole()) {
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
      noteDrawn(event.get());
      if ((event->response_type & 0x7F) != damageEvent_ + XCB_DAMAGE_NOTIFY) continue;
      const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
      painted.paint(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
    }
    if (painted.whole() || xcb_connection_has_error(connection_)) return;
    const auto now = Clock::now();
    if (now >= deadline) return;
    pollfd ready{fd, POLLIN, 0};
    ::poll(&ready, 1,
           static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1);
  }
}

void XPictures::noteDrawn(const xcb_generic_event_t* event) {
  if ((event->response_type & 0x7F) != damageEvent_ + XCB_DAMAGE_NOTIFY) return;
  if (reinterpret_cast<const xcb_damage_notify_event_t*>(event)->damage == watch_) drawn_ = true;
}

bool XPictures::unchanged(xcb_window_t window) {
  if (!damage_ || !composite_) return false;
  if (window != watched_) {
    // Drawing is followed in the top window's pixmap, where the application's window and any of
    // its own child windows are drawn.
    const xcb_window_t top = topOf(window);
    if (watch_) xcb_damage_destroy(connection_, watch_);
    watched_ = window;
    // Reported once when something is drawn, and again only after the report is taken back.
    watch_ = xcb_generate_id(connection_);
    xcb_damage_create(connection_, watch_, top, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    drawn_ = false;
    xcb_flush(connection_);
    return false;
  }
  auto attributesAsked = xcb_get_window_attributes(connection_, window);
  auto geometryAsked = xcb_get_geometry(connection_, window);
  XcbReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection_, attributesAsked, nullptr));
  XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection_, geometryAsked, nullptr));
  // The replies come after every event sent before them, so what was drawn until now is known.
  while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) noteDrawn(event.get());
  if (!drawn_ && attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE && pictured_ == window &&
      geometry->width == picturedWidth_ && geometry->height == picturedHeight_)
    return true;
  // Taken back before the picture that follows, so whatever is drawn after it is reported.
  drawn_ = false;
  xcb_damage_subtract(connection_, watch_, XCB_NONE, XCB_NONE);
  xcb_flush(connection_);
  return false;
}

bool XPictures::readShared(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height) {
  const size_t need = size_t(width) * height * 4 + PICTURE_SLACK;
  if (shmSize_ < need) {
    dropShared();
    shmId_ = shmget(IPC_PRIVATE, need, IPC_CREAT | 0600);
    if (shmId_ < 0) return shmUsable_ = false;
    void* address = shmat(shmId_, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(shmId_, IPC_RMID, nullptr);
      return shmUsable_ = false;
    }
    shmAddress_ = static_cast<uint8_t*>(address);
    shmSize_ = need;
    shmSegment_ = xcb_generate_id(connection_);
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, shmSegment_, uint32_t(shmId_), 0)));
    // Once both sides hold it, the segment goes away with the last of them.
    shmctl(shmId_, IPC_RMID, nullptr);
    if (error) {
      // A server on another machine cannot share this memory.
      shmdt(shmAddress_);
      shmAddress_ = nullptr;
      shmSize_ = 0;
      return shmUsable_ = false;
    }
  }
  XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
      connection_,
      xcb_shm_get_image(connection_, drawable, x, y, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSegment_, 0),
      nullptr));
  return reply != nullptr;
}

XPictures::Raw XPictures::read(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height) {
  if (shmUsable_ && readShared(drawable, x, y, width, height)) return {shmAddress_, width, height};
  XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, width, height, ~0u), nullptr));
  const size_t bytes = size_t(width) * height * 4;
  if (!reply || size_t(xcb_get_image_data_length(reply.get())) < bytes) gone();
  copy_.reserve(bytes + PICTURE_SLACK);
  copy_.assign(xcb_get_image_data(reply.get()), xcb_get_image_data(reply.get()) + bytes);
  return {copy_.data(), width, height};
}

XPictures::Raw XPictures::grab(xcb_window_t window, int32_t width, int32_t height, const Margins& margins) {
  if (width <= 0 || height <= 0) fail("the window could not be captured: it has no size");
  if (format_ == AV_PIX_FMT_NONE) fail("the window could not be captured: the display's pixel format is not supported");
  const xcb_window_t top = topOf(window);
  redirect(top, window);

  auto attributesAsked = xcb_get_window_attributes(connection_, window);
  auto ownAsked = xcb_get_geometry(connection_, window);
  auto topAsked = xcb_get_geometry(connection_, top);
  auto offsetAsked = xcb_translate_coordinates(connection_, window, top, 0, 0);
  XcbPixmap pixmap;
  xcb_void_cookie_t named{};
  if (redirected_.count(top)) {
    pixmap = XcbPixmap(connection_, xcb_generate_id(connection_));
    named = xcb_composite_name_window_pixmap_checked(connection_, top, pixmap.id());
  }
  XcbReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection_, attributesAsked, nullptr));
  XcbReply<xcb_get_geometry_reply_t> own(xcb_get_geometry_reply(connection_, ownAsked, nullptr));
  XcbReply<xcb_get_geometry_reply_t> outer(xcb_get_geometry_reply(connection_, topAsked, nullptr));
  XcbReply<xcb_translate_coordinates_reply_t> offset(
      xcb_translate_coordinates_reply(connection_, offsetAsked, nullptr));
  XcbReply<xcb_generic_error_t> namingFailed(pixmap ? xcb_request_check(connection_, named) : nullptr);
  if (namingFailed) pixmap.forget();  // the server holds no such pixmap
  if (!attributes || !own || !outer || !offset || attributes->map_state != XCB_MAP_STATE_VIEWABLE) gone();
  if (outer->depth != 24 && outer->depth != 32)
    fail("the window could not be captured: its pixel format is not supported");

  pictured_ = window;
  picturedWidth_ = own->width;
  picturedHeight_ = own->height;

  // The part of the window that is the window proper; margins that leave nothing are ignored.
  auto cut = [](double margin) { return static_cast<int32_t>(std::lround(std::max(0.0, margin))); };
  int32_t left = cut(margins.left), above = cut(margins.top);
  int32_t wide = own->width - left - cut(margins.right), high = own->height - above - cut(margins.bottom);
  if (wide < 1 || high < 1) left = above = 0, wide = own->width, high = own->height;
  const auto partWidth = static_cast<uint16_t>(wide), partHeight = static_cast<uint16_t>(high);

  Raw raw;
  if (pixmap) {
    // The pixmap holds the top window with its border; the application's window sits inside it.
    const auto x = static_cast<int16_t>(offset->dst_x + outer->border_width + left);
    const auto y = static_cast<int16_t>(offset->dst_y + outer->border_width + above);
    raw = read(pixmap.id(), x, y, partWidth, partHeight);
    pixmap = XcbPixmap();  // freed as soon as it is read
  } else {
    // Without off-screen windows the window is read where it shows, with whatever covers it.
    raw = read(window, static_cast<int16_t>(left), static_cast<int16_t>(above), partWidth, partHeight);
  }

  return raw;
}

bool XPictures::asKept(const Raw& raw, int32_t width, int32_t height) const {
  return format_ == AV_PIX_FMT_BGR0 && raw.width == width && raw.height == height;
}

void XPictures::convert(const Raw& raw, Picture& into) {
  quietMedia();
  scaler_.reset(sws_getCachedContext(scaler_.release(), raw.width, raw.height, format_, into.width, into.height,
                                     AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler_) fail("the window could not be captured: its picture could not be converted");
  const uint8_t* source[] = {raw.pixels};
  const int sourceStride[] = {raw.width * 4};
  uint8_t* target[] = {into.rgba.data()};
  const int targetStride[] = {into.width * 4};
  if (sws_scale(scaler_.get(), source, sourceStride, 0, raw.height, target, targetStride) != into.height)
    fail("the window could not be captured: its picture could not be converted");
}

Picture XPictures::picture(xcb_window_t window, int32_t width, int32_t height, const Margins& margins) {
  const Raw raw = grab(window, width, height, margins);
  if (asKept(raw, width, height)) {
    // The common case: handed over as the server keeps it, to be converted once by its user.
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.layout = PixelLayout::Bgrx;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    picture.rgba.reserve(bytes + PICTURE_SLACK);
    picture.rgba.assign(raw.pixels, raw.pixels + bytes);
    return picture;
  }
  Picture picture = blankPicture(width, height);
  convert(raw, picture);
  return picture;
}

PictureView XPictures::lend(xcb_window_t window, int32_t width, int32_t height, const Margins& margins) {
  const Raw raw = grab(window, width, height, margins);
  if (asKept(raw, width, height)) return PictureView{raw.pixels, width, height, PixelLayout::Bgrx};
  if (converted_.width != width || converted_.height != height) converted_ = blankPicture(width, height);
  convert(raw, converted_);
  return PictureView{converted_.rgba.data(), width, height, PixelLayout::Rgba};
}

}  // namespace qc
