#include "platform/linux/accessibility/atspi_events.h"

#include <condition_variable>
#include <string_view>

namespace qc {

namespace {
constexpr const char* REGISTRY = "org.a11y.atspi.Registry";
constexpr const char* REGISTRY_PATH = "/org/a11y/atspi/registry";
constexpr const char* REGISTRY_INTERFACE = "org.a11y.atspi.Registry";
// Every object event: the registry passes the listeners on to the toolkits, which match by prefix.
constexpr const char* EVENTS = "object:";
constexpr int REGISTRY_TIMEOUT_MS = 3000;
// Past this many objects' boxes all are forgotten, which bounds the memory a long session holds.
constexpr size_t REMEMBERED_BOXES = 100000;
}  // namespace

AtspiEvents::AtspiEvents(GDBusConnection* bus)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), context_(g_main_context_new()) {
  loop_ = g_main_loop_new(context_.get(), FALSE);
  // The subscription is made on the thread, so that its signals are dispatched there; the
  // constructor returns once it is in place.
  std::mutex started;
  std::condition_variable ready;
  bool subscribed = false;
  thread_ = std::thread([&] {
    ThreadDefaultContext scope(context_.get());
    guint subscription =
        g_dbus_connection_signal_subscribe(bus_.get(), nullptr, "org.a11y.atspi.Event.Object", nullptr, nullptr,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, heard, this, nullptr);
    {
      std::lock_guard hold(started);
      subscribed = true;
      ready.notify_all();
    }
    g_main_loop_run(loop_);
    g_dbus_connection_signal_unsubscribe(bus_.get(), subscription);
    // Callbacks still queued for this context are dropped with it.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
  });
  std::unique_lock hold(started);
  ready.wait(hold, [&] { return subscribed; });
  hold.unlock();
  listen();
}

AtspiEvents::~AtspiEvents() {
  GError* error = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(bus_.get(), REGISTRY, REGISTRY_PATH, REGISTRY_INTERFACE,
                                               "DeregisterEvent", g_variant_new("(s)", EVENTS), nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, REGISTRY_TIMEOUT_MS, nullptr, &error));
  ErrorPtr dropped(error);  // a registry that has gone forgets its listeners anyway
  g_main_loop_quit(loop_);
  thread_.join();
  g_main_loop_unref(loop_);
}

void AtspiEvents::listen() {
  GError* error = nullptr;
  const gchar* none[] = {nullptr};
  VariantPtr reply(g_dbus_connection_call_sync(bus_.get(), REGISTRY, REGISTRY_PATH, REGISTRY_INTERFACE, "RegisterEvent",
                                               g_variant_new("(s^ass)", EVENTS, none, ""), nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, REGISTRY_TIMEOUT_MS, nullptr, &error));
  ErrorPtr failed(error);
  if (failed) {
    // Registries before the event properties took the event alone.
    error = nullptr;
    reply.reset(g_dbus_connection_call_sync(bus_.get(), REGISTRY, REGISTRY_PATH, REGISTRY_INTERFACE, "RegisterEvent",
                                            g_variant_new("(s)", EVENTS), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                            REGISTRY_TIMEOUT_MS, nullptr, &error));
    failed.reset(error);
  }
}

void AtspiEvents::heard(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer self) {
  if (!sender || !path) return;
  auto* events = static_cast<AtspiEvents*>(self);
  std::lock_guard hold(events->lock_);
  // Toolkits repeat a box that did not move on every frame of an animation (GTK does, for
  // spinners and pulsing progress bars): only a box that is not the last one told counts.
  if (signal && std::string_view(signal) == "BoundsChanged" && parameters &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(siiva{sv})"))) {
    VariantPtr boxed(g_variant_get_child_value(parameters, 3));
    VariantPtr inner(g_variant_get_variant(boxed.get()));
    if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE("(iiii)"))) {
      Box box{};
      g_variant_get(inner.get(), "(iiii)", &box[0], &box[1], &box[2], &box[3]);
      if (events->boxes_.size() > REMEMBERED_BOXES) events->boxes_.clear();
      auto [told, fresh] = events->boxes_.try_emplace(std::string(sender) + path, box);
      if (!fresh && told->second == box) return;
      told->second = box;
    }
  }
  ++events->counts_[sender];
}

uint64_t AtspiEvents::from(const std::string& busName) {
  std::lock_guard hold(lock_);
  auto found = counts_.find(busName);
  return found == counts_.end() ? 0 : found->second;
}

}  // namespace qc
