#pragma once
// A private connection to the session bus for mutter's RemoteDesktop and ScreenCast services, with
// a main context of its own that signals arrive on: whoever waits for a signal takes them in, so
// no main loop need run. Calls and waits are serialised by the connection's user.

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/dbus/glib_handles.h"

namespace qc {

inline constexpr const char* REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop";
inline constexpr const char* SCREEN_CAST = "org.gnome.Mutter.ScreenCast";

class MutterBus {
 public:
  // Connects to the session bus; throws what to do when there is none.
  MutterBus();
  ~MutterBus();
  MutterBus(const MutterBus&) = delete;
  MutterBus& operator=(const MutterBus&) = delete;

  // A method call (takes `args`, may be null); throws "<what>: <D-Bus error>" on failure.
  VariantPtr call(const char* service, const std::string& path, const char* interface, const char* method,
                  GVariant* args, const char* replyType, const std::string& what);
  // A property of an object; nothing when it cannot be read.
  VariantPtr property(const char* service, const std::string& path, const char* interface, const char* name);
  // Whether the service has an owner on the bus.
  bool serves(const char* service);

  // Subscribes to a stream's PipeWireStreamAdded before the session starts, then waits for it:
  // the PipeWire node id, or nothing after `seconds`.
  guint expectNode(const std::string& streamPath, uint32_t& node, bool& arrived);
  void forget(guint subscription);
  bool await(const bool& arrived, double seconds);
  // Subscribes to a session's Closed signal: `closed` turns true when the compositor ends it.
  guint watchClosed(const char* interface, const std::string& sessionPath, bool& closed);
  // Takes in the signals that have arrived.
  void takeSignals();

 private:
  GObjectPtr<GDBusConnection> connection_;
  MainContextPtr signals_{g_main_context_new()};
};

}  // namespace qc
