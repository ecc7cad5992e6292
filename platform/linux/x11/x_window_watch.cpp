#include "platform/linux/x11/x_window_watch.h"

#include <cstdlib>
#include <memory>

#include "platform/linux/x11/xcb_handles.h"

XWindowWatch::~XWindowWatch() {
  if (connection_) xcb_disconnect(connection_);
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
    connection_ = made;
    // What happened before this connection listened is not known: a new connection is a new state.
    ++heard_;
  }
  XcbReply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  if (!focus) return std::nullopt;
  while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) ++heard_;
  if (focus->focus != focus_) {
    focus_ = focus->focus;
    ++heard_;
  }
  return heard_;
}
