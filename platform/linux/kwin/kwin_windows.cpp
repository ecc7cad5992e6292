/*
 * Asks KWin for its windows by having it run a short generated JavaScript, which calls back over
 * D-Bus with a JSON list. Each run opens a private bus connection, serves a one-method object on
 * it, writes the script to a temporary file, has KWin load and start it, then turns its own main
 * context until the report or a timeout arrives. The JSON then becomes window records. Listing and
 * activating are the same run, differing only in the id put into the script. Local guards undo
 * each step in reverse order, on failure too.
 */
#include "platform/linux/kwin/kwin_windows.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "base/failure.h"
#include "platform/linux/dbus/glib_handles.h"
#include <nlohmann/json.hpp>

namespace qc {

namespace {
constexpr const char* OBJECT_PATH = "/org/quorvane/KwinWindows";
// The same name stands in the introspection XML below; the two must stay equal, or the script's
// call would not match the object served.
constexpr const char* INTERFACE = "org.quorvane.KwinWindows";
constexpr const char* INTROSPECTION =
    "<node><interface name='org.quorvane.KwinWindows'><method name='Report'><arg type='s' direction='in'/>"
    "</method></interface></node>";
// A script that has not reported by then is not going to.
constexpr auto REPORT_WAIT = std::chrono::seconds(3);

// Reads [x, y, width, height]; [10, 20, 300, 200] becomes Rect{10, 20, 300, 200}. Anything else
// gives an empty Rect, and the types are checked first because get<double>() throws on a value
// that is not a number.
Rect rectOf(const nlohmann::json& value) {
  if (!value.is_array() || value.size() != 4) return {};
  for (const auto& v : value)
    if (!v.is_number()) return {};
  return Rect{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(), value[3].get<double>()};
}

// Filled by onCall() while run() waits. No value means nothing was reported yet, which differs
// from an empty text.
struct Report {
  std::optional<std::string> text;
};

void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer data) {
  if (g_strcmp0(method, "Report") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
    const gchar* text = nullptr;
    // "&s" only borrows the text from the parameters; the assignment below copies it, so it
    // outlives this call.
    g_variant_get(parameters, "(&s)", &text);
    static_cast<Report*>(data)->text = text;
  }
  // Replies with an empty result even when the arguments were not taken, since a D-Bus invocation
  // has to be answered.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// One blocking call to KWin, waiting at most 5 seconds. A floating `args` is consumed by the call,
// and a null `replyType` accepts a reply of any shape.
VariantPtr call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* args,
                const char* replyType, const std::string& failure) {
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(bus, "org.kde.KWin", path, interface, method, args,
                                               replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                               5000, nullptr, &raw));
  // Owns the error before fail() can throw, so it is freed on either path.
  ErrorPtr error(raw);
  if (!reply) fail(failure + "KWin's scripting did not answer (" + (error ? error->message : "no reply") + ")");
  return reply;
}

// A script file in the user's runtime folder, removed when this goes away.
class ScriptFile {
 public:
  explicit ScriptFile(const std::string& text, const std::string& failure) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern = std::string(runtime && *runtime ? runtime : "/tmp") + "/quorvane-kwin-XXXXXX.js";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps writes the chosen name over the X's, hence the writable, null-ended copy; 3 is the
    // length of the ".js" that follows them.
    int fd = mkstemps(name.data(), 3);
    if (fd < 0) fail(failure + "the KWin script could not be written");
    path_ = name.data();
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) fail(failure + "the KWin script could not be written");
  }
  ~ScriptFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
}  // namespace

// Keys that are missing take the defaults given here, and a missing rectangle becomes an empty one
// through rectOf(). A report that is no array gives no windows.
std::vector<KwinWindow> kwinWindows(const nlohmann::json& report) {
  std::vector<KwinWindow> out;
  if (!report.is_array()) return out;
  for (const nlohmann::json& item : report) {
    if (!item.is_object()) continue;
    KwinWindow window;
    window.id = item.value("id", "");
    window.pid = item.value("pid", 0);
    window.appClass = item.value("appClass", "");
    window.caption = item.value("caption", "");
    window.buffer = rectOf(item.value("buffer", nlohmann::json()));
    window.frame = rectOf(item.value("frame", nlohmann::json()));
    window.active = item.value("active", false);
    window.minimized = item.value("minimized", false);
    window.normal = item.value("normal", true);
    // Without an id a window could be neither numbered nor activated, so it is dropped.
    if (!window.id.empty()) out.push_back(std::move(window));
  }
  return out;
}

