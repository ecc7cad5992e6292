/*
 * Keeps one XCB connection to the display named by DISPLAY and answers questions about its windows
 * over it. `connection()` opens or replaces the link and sets the root window. `atom()`, `text()`
 * and `sync()` use only a link that is already there, so `connection()` has to come first.
 * `topWindows()` builds its list in rounds, sending a batch of requests and then collecting the
 * replies, so the cost is a few round trips rather than several per window. Requests that fail
 * show up as null replies, and the fields they would have filled keep their defaults.
 */
#include "platform/linux/x11/x_display.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/linux/x11/xcb_handles.h"

namespace qc {

namespace {
// A property's bytes; nothing when the window does not have it.
std::optional<std::string> bytesOf(xcb_get_property_reply_t* reply) {
  // A property that exists but is empty passes this test and gives an empty string, which callers
  // can tell from an unset one.
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
  auto* data = static_cast<const char*>(xcb_get_property_value(reply));
  return std::string(data, static_cast<size_t>(xcb_get_property_value_length(reply)));
}

// Only queues the request; the caller must collect the reply with the cookie. The length counts
// 32-bit units, so at most 4096 * 4 = 16384 bytes come back and a longer value is cut.
xcb_get_property_cookie_t ask(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  return xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
}
}  // namespace

XDisplay::~XDisplay() {
  if (connection_) xcb_disconnect(connection_);
}

// May disconnect a broken link and open another, so a pointer kept from an earlier call can be
// stale.
xcb_connection_t* XDisplay::connection() {
  if (connection_ && xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    // Atom numbers belong to one run of a server; after a reconnect the old ones could name other
    // things.
    atoms_.clear();
  }
  if (connection_) return connection_;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  int screenNumber = 0;
  xcb_connection_t* made = xcb_connect(name, &screenNumber);
  // xcb_connect returns an object even when it fails, so failure is read from its error state and
  // the object still has to be released.
  if (xcb_connection_has_error(made)) {
    xcb_disconnect(made);
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(made));
  // The display name picks the screen: ":0.1" gives screenNumber 1, so the loop steps once. A
  // number past the last screen leaves rem at 0 and is refused below.
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(made);
    return nullptr;
  }
  root_ = screens.data->root;
  connection_ = made;
  return connection_;
}

bool XDisplay::answers() {
  auto held = hold();
  xcb_connection_t* c = connection();
  if (!c) return false;
  // A server that went away has closed the connection, which the system tells without asking the
  // server; only then is it asked, which marks the connection broken for the next request.
  pollfd watched{xcb_get_file_descriptor(c), POLLRDHUP, 0};
  // The zero timeout makes this a check without waiting. Only a hang-up or an error is watched
  // for, so unread events do not make it report anything.
  if (::poll(&watched, 1, 0) == 0) return true;
  XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return reply != nullptr;
}

// The server handles one connection's requests in order, so the reply to this cheap question means
// that all earlier ones were processed. The answer itself is dropped.
void XDisplay::sync() {
  if (!connection_) return;
  XcbReply<xcb_get_input_focus_reply_t>(
      xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// The first use of a name costs a round trip and creates the atom if the server lacks it; later
// uses come from the cache. A failed lookup is not cached, so the next call asks again.
xcb_atom_t XDisplay::atom(const char* name) {
  if (auto known = atoms_.find(name); known != atoms_.end()) return known->second;
  if (!connection_) return XCB_ATOM_NONE;
  XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  if (reply) atoms_[name] = found;
  return found;
}

std::optional<std::string> XDisplay::text(xcb_window_t window, xcb_atom_t property) {
  if (!connection_ || property == XCB_ATOM_NONE) return std::nullopt;
  XcbReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection_, ask(connection_, window, property), nullptr));
  return bytesOf(reply.get());
}

