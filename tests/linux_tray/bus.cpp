#include "tests/linux_tray/bus.h"

#include <stdexcept>

#include "tests/support/app.h"

PrivateBus::PrivateBus() {
  daemon_ = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  auto line = daemon_->line(30);
  if (!line || line->empty()) throw std::runtime_error("dbus-daemon did not give its address");
  address_ = *line;
}

GObjectPtr<GDBusConnection> PrivateBus::connect() const {
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> made(g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  ErrorPtr error(raw);
  if (!made) throw std::runtime_error(error ? error->message : "no connection");
  return made;
}

LoopThread::LoopThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
  thread_ = std::thread([this] {
    ThreadDefaultContext current(context_.get());
    g_main_loop_run(loop_);
  });
}

LoopThread::~LoopThread() {
  g_main_loop_quit(loop_);
  thread_.join();
  // Whatever was left attached (finished calls, their closures) is released here.
  while (g_main_context_iteration(context_.get(), FALSE)) {
  }
  g_main_loop_unref(loop_);
}

void LoopThread::post(std::function<void()> job) {
  auto* held = new std::function<void()>(std::move(job));
  g_main_context_invoke_full(
      context_.get(), G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {
constexpr const char* WATCHER_XML = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
</interface></node>)xml";
}  // namespace

Watcher::Watcher(const PrivateBus& bus) {
  loop_.call([&] {
    connection_ = bus.connect();
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
    static const GDBusInterfaceVTable table{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          const gchar* service = nullptr;
          g_variant_get(parameters, "(&s)", &service);
          auto* watcher = static_cast<Watcher*>(self);
          std::lock_guard lock(watcher->mutex_);
          watcher->registered_.emplace_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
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
  if (!eventually([&] { return owned(); })) throw std::runtime_error("the watcher's name was not given");
}

Watcher::~Watcher() {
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
  g_variant_get(reply.get(), "(v)", &value);
  return VariantPtr(value);
}
