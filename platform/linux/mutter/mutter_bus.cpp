/*
 * Makes blocking calls on a private session bus connection and turns two signals into variables
 * that the caller owns. Handlers run only while takeSignals() or await() iterates the signals_
 * context, on the thread that calls them, so the flags need no lock of their own. A caller
 * subscribes first, then does what triggers the signal, awaits the flag, and gives the
 * subscription to forget() before the variables go away.
 */
#include "platform/linux/mutter/mutter_bus.h"

#include <chrono>

#include "base/failure.h"

namespace qc {

namespace {
// Limits each call, in milliseconds, so a service that does not answer cannot block the caller for
// good.
constexpr int CALL_MS = 5000;

void onNode(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
  auto* target = static_cast<std::pair<uint32_t*, bool*>*>(data);
  // A signal of another shape is ignored and leaves the flag unset, so a wait goes on.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
  g_variant_get(parameters, "(u)", target->first);
  *target->second = true;
}

void onClosed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer data) {
  *static_cast<bool*>(data) = true;
}

void freePair(gpointer data) { delete static_cast<std::pair<uint32_t*, bool*>*>(data); }
}  // namespace

MutterBus::MutterBus() {
  GError* error = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (address) {
    // A connection made from the address is not the process's shared one, so the destructor can
    // close it without cutting off other users of the bus.
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
  }
  ErrorPtr owned(error);
  if (!connection_)
    fail(std::string("GNOME's remote desktop cannot be reached: no session bus (") +
         (owned ? owned->message : "DBUS_SESSION_BUS_ADDRESS is not set") + ")");
}

MutterBus::~MutterBus() {
  if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

VariantPtr MutterBus::call(const char* service, const std::string& path, const char* interface, const char* method,
                           GVariant* args, const char* replyType, const std::string& what) {
  GError* error = nullptr;
  // A floating `args` is consumed by the call, so the caller does not free it. With a null
  // replyType a reply of any type is accepted.
  VariantPtr reply(g_dbus_connection_call_sync(connection_.get(), service, path.c_str(), interface, method, args,
                                               replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                               CALL_MS, nullptr, &error));
  ErrorPtr owned(error);
  if (!reply) {
    std::string message = owned ? owned->message : "no answer";
    if (owned) {
      GCharPtr remote(g_dbus_error_get_remote_error(owned.get()));
      // Stripping turns "GDBus.Error:some.Name: text" into "text" inside the error itself, so the
      // message is copied again afterwards.
      if (remote) g_dbus_error_strip_remote_error(owned.get()), message = owned->message;
    }
    fail(what + ": " + message);
  }
  return reply;
}

VariantPtr MutterBus::property(const char* service, const std::string& path, const char* interface, const char* name) {
  GError* error = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(
      connection_.get(), service, path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, CALL_MS, nullptr, &error));
  g_clear_error(&error);
  if (!reply) return nullptr;
  GVariant* inner = nullptr;
  // Get wraps the value in a variant. Unpacking it yields a new reference, which the returned
  // pointer owns, so the value outlives the reply.
  g_variant_get(reply.get(), "(v)", &inner);
  return VariantPtr(inner);
}

bool MutterBus::serves(const char* service) {
  GError* error = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(
      connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", service), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, CALL_MS, nullptr, &error));
  g_clear_error(&error);
  // Stays FALSE when the bus gives no reply, so a failed query reads as a service that is not
  // there.
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// `node` and `arrived` are written through pointers when the signal is taken in, so both must
// outlive the subscription.
guint MutterBus::expectNode(const std::string& streamPath, uint32_t& node, bool& arrived) {
  arrived = false;
  // Signals are delivered to the context that is the thread's default when subscribing.
  g_main_context_push_thread_default(signals_.get());
  guint id = g_dbus_connection_signal_subscribe(
      connection_.get(), SCREEN_CAST, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", streamPath.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onNode, new std::pair<uint32_t*, bool*>(&node, &arrived), freePair);
  g_main_context_pop_thread_default(signals_.get());
  return id;
}

guint MutterBus::watchClosed(const char* interface, const std::string& sessionPath, bool& closed) {
  closed = false;
  g_main_context_push_thread_default(signals_.get());
  // With a null sender the signal is matched by interface, name and session path alone. `closed`
  // itself is the handler's data, so there is nothing to free, but it must outlive the
  // subscription.
  guint id = g_dbus_connection_signal_subscribe(connection_.get(), nullptr, interface, "Closed", sessionPath.c_str(),
                                                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onClosed, &closed, nullptr);
  g_main_context_pop_thread_default(signals_.get());
  return id;
}

void MutterBus::forget(guint subscription) {
  // Zero stands for no subscription, so an id that was never set can be passed.
  if (!subscription) return;
  g_dbus_connection_signal_unsubscribe(connection_.get(), subscription);
  // The subscription's data is freed once pending deliveries are taken in.
  takeSignals();
}

void MutterBus::takeSignals() {
  while (g_main_context_iteration(signals_.get(), FALSE)) {
  }
}

bool MutterBus::await(const bool& arrived, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // What is already queued is taken in first, so a signal that came before the wait counts even
  // when `seconds` is 0.
  takeSignals();
  while (!arrived && std::chrono::steady_clock::now() < deadline) {
    // Woken by the signal's delivery; a short slice so the deadline holds.
    GSource* timer = g_timeout_source_new(10);
    g_source_set_callback(
        timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, signals_.get());
    g_main_context_iteration(signals_.get(), TRUE);
    // A signal may have ended the iteration before the timer fired; without this the unused timer
    // would stay attached and wake a later one.
    g_source_destroy(timer);
    g_source_unref(timer);
    takeSignals();
  }
  return arrived;
}

}  // namespace qc
