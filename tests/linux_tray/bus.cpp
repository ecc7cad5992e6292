/*
 * Starts a throwaway D-Bus session daemon and plays the desktop side of the tray protocol against
 * it. Connections are set up and torn down as jobs on a loop thread, so GDBus delivers their
 * callbacks there, while method calls block on the caller's own thread. The callbacks write state
 * that the test's thread reads, which is why each of the two host classes guards it with a mutex.
 * Menu replies are nested variants, unpacked recursively either into one comparable line of text
 * or to find an item's id.
 */
#include "tests/linux_tray/bus.h"

#include <stdexcept>

#include "tests/support/app.h"

namespace qc {

PrivateBus::PrivateBus() {
  // --nofork keeps the daemon itself as our child process, so ending the child ends the bus;
  // --print-address=1 writes the address to standard output, where it is read back below.
  daemon_ =
      std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  auto line = daemon_->line(30);
  if (!line || line->empty()) throw std::runtime_error("dbus-daemon did not give its address");
  address_ = *line;
}

GObjectPtr<GDBusConnection> connectTo(const std::string& address) {
  GError* raw = nullptr;
  // The message-bus flag makes GIO send the initial Hello and so obtain a unique name; without it
  // the daemon would not route our calls.
  GObjectPtr<GDBusConnection> made(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  // Takes over the GError so that it is freed on either path; the exception copies the message
  // first.
  ErrorPtr error(raw);
  if (!made) throw std::runtime_error(error ? error->message : "no connection");
  return made;
}

LoopThread::LoopThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
  thread_ = std::thread([this] {
    // GDBus sends callbacks to the default context of the thread that subscribes or registers, so
    // this context has to be current before any job runs.
    ThreadDefaultContext current(context_.get());
    g_main_loop_run(loop_);
  });
}

LoopThread::~LoopThread() {
  g_main_loop_quit(loop_);
  // A context can be iterated by one thread at a time, so the drain below has to wait until the
  // loop's thread is gone.
  thread_.join();
  // Whatever was left attached (finished calls, their closures) is released here.
  while (g_main_context_iteration(context_.get(), FALSE)) {
  }
  g_main_loop_unref(loop_);
}

// The job moves to the heap because it may run after this returns. GLib calls the delete function
// once the source is finished with. Posted from the loop's own thread, the job runs at once
// instead of being queued, so a nested call() does not wait for itself.
void LoopThread::post(std::function<void()> job) {
  auto* held = new std::function<void()>(std::move(job));
  g_main_context_invoke_full(
      context_.get(), G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        // One run per post: any other answer would repeat the job.
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {
// GIO checks incoming calls against this description, so the handler can unpack a single string
// without testing the type.
constexpr const char* WATCHER_XML = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
</interface></node>)xml";
}  // namespace

Watcher::Watcher(const std::string& address) {
  // call() waits for the job, so capturing by reference is fine, and an exception from connectTo()
  // comes out of this constructor.
  loop_.call([&] {
    connection_ = connectTo(address);
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
    static const GDBusInterfaceVTable table{[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
                                              const gchar* service = nullptr;
                                              g_variant_get(parameters, "(&s)", &service);
                                              auto* watcher = static_cast<Watcher*>(self);
                                              std::lock_guard lock(watcher->mutex_);
                                              // Copies the string, which is only borrowed from the
                                              // parameters. Repeated registrations are kept, so a
                                              // test that expects exactly one entry also proves
                                              // that the item registered once. Recording before
                                              // replying means a caller that has its answer is
                                              // already in the list.
                                              watcher->registered_.emplace_back(service);
                                              g_dbus_method_invocation_return_value(invocation, nullptr);
                                            },
                                            nullptr,
                                            nullptr,
                                            {}};
    // The object is exported before the name is requested, so whoever sees the name appear finds
    // the object behind it.
    object_ = g_dbus_connection_register_object(connection_.get(), "/StatusNotifierWatcher", node->interfaces[0],
                                                &table, this, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(
        connection_.get(), "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          auto* watcher = static_cast<Watcher*>(self);
          std::lock_guard lock(watcher->mutex_);
          watcher->owned_ = true;
        },
        nullptr, this, nullptr);
  });
  // Waits outside the job, since the callback that sets owned_ needs the loop's thread to be free.
  if (!eventually([&] { return owned(); })) throw std::runtime_error("the watcher's name was not given");
}

Watcher::~Watcher() {
  // Torn down on the loop's thread, so no handler is halfway through using this object. loop_ is
  // declared first and therefore destroyed last, outliving the members its handlers use.
  loop_.call([&] {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(connection_.get(), object_);
    connection_.reset();
  });
}

std::vector<std::string> Watcher::registered() {
  std::lock_guard lock(mutex_);
  return registered_;
}

bool Watcher::owned() {
  std::lock_guard lock(mutex_);
  return owned_;
}

VariantPtr callBus(GDBusConnection* connection, const std::string& destination, const std::string& path,
                   const std::string& interface, const std::string& method, GVariant* parameters) {
  GError* raw = nullptr;
  // Consumes a floating `parameters`, so callers can pass g_variant_new() directly. It gives up
  // after 10000 ms, and no reply type is checked: callers must know the signature they unpack.
  VariantPtr reply(g_dbus_connection_call_sync(connection, destination.c_str(), path.c_str(), interface.c_str(),
                                               method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                                               nullptr, &raw));
  ErrorPtr error(raw);
  if (!reply) throw std::runtime_error(error ? error->message : "no reply");
  return reply;
}

VariantPtr getProperty(GDBusConnection* connection, const std::string& destination, const std::string& path,
                       const std::string& interface, const std::string& name) {
  auto reply = callBus(connection, destination, path, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", interface.c_str(), name.c_str()));
  GVariant* value = nullptr;
  // Unwraps the variant and yields a new reference, which the returned handle owns after the reply
  // is gone.
  g_variant_get(reply.get(), "(v)", &value);
  return VariantPtr(value);
}

namespace {
std::string text(GVariant* props, const char* name) {
  const gchar* value = nullptr;
  // A missing property and one that is not a string both come back as an empty string.
  return g_variant_lookup(props, name, "&s", &value) ? value : "";
}

constexpr const char* MENU = "com.canonical.dbusmenu";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* ITEM = "org.kde.StatusNotifierItem";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";

// Each node of a layout, depth first, with its id and properties.
void walk(GVariant* node, const std::function<void(int32_t, GVariant*)>& visit) {
  gint32 id = 0;
  GVariant *props = nullptr, *children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  VariantPtr heldProps(props), heldChildren(children);
  visit(id, props);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    VariantPtr child(g_variant_get_child_value(children, i));
    // Children arrive as an array of variants, so each has to be unboxed before it has the node's
    // own (ia{sv}av) shape.
    VariantPtr inner(g_variant_get_variant(child.get()));
    walk(inner.get(), visit);
  }
}
}  // namespace

// For example, a root 0 that opens a submenu with an unticked item 5 and a separator 6 gives "0
// submenu [5 'Camera' unchecked, 6 separator]"; without ids it is "submenu ['Camera' unchecked,
// separator]".
std::string describe(GVariant* node, bool ids) {
  gint32 id = 0;
  GVariant *props = nullptr, *children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  VariantPtr heldProps(props), heldChildren(children);
  std::string line = ids ? std::to_string(id) : "";
  auto part = [&line](const std::string& more) { line += (line.empty() ? "" : " ") + more; };
  if (auto type = text(props, "type"); !type.empty()) part(type);
  if (auto label = text(props, "label"); !label.empty()) part("'" + label + "'");
  // Items count as enabled unless the property is present and false.
  gboolean enabled = TRUE;
  if (g_variant_lookup(props, "enabled", "b", &enabled) && !enabled) part("disabled");
  if (text(props, "toggle-type") == "checkmark") {
    // Only 0 reads as unchecked; an absent state stays -1 and prints as checked.
    gint32 state = -1;
    g_variant_lookup(props, "toggle-state", "i", &state);
    part(state ? "checked" : "unchecked");
  }
  if (text(props, "children-display") == "submenu") part("submenu");
  if (g_variant_n_children(children) > 0) {
    line += " [";
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      VariantPtr child(g_variant_get_child_value(children, i));
      VariantPtr inner(g_variant_get_variant(child.get()));
      line += (i ? ", " : "") + describe(inner.get(), ids);
    }
    line += "]";
  }
  return line;
}

Panel::Panel(const std::string& address, std::string item) : item_(std::move(item)) {
  loop_.call([&] {
    connection_ = connectTo(address);
    // Every signal on the bus from the item's and the menu's objects; the test's bus holds one item.
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_.get(), nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* name, GVariant*,
           gpointer self) {
          auto* panel = static_cast<Panel*>(self);
          // Drops the bus daemon's own signals, such as NameAcquired, which come from another
          // path.
          if (std::string(path) != ITEM_PATH && std::string(path) != MENU_PATH) return;
          std::lock_guard lock(panel->mutex_);
          ++panel->signals_[name];
        },
        this, nullptr);
  });
}

