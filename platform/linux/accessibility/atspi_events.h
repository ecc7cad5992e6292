#pragma once
// Hearing the change events applications send on the accessibility bus (children, names, values,
// states, boxes, texts: org.a11y.atspi.Event.Object), counted per application.
//
// Toolkits send them only while someone has said, through the registry, that it listens; this does
// so when made, as a screen reader does, and stops when it goes. Signals arrive on a thread of its
// own, running a GLib context of its own; the counts are read from any thread under a lock.

#include <gio/gio.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/linux/dbus/glib_handles.h"

namespace qc {

class AtspiEvents {
 public:
  // Listens on `bus` (a connection to the accessibility bus, kept referenced).
  explicit AtspiEvents(GDBusConnection* bus);
  ~AtspiEvents();
  AtspiEvents(const AtspiEvents&) = delete;
  AtspiEvents& operator=(const AtspiEvents&) = delete;

  // How many events the application on `busName` has sent since listening began.
  uint64_t from(const std::string& busName);
  GDBusConnection* bus() const { return bus_.get(); }

 private:
  static void heard(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant*,
                    gpointer self);
  void listen();

  GObjectPtr<GDBusConnection> bus_;
  MainContextPtr context_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex lock_;
  std::unordered_map<std::string, uint64_t> counts_;  // by sender
  using Box = std::array<int32_t, 4>;
  std::unordered_map<std::string, Box> boxes_;  // the last box told, by sender and path
};

}  // namespace qc
