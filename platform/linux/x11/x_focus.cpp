#include "platform/linux/x11/x_focus.h"

#include "platform/linux/x11/x_window_of.h"
#include "platform/linux/x11/xcb_handles.h"

namespace qc {

void raiseWindow(XDisplay& display, const TopWindow& window, bool withFocus) {
  xcb_connection_t* c = display.connection();
  uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, window.frame, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  if (withFocus) xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window.client, XCB_CURRENT_TIME);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window.client;
  message.type = display.atom("_NET_ACTIVE_WINDOW");
  message.data.data32[0] = 2;  // from a pager
  xcb_send_event(c, 0, display.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  display.sync();
}

xcb_window_t focusedTop(XDisplay& display) {
  xcb_connection_t* c = display.connection();
  XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_window_t top = reply ? reply->focus : XCB_NONE;
  for (int depth = 0; top > XCB_INPUT_FOCUS_POINTER_ROOT && depth < 64; ++depth) {
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
    if (!tree) break;
    xcb_window_t parent = tree->parent;
    if (parent == display.root() || parent == XCB_NONE) break;
    top = parent;
  }
  return top;
}

GivenFocus giveFocus(XDisplay& display, int32_t pid) {
  auto windows = display.topWindows();
  const xcb_window_t top = focusedTop(display);
  // A dialog of the application that shows is where a person types while it is up; otherwise
  // the window of it that has the focus keeps it, or its top window gets it.
  const TopWindow* mine = nullptr;
  const TopWindow* asking = nullptr;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (!it->viewable || it->overrideRedirect || !belongsTo(*it, pid, windows)) continue;
    if (!asking && it->dialog) asking = &*it;
    if (!mine) mine = &*it;
  }
  if (asking) mine = asking;
  // The focus stays where it is in the application, unless it is in a window the dialog keeps
  // waiting (a pop-up of the dialog, such as its completions, keeps it).
  for (const TopWindow& window : windows)
    if (window.frame == top && belongsTo(window, pid, windows) && (!asking || window.dialog || window.overrideRedirect))
      return {window.client, window.frame, false};
  if (!mine) return {};
  raiseWindow(display, *mine, true);
  return {mine->client, mine->frame, true};
}

}  // namespace qc