// The script reports the full list even when it activates a window. An id that matches no window
// changes nothing and is not reported as an error.
std::string kwinScript(const std::string& service, const std::string& activate) {
  // Values reach the script as JSON literals, so no text of a window or name can change the code.
  return "(function() {\n"
         "var want = " +
         nlohmann::json(activate).dump() +
         ";\n"
         "var out = [];\n"
         "var all = workspace.clientList();\n"
         "for (var i = 0; i < all.length; i++) {\n"
         "  var c = all[i], b = c.bufferGeometry, f = c.frameGeometry, id = c.internalId.toString();\n"
         "  if (want !== '' && id === want) workspace.activeClient = c;\n"
         "  out.push({id: id, pid: c.pid, appClass: String(c.resourceClass), caption: String(c.caption),\n"
         "            buffer: [b.x, b.y, b.width, b.height], frame: [f.x, f.y, f.width, f.height],\n"
         "            active: c.active, minimized: c.minimized, normal: c.normalWindow || c.dialog});\n"
         "}\n"
         "callDBus(" +
         nlohmann::json(service).dump() + ", " + nlohmann::json(OBJECT_PATH).dump() + ", " +
         nlohmann::json(INTERFACE).dump() +
         ", 'Report', JSON.stringify(out));\n"
         "})();\n";
}

// The empty id tells the script to activate nothing.
std::vector<KwinWindow> KwinWindows::list(const std::string& failure) { return run("", failure); }

void KwinWindows::activate(const std::string& id, const std::string& failure) { run(id, failure); }

std::vector<KwinWindow> KwinWindows::run(const std::string& activate, const std::string& failure) {
  // Held for the whole round trip, so a second caller waits for the first; it also guards runs_.
  std::lock_guard hold(lock_);
  MainContextPtr context(g_main_context_new());
  // GDBus delivers an object's calls to the context that was the thread's default when it was
  // registered, so this must come before the registration below.
  ThreadDefaultContext current(context.get());
  GError* raw = nullptr;
  // A connection of its own: the object it serves is called on this context alone.
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  // The connection is tried only when the address was found, so `raw` holds at most one error,
  // from whichever step failed.
  GObjectPtr<GDBusConnection> bus(address ? g_dbus_connection_new_for_address_sync(
                                                address.get(),
                                                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                nullptr, nullptr, &raw)
                                          : nullptr);
  ErrorPtr error(raw);
  if (!bus) fail(failure + "the session bus does not answer (" + (error ? error->message : "no address") + ")");

  Report report;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
  static const GDBusInterfaceVTable table = {onCall, nullptr, nullptr, {}};
  guint registration =
      g_dbus_connection_register_object(bus.get(), OBJECT_PATH, node->interfaces[0], &table, &report, nullptr, nullptr);
  // The registration keeps its own reference to the interface description, so the node can go now.
  g_dbus_node_info_unref(node);
  // onCall() writes into `report` on this stack, so the object must be withdrawn before `report`
  // goes away, also when a later step throws.
  struct Unregister {
    GDBusConnection* bus;
    guint id;
    ~Unregister() { g_dbus_connection_unregister_object(bus, id); }
  } unregister{bus.get(), registration};

  // The script calls back to this connection's unique name (such as :1.42), so no well-known name
  // has to be owned.
  ScriptFile script(kwinScript(g_dbus_connection_get_unique_name(bus.get()), activate), failure);
  // Process id and run count keep names apart: the seventh run of process 4321 loads
  // quorvane-4321-7. Unloading finds the script by this name.
  std::string plugin = "quorvane-" + std::to_string(getpid()) + "-" + std::to_string(++runs_);
  VariantPtr loaded = call(bus.get(), "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                           g_variant_new("(ss)", script.path().c_str(), plugin.c_str()), "(i)", failure);
  int32_t id = -1;
  g_variant_get(loaded.get(), "(i)", &id);
  if (id < 0) fail(failure + "KWin did not load the helper's script");
  // Declared after the script file and the connection, so it runs before both are gone. It does
  // not wait for KWin's answer; the flush sends the request out before the connection closes.
  struct Unload {
    GDBusConnection* bus;
    std::string plugin;
    ~Unload() {
      g_dbus_connection_call(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                             g_variant_new("(s)", plugin.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                             nullptr, nullptr);
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
  } unload{bus.get(), plugin};
  // start() runs the scripts loaded and not yet running (the object path of one script differs
  // between KWin versions).
  call(bus.get(), "/Scripting", "org.kde.kwin.Scripting", "start", nullptr, nullptr, failure);

  bool late = false;
  SourcePtr timer(g_timeout_source_new(guint(std::chrono::milliseconds(REPORT_WAIT).count())));
  g_source_set_callback(
      timer.get(),
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &late, nullptr);
  // Attached to this private context, the only one turned below. Without the timer the blocking
  // iteration could wait forever for a script that never reports.
  g_source_attach(timer.get(), context.get());
  while (!report.text && !late) g_main_context_iteration(context.get(), TRUE);
  // Disarms the timer when the report came first, as its callback points at `late` on this stack.
  g_source_destroy(timer.get());
  // Tests the text and not `late`, so a report that arrives together with the timeout still
  // counts.
  if (!report.text) fail(failure + "KWin's script did not report the windows");
  // With exceptions off, bad JSON gives a discarded value, which becomes a Failure carrying the
  // caller's words.
  nlohmann::json parsed = nlohmann::json::parse(*report.text, nullptr, false);
  if (parsed.is_discarded()) fail(failure + "KWin's script reported something else");
  return kwinWindows(parsed);
}

}  // namespace qc
