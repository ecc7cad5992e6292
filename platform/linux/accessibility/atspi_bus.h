#pragma once
// The accessibility bus of the session (AT-SPI2 over D-Bus), spoken to directly through GIO.
//
// Calls are asynchronous and kept in flight together: an application answers each in about a tenth
// of a millisecond, while one call after another costs a whole round trip each. Where an
// application offers a private peer-to-peer connection, its calls go there instead of through the
// bus daemon (see DBusPeer); when that connection closes under a batch, the calls it left
// unanswered go through the bus.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/accessibility/atspi_events.h"
#include "platform/linux/dbus/dbus_peer.h"
#include "platform/linux/dbus/dbus_replies.h"
#include "platform/linux/dbus/glib_handles.h"

namespace qc {

// One accessible object: the unique bus name of its application and its object path.
struct Ref {
  std::string bus;
  std::string path;
  bool empty() const { return bus.empty() || path.empty() || path == "/org/a11y/atspi/null"; }
  friend bool operator==(const Ref&, const Ref&) = default;
};

struct RefHash {
  size_t operator()(const Ref& ref) const {
    return std::hash<std::string>()(ref.path) * 31 + std::hash<std::string>()(ref.bus);
  }
};

inline constexpr const char* ROOT_PATH = "/org/a11y/atspi/accessible/root";

// One method call to make; `done` gets the reply (nothing on error) and the error code.
struct Call {
  Ref target;
  const char* interface = nullptr;
  const char* method = nullptr;
  VariantPtr args;  // nothing for no arguments
  const char* replyType = nullptr;
  std::function<void(GVariant* reply, AxError error)> done;
};

class AtspiBus {
 public:
  AtspiBus() = default;
  ~AtspiBus();
  AtspiBus(const AtspiBus&) = delete;
  AtspiBus& operator=(const AtspiBus&) = delete;

  // Whether the accessibility bus can be reached (connecting when needed) and its registry answers.
  // Asked once, then kept while the registry keeps its name on the bus.
  bool answers();
  // Whether toolkit accessibility is on for the session (org.a11y.Status IsEnabled); true when the
  // session has no bus to ask. Asked once, then kept until the bus launcher says it changed.
  bool toolkitEnabled();
  // Whether the last of those two checks said no only because a call ran out of time.
  bool ranOutOfTime();
  // Turns toolkit accessibility on, as a screen reader does; false when it could not be asked.
  bool enableToolkit();

  // The unique bus names of the applications on the accessibility desktop, in its order.
  std::vector<std::string> applications();
  // The process behind an application's bus name; 0 when unknown.
  int32_t pidOf(const std::string& bus);

  // Runs every call, many in flight at once, and returns when each has its answer or the
  // applications have answered nothing for `seconds` (one deadline for the batch, moved on by each
  // answer). An application that let a call time out answers nothing more until forget().
  void run(std::vector<Call>& calls, double seconds);
  // One call on its own; nothing on error, with the code in `error`.
  VariantPtr call(const Ref& target, const char* interface, const char* method, GVariant* args, const char* replyType,
                  double seconds, AxError* error = nullptr);

  // How many change events the application on `busName` has sent since the helper began to
  // listen, which it does from the first call on; nothing when the bus cannot be reached.
  std::optional<uint64_t> eventsFrom(const std::string& busName);

  // Called before each request: forgets which applications did not answer.
  void forget();

  // Where the display announces the bus, asked before the session bus (set by whoever owns the
  // display connection).
  std::function<std::optional<std::string>()> addressOnDisplay;

 private:
  GDBusConnection* bus();
  GDBusConnection* session();
  // Connects to the private connections of the applications these calls go to, where not tried
  // yet; takes the lock only around what it reads and keeps, so other requests go on meanwhile.
  void openPeers(const std::vector<Call>& calls);
  // The open private connection to `busName`; null when it has none.
  DBusPeer* peer(const std::string& busName);
  void finish(Call& call, GVariant* reply, AxError error);
  // Runs the calls at `indexes` on an application's private connection; answers those left
  // unanswered when it closed under them.
  std::vector<size_t> runDirect(DBusPeer& peer, std::vector<Call>& calls, const std::vector<size_t>& indexes,
                                std::chrono::milliseconds patience);
  // Runs the calls at `indexes` through the bus daemon.
  void runShared(std::vector<Call>& calls, const std::vector<size_t>& indexes, std::chrono::milliseconds patience);
  std::optional<std::string> busAddress();

  // A yes-or-no fact about the buses kept between requests: asked once, then forgotten (to be
  // asked again) whenever a signal says it may have changed. Signals reach it through a main
  // context of the bus's own, taken in each time the fact is wanted, so no main loop need run.
  struct Watched {
    GObjectPtr<GDBusConnection> on;  // what the signals are heard on
    std::vector<guint> subscriptions;
    std::optional<bool> known;
    void drop();
  };
  // Listens on `connection` for a signal that forgets what `watched` knows.
  void listen(Watched& watched, GDBusConnection* connection, const char* sender, const char* interface,
              const char* member, const char* path, const char* arg0);
  void takeSignals();

  std::mutex lock_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GDBusConnection> session_;
  bool sessionTried_ = false;
  // Whether a call of the last trust check ran out of time.
  bool late_ = false;
  // Per application: its private connection, or null when it has none.
  std::unordered_map<std::string, std::unique_ptr<DBusPeer>> peers_;
  std::unordered_map<std::string, int32_t> pids_;
  std::unordered_set<std::string> stalled_;
  DBusReplies replies_;
  MainContextPtr signals_{g_main_context_new()};
  // Dropped before the connections and the context they use.
  Watched registry_, toolkit_;
  std::unique_ptr<AtspiEvents> events_;  // listening on bus_, once asked
};

// How a failed D-Bus call reads as an accessibility error.
AxError axErrorOf(const GError* error);

}  // namespace qc
