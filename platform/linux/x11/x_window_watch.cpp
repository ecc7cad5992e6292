#include "platform/linux/x11/x_window_watch.h"

#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/linux/x11/xcb_handles.h"

namespace qc {

namespace {
constexpr size_t WATCHED = 256;
}  // namespace

XWindowWatch::~XWindowWatch() {
  if (connection_) xcb_disconnect(connection_);
}

bool XWindowWatch::counts(const xcb_generic_event_t* event) const {
  // Of a watched window's properties only its title counts: toolkits change others on every key
  // press (_NET_WM_USER_TIME). Errors count (a watched window that went, say).
  if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return true;
  const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(event);
  return changed->window == root_ || changed->atom == XCB_ATOM_WM_NAME || changed->atom == netTitle_;
}

void XWindowWatch::watchTitle(xcb_window_t window) {
  std::lock_guard hold(lock_);
  if (!connection_ || !window || watched_.count(window)) return;
  // Watched windows that went are forgotten all together now and then; each is asked again when
  // wanted.
  if (watched_.size() >= WATCHED) watched_.clear();
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &events);
  xcb_flush(connection_);
  watched_.insert(window);
}

std::optional<uint64_t> XWindowWatch::state() {
  std::lock_guard hold(lock_);
  if (connection_ && xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
  }
  if (!connection_) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::nullopt;
    int screenNumber = 0;
    xcb_connection_t* made = xcb_connect(name, &screenNumber);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(made));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (xcb_connection_has_error(made) || !screens.rem) {
      xcb_disconnect(made);
      return std::nullopt;
    }
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(made, screens.data->root, XCB_CW_EVENT_MASK, &events);
    constexpr std::string_view NET_TITLE = "_NET_WM_NAME";
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(made, xcb_intern_atom(made, 0, NET_TITLE.size(), NET_TITLE.data()), nullptr));
    netTitle_ = atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    root_ = screens.data->root;
    watched_.clear();
    connection_ = made;
    // What happened before this connection listened is not known: a new connection is a new state.
    ++heard_;
  }
  XcbReply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  if (!focus) return std::nullopt;
  while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)})
    if (counts(event.get())) ++heard_;
  if (focus->focus != focus_) {
    focus_ = focus->focus;
    ++heard_;
  }
  return heard_;
}

}  // namespace qc