std::vector<TopWindow> XDisplay::topWindows() {
  std::vector<TopWindow> found;
  xcb_connection_t* c = connection();
  if (!c) return found;
  xcb_atom_t wmState = atom("WM_STATE"), pidAtom = atom("_NET_WM_PID"), gtkId = atom("_GTK_APPLICATION_ID"),
             netName = atom("_NET_WM_NAME");

  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
  if (!tree) return found;
  // Points into the reply held by `tree`, which therefore has to live as long as `children` is
  // read.
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  int count = xcb_query_tree_children_length(tree.get());

  // Every question of a round goes out before the first answer is read.
  std::vector<xcb_get_window_attributes_cookie_t> attributes(count);
  std::vector<xcb_get_geometry_cookie_t> geometry(count);
  std::vector<xcb_get_property_cookie_t> states(count);
  for (int i = 0; i < count; ++i) {
    attributes[i] = xcb_get_window_attributes(c, children[i]);
    geometry[i] = xcb_get_geometry(c, children[i]);
    states[i] = ask(c, children[i], wmState);
  }
  std::vector<xcb_query_tree_cookie_t> inside(count);
  std::vector<bool> managed(count, false);
  found.resize(count);
  for (int i = 0; i < count; ++i) {
    TopWindow& window = found[i];
    // A window that vanished since the tree was read keeps its entry, not viewable and with an
    // empty box, so that indexes stay in step with `children`.
    window.frame = window.client = children[i];
    XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attributes[i], nullptr));
    XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometry[i], nullptr));
    XcbReply<xcb_get_property_reply_t> s(xcb_get_property_reply(c, states[i], nullptr));
    if (a) {
      window.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
      window.overrideRedirect = a->override_redirect;
    }
    if (g) window.box = Rect{double(g->x), double(g->y), double(g->width), double(g->height)};
    // The presence of WM_STATE is what counts, not its value.
    managed[i] = s && s->type != XCB_ATOM_NONE;
    // A window manager puts the application's window inside a frame of its own.
    if (!managed[i] && window.viewable && !window.overrideRedirect) inside[i] = xcb_query_tree(c, children[i]);
  }
  for (int i = 0; i < count; ++i) {
    // Must match the condition under which `inside[i]` was sent; otherwise the cookie read here
    // would belong to no request.
    if (managed[i] || !found[i].viewable || found[i].overrideRedirect) continue;
    XcbReply<xcb_query_tree_reply_t> below(xcb_query_tree_reply(c, inside[i], nullptr));
    if (!below) continue;
    const xcb_window_t* grand = xcb_query_tree_children(below.get());
    int n = xcb_query_tree_children_length(below.get());
    std::vector<xcb_get_property_cookie_t> marks(n);
    for (int j = 0; j < n; ++j) marks[j] = ask(c, grand[j], wmState);
    bool chosen = false;
    for (int j = 0; j < n; ++j) {
      XcbReply<xcb_get_property_reply_t> mark(xcb_get_property_reply(c, marks[j], nullptr));
      // The first marked child wins, but the loop goes on so that every reply is collected.
      if (!chosen && mark && mark->type != XCB_ATOM_NONE) {
        found[i].client = grand[j];
        chosen = true;
      }
    }
  }

  struct Asked {
    xcb_get_property_cookie_t pid, gtk, wmClass, netName, name, leader, transient, type, state, extents;
  };
  const xcb_atom_t leaderAtom = atom("WM_CLIENT_LEADER"), typeAtom = atom("_NET_WM_WINDOW_TYPE"),
                   stateAtom = atom("_NET_WM_STATE"), extentsAtom = atom("_GTK_FRAME_EXTENTS"),
                   dialogType = atom("_NET_WM_WINDOW_TYPE_DIALOG"), modalState = atom("_NET_WM_STATE_MODAL");
  std::vector<Asked> asked(count);
  for (int i = 0; i < count; ++i) {
    xcb_window_t w = found[i].client;
    asked[i] = {
        ask(c, w, pidAtom),          ask(c, w, gtkId),      ask(c, w, XCB_ATOM_WM_CLASS),         ask(c, w, netName),
        ask(c, w, XCB_ATOM_WM_NAME), ask(c, w, leaderAtom), ask(c, w, XCB_ATOM_WM_TRANSIENT_FOR), ask(c, w, typeAtom),
        ask(c, w, stateAtom),        ask(c, w, extentsAtom)};
  }
  // The 32-bit values of a property.
  auto words = [](const xcb_get_property_reply_t* reply) {
    // The length is in bytes: 16 bytes make four values. A missing property or another format
    // gives an empty list.
    std::vector<uint32_t> values;
    if (!reply || reply->format != 32) return values;
    const auto* at = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(at, at + xcb_get_property_value_length(reply) / 4);
    return values;
  };
  for (int i = 0; i < count; ++i) {
    TopWindow& window = found[i];
    XcbReply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, asked[i].pid, nullptr));
    if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
      window.pid = static_cast<int32_t>(*static_cast<uint32_t*>(xcb_get_property_value(pid.get())));
    XcbReply<xcb_get_property_reply_t> gtk(xcb_get_property_reply(c, asked[i].gtk, nullptr));
    window.gtkApplicationId = bytesOf(gtk.get()).value_or("");
    XcbReply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, asked[i].wmClass, nullptr));
    if (auto both = bytesOf(wmClass.get())) {
      // Two strings, each ended by a NUL: the instance, then the class.
      auto end = both->find('\0');
      // For "editor\0Editor\0", `end` is 6, the instance is "editor" and the class is "Editor".
      // Without a NUL the whole text becomes the instance and the class stays empty.
      window.instance = both->substr(0, end);
      if (end != std::string::npos) {
        auto rest = both->substr(end + 1);
        window.className = rest.substr(0, rest.find('\0'));
      }
    }
    XcbReply<xcb_get_property_reply_t> net(xcb_get_property_reply(c, asked[i].netName, nullptr));
    XcbReply<xcb_get_property_reply_t> plain(xcb_get_property_reply(c, asked[i].name, nullptr));
    // WM_NAME is used only when _NET_WM_NAME is unset or not 8-bit; an empty _NET_WM_NAME still
    // wins.
    window.title = bytesOf(net.get()).value_or(bytesOf(plain.get()).value_or(""));
    XcbReply<xcb_get_property_reply_t> leader(xcb_get_property_reply(c, asked[i].leader, nullptr));
    if (auto v = words(leader.get()); !v.empty()) window.leader = v[0];
    XcbReply<xcb_get_property_reply_t> transient(xcb_get_property_reply(c, asked[i].transient, nullptr));
    if (auto v = words(transient.get()); !v.empty()) window.transientFor = v[0];
    XcbReply<xcb_get_property_reply_t> type(xcb_get_property_reply(c, asked[i].type, nullptr));
    XcbReply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, asked[i].state, nullptr));
    // The type property can list several types, so each value is compared; a modal state alone
    // also marks a dialog.
    for (uint32_t value : words(type.get())) window.dialog = window.dialog || value == dialogType;
    for (uint32_t value : words(state.get())) window.dialog = window.dialog || value == modalState;
    XcbReply<xcb_get_property_reply_t> extents(xcb_get_property_reply(c, asked[i].extents, nullptr));
    if (auto v = words(extents.get()); v.size() == 4)
      window.frameExtents = std::array<uint32_t, 4>{v[0], v[1], v[2], v[3]};
  }
  // A client that names its process only on its leader window (older toolkits, some Java and
  // Wine programs) gives its windows that process.
  std::vector<std::pair<size_t, xcb_get_property_cookie_t>> leaders;
  // A leader that is the client itself was already asked in the round above and would give the
  // same answer.
  for (size_t i = 0; i < found.size(); ++i)
    if (found[i].pid == 0 && found[i].leader && found[i].leader != found[i].client)
      leaders.emplace_back(i, ask(c, found[i].leader, pidAtom));
  for (auto& [i, cookie] : leaders) {
    XcbReply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, cookie, nullptr));
    if (auto v = words(pid.get()); !v.empty()) found[i].pid = static_cast<int32_t>(v[0]);
  }
  return found;
}

}  // namespace qc