Panel::~Panel() {
  loop_.call([&] {
    g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
    connection_.reset();
  });
}

VariantPtr Panel::menuCall(const char* method, GVariant* parameters) {
  return callBus(connection_.get(), item_, MENU_PATH, MENU, method, parameters);
}

std::string Panel::layout(bool ids) {
  // Asks from the root (0), at unlimited depth (-1), with an empty name list meaning every
  // property. The reply is the revision followed by the root node, hence child 1.
  auto reply = menuCall("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  VariantPtr root(g_variant_get_child_value(reply.get(), 1));
  return describe(root.get(), ids);
}

uint32_t Panel::revision() {
  // Depth 0 leaves the children out, as only the revision is wanted.
  auto reply = menuCall("GetLayout", g_variant_new("(ii@as)", 0, 0, g_variant_new_strv(nullptr, 0)));
  guint32 revision = 0;
  g_variant_get_child(reply.get(), 0, "u", &revision);
  return revision;
}

bool Panel::aboutToShow() {
  auto reply = menuCall("AboutToShow", g_variant_new("(i)", 0));
  gboolean update = FALSE;
  g_variant_get(reply.get(), "(b)", &update);
  return update;
}

int32_t Panel::id(const std::string& label) {
  auto reply = menuCall("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  VariantPtr root(g_variant_get_child_value(reply.get(), 1));
  int32_t found = -1;
  walk(root.get(), [&](int32_t id, GVariant* props) {
    // The first match in depth-first order wins: of two items labelled 'Add a Folder…', the one in
    // the earlier submenu is found.
    if (found < 0 && text(props, "label") == label) found = id;
  });
  return found;
}

void Panel::click(int32_t id) { menuCall("Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)); }

std::vector<std::pair<int32_t, std::string>> Panel::icon() { return iconPixmaps(connection_.get(), item_, ITEM_PATH); }

std::vector<std::pair<int32_t, std::string>> iconPixmaps(GDBusConnection* connection, const std::string& destination,
                                                         const std::string& path) {
  auto pixmaps = getProperty(connection, destination, path, ITEM, "IconPixmap");
  std::vector<std::pair<int32_t, std::string>> out;
  for (gsize i = 0; i < g_variant_n_children(pixmaps.get()); ++i) {
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps.get(), i, "(ii@ay)", &width, &height, &bytes);
    VariantPtr held(bytes);
    gsize size = 0;
    const auto* argb = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
    // Four bytes a pixel: a size of 18 needs 18 * 18 * 4 = 1296 bytes.
    if (width != height || size != static_cast<gsize>(width) * height * 4)
      throw std::runtime_error("a pixmap's bytes do not match its size");
    // The length is passed explicitly because pixel data can contain zero bytes.
    out.emplace_back(width, std::string(argb, size));
  }
  return out;
}

std::string Panel::title() {
  auto value = getProperty(connection_.get(), item_, ITEM_PATH, ITEM, "Title");
  return g_variant_get_string(value.get(), nullptr);
}

size_t Panel::signals(const std::string& name) {
  std::lock_guard lock(mutex_);
  // Looks up without inserting, so a signal not yet seen counts as 0.
  auto found = signals_.find(name);
  return found == signals_.end() ? 0 : found->second;
}

}  // namespace qc
