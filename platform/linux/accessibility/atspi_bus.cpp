#include "platform/linux/accessibility/atspi_bus.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace qc {

namespace {
constexpr const char* REGISTRY = "org.a11y.atspi.Registry";
// Calls kept in flight at once: enough to hide the round trips, few enough to stay polite.
constexpr size_t IN_FLIGHT = 256;
// How often a batch waiting for replies looks whether a connection closed under it.
constexpr auto CLOSED_CHECK = std::chrono::milliseconds(100);
// The bus daemon and the registry answer at once when they are there at all.
constexpr int BUS_TIMEOUT_MS = 1500;

int milliseconds(double seconds) {
  if (!(seconds > 0)) return 1;
  if (seconds > 600) return 600000;
  return static_cast<int>(seconds * 1000);
}

// The reply of one synchronous call on a bus connection, or nothing.
// `late`, when given, is set when the call ran out of time (a busy machine, not a refusal).
VariantPtr callSync(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
                    const char* method, GVariant* args, const char* replyType, int timeoutMs, bool* late = nullptr) {
  if (!connection) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(connection, destination, path, interface, method, args,
                                               replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                               G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &raw));
  ErrorPtr error(raw);
  if (late && !reply && axErrorOf(error.get()) == AxError::CannotComplete) *late = true;
  return reply;
}

GDBusConnection* connectTo(const std::string& address, bool messageBus) {
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 (messageBus ? G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION : 0));
  GError* raw = nullptr;
  GDBusConnection* made = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &raw);
  ErrorPtr error(raw);
  if (made) g_dbus_connection_set_exit_on_close(made, FALSE);
  return made;
}

// The session bus's address as GIO would find it, without ever starting a bus of its own.
std::optional<std::string> sessionAddress() {
  if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) return std::string(given);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::string path = std::string(runtime) + "/bus";
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      GCharPtr escaped(g_dbus_address_escape_value(path.c_str()));
      return "unix:path=" + std::string(escaped.get());
    }
  }
  return std::nullopt;
}
}  // namespace

AxError axErrorOf(const GError* error) {
  if (!error) return AxError::Failure;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY))
    return AxError::CannotComplete;
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
    return AxError::InvalidElement;
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY))
    return AxError::AttributeUnsupported;
  return AxError::Failure;
}

AtspiBus::~AtspiBus() {
  registry_.drop();
  toolkit_.drop();
}

std::optional<std::string> AtspiBus::busAddress() {
  if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given) return std::string(given);
  if (addressOnDisplay) {
    if (auto onDisplay = addressOnDisplay(); onDisplay && !onDisplay->empty()) return onDisplay;
  }
  auto reply = callSync(session(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)",
                        BUS_TIMEOUT_MS, &late_);
  if (!reply) return std::nullopt;
  const char* address = nullptr;
  g_variant_get(reply.get(), "(&s)", &address);
  if (!address || !*address) return std::nullopt;
  return std::string(address);
}

GDBusConnection* AtspiBus::session() {
  if (session_ && g_dbus_connection_is_closed(session_.get())) session_.reset();
  if (!session_ && !sessionTried_) {
    sessionTried_ = true;
    if (auto address = sessionAddress()) session_.reset(connectTo(*address, true));
  }
  return session_.get();
}

GDBusConnection* AtspiBus::bus() {
  if (bus_ && g_dbus_connection_is_closed(bus_.get())) {
    bus_.reset();
    peers_.clear();
    pids_.clear();
    sessionTried_ = false;
  }
  if (!bus_) {
    if (auto address = busAddress()) bus_.reset(connectTo(*address, true));
  }
  return bus_.get();
}

void AtspiBus::Watched::drop() {
  for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(on.get(), id);
  subscriptions.clear();
  on.reset();
  known.reset();
}

void AtspiBus::listen(Watched& watched, GDBusConnection* connection, const char* sender, const char* interface,
                      const char* member, const char* path, const char* arg0) {
  if (watched.on.get() != connection) {
    watched.drop();
    watched.on.reset(G_DBUS_CONNECTION(g_object_ref(connection)));
  }
  auto forget = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                   gpointer known) { static_cast<std::optional<bool>*>(known)->reset(); };
  // Signals are delivered on the context that is the thread's default when subscribing.
  g_main_context_push_thread_default(signals_.get());
  watched.subscriptions.push_back(g_dbus_connection_signal_subscribe(
      connection, sender, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE, forget, &watched.known, nullptr));
  g_main_context_pop_thread_default(signals_.get());
}

void AtspiBus::takeSignals() {
  while (g_main_context_iteration(signals_.get(), FALSE)) {
  }
}

std::optional<uint64_t> AtspiBus::eventsFrom(const std::string& busName) {
  std::lock_guard hold(lock_);
  GDBusConnection* connection = bus();
  if (!connection) return std::nullopt;
  if (!events_ || events_->bus() != connection) {
    events_.reset();
    events_ = std::make_unique<AtspiEvents>(connection);
  }
  return events_->from(busName);
}

bool AtspiBus::answers() {
  std::lock_guard hold(lock_);
  late_ = false;
  GDBusConnection* connection = bus();
  if (!connection) return false;
  if (registry_.on.get() != connection)
    listen(registry_, connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
           "/org/freedesktop/DBus", REGISTRY);
  takeSignals();
  // Only a registry that answered is taken on trust; one that did not is asked again each time.
  if (!registry_.known || !*registry_.known)
    registry_.known = callSync(connection, REGISTRY, ROOT_PATH, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"), "(v)", BUS_TIMEOUT_MS,
                               &late_) != nullptr;
  return *registry_.known;
}

bool AtspiBus::toolkitEnabled() {
  std::lock_guard hold(lock_);
  late_ = false;
  GDBusConnection* connection = session();
  if (!connection) return true;
  if (toolkit_.on.get() != connection) {
    listen(toolkit_, connection, "org.a11y.Bus", "org.freedesktop.DBus.Properties", "PropertiesChanged",
           "/org/a11y/bus", "org.a11y.Status");
    listen(toolkit_, connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
           "/org/freedesktop/DBus", "org.a11y.Bus");
  }
  takeSignals();
  if (toolkit_.known && *toolkit_.known) return true;
  auto reply = callSync(connection, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
                        g_variant_new("(s)", "org.a11y.Status"), "(a{sv})", BUS_TIMEOUT_MS, &late_);
  if (!reply) return false;
  gboolean enabled = FALSE, reader = FALSE;
  VariantPtr all(g_variant_get_child_value(reply.get(), 0));
  g_variant_lookup(all.get(), "IsEnabled", "b", &enabled);
  g_variant_lookup(all.get(), "ScreenReaderEnabled", "b", &reader);
  toolkit_.known = enabled || reader;
  return *toolkit_.known;
}

bool AtspiBus::ranOutOfTime() {
  std::lock_guard hold(lock_);
  return late_;
}

bool AtspiBus::enableToolkit() {
  std::lock_guard hold(lock_);
  toolkit_.known.reset();
  auto reply = callSync(session(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
                        BUS_TIMEOUT_MS);
  return reply != nullptr;
}

std::vector<std::string> AtspiBus::applications() {
  std::lock_guard hold(lock_);
  std::vector<std::string> names;
  auto reply = callSync(bus(), REGISTRY, ROOT_PATH, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))",
                        BUS_TIMEOUT_MS);
  if (!reply) return names;
  GVariantIter* raw = nullptr;
  g_variant_get(reply.get(), "(a(so))", &raw);
  VariantIterPtr list(raw);
  const char* name = nullptr;
  const char* path = nullptr;
  while (g_variant_iter_next(list.get(), "(&s&o)", &name, &path)) names.emplace_back(name);
  return names;
}

int32_t AtspiBus::pidOf(const std::string& busName) {
  std::lock_guard hold(lock_);
  if (auto known = pids_.find(busName); known != pids_.end()) return known->second;
  auto reply = callSync(bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "GetConnectionUnixProcessID", g_variant_new("(s)", busName.c_str()), "(u)", BUS_TIMEOUT_MS);
  if (!reply) return 0;
  guint32 pid = 0;
  g_variant_get(reply.get(), "(u)", &pid);
  pids_[busName] = static_cast<int32_t>(pid);
  return static_cast<int32_t>(pid);
}

namespace {
// Opens the private connection `busName` offers, if any: on `shared`, without the bus's lock, since
// an application may take the whole handshake's time.
std::unique_ptr<DBusPeer> openPeer(GDBusConnection* shared, const std::string& busName) {
  // A toolkit bridge keeps its cache of objects (and answers for all of them in one call) only
  // while some client listens to one of its events: listen to one that hardly ever comes.
  callSync(shared, REGISTRY, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent",
           g_variant_new("(s@ass)", "document:load-complete", g_variant_new_strv(nullptr, 0), busName.c_str()), nullptr,
           BUS_TIMEOUT_MS);
  auto reply = callSync(shared, busName.c_str(), ROOT_PATH, "org.a11y.atspi.Application", "GetApplicationBusAddress",
                        nullptr, "(s)", BUS_TIMEOUT_MS);
  if (!reply) return nullptr;
  const char* address = nullptr;
  g_variant_get(reply.get(), "(&s)", &address);
  if (!address || !unixSocketOf(address)) return nullptr;
  // The socket must lead to the process the bus knows behind the application's name.
  auto pid = callSync(shared, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetConnectionUnixProcessID", g_variant_new("(s)", busName.c_str()), "(u)", BUS_TIMEOUT_MS);
  if (!pid) return nullptr;
  guint32 process = 0;
  g_variant_get(pid.get(), "(u)", &process);
  // A hung application would hold the handshake forever: it has the bus's time-out.
  return DBusPeer::connect(address, pid_t(process), DBusPeer::Clock::now() + std::chrono::milliseconds(BUS_TIMEOUT_MS));
}
}  // namespace

void AtspiBus::openPeers(const std::vector<Call>& calls) {
  GObjectPtr<GDBusConnection> shared;
  std::vector<std::string> lacking;
  {
    std::lock_guard hold(lock_);
    GDBusConnection* connection = bus();
    if (!connection) return;
    shared.reset(G_DBUS_CONNECTION(g_object_ref(connection)));
    std::unordered_set<std::string> seen;
    for (const Call& call : calls) {
      const std::string& app = call.target.bus;
      if (!seen.insert(app).second || stalled_.count(app)) continue;
      auto known = peers_.find(app);
      if (known == peers_.end() || (known->second && known->second->closed())) lacking.push_back(app);
    }
  }
  std::vector<std::unique_ptr<DBusPeer>> made;
  for (const std::string& app : lacking) made.push_back(openPeer(shared.get(), app));
  std::lock_guard hold(lock_);
  // The bus may have gone meanwhile, and another request may have connected first.
  if (bus_.get() != shared.get()) return;
  for (size_t i = 0; i < lacking.size(); ++i) {
    auto& kept = peers_[lacking[i]];
    if (!kept || kept->closed()) kept = std::move(made[i]);
  }
}

DBusPeer* AtspiBus::peer(const std::string& busName) {
  auto known = peers_.find(busName);
  if (known == peers_.end() || !known->second || known->second->closed()) return nullptr;
  return known->second.get();
}

namespace {
// What a reply says: its body (held in `body`), or an error.
AxError replied(GDBusMessage* message, const char* replyType, VariantPtr& body) {
  if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_ERROR) {
    GError* raw = nullptr;
    g_dbus_message_to_gerror(message, &raw);
    ErrorPtr error(raw);
    return axErrorOf(error.get());
  }
  GVariant* got = g_dbus_message_get_body(message);
  body = got ? VariantPtr(g_variant_ref(got)) : owned(g_variant_new("()"));
  // A reply of another shape than asked for is an error, as GDBus's own calls make it.
  if (replyType && !g_variant_is_of_type(body.get(), G_VARIANT_TYPE(replyType))) {
    body.reset();
    return AxError::Failure;
  }
  return AxError::Success;
}
}  // namespace

namespace {
GObjectPtr<GDBusMessage> messageFor(const Call& call, bool direct) {
  GObjectPtr<GDBusMessage> message(g_dbus_message_new_method_call(
      direct ? nullptr : call.target.bus.c_str(), call.target.path.c_str(), call.interface, call.method));
  if (call.args) g_dbus_message_set_body(message.get(), call.args.get());
  g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
  return message;
}
}  // namespace

void AtspiBus::finish(Call& call, GVariant* reply, AxError error) {
  // An application that let a call time out is asked nothing more in this request.
  if (error == AxError::CannotComplete) stalled_.insert(call.target.bus);
  if (call.done) call.done(reply, error);
}

void AtspiBus::run(std::vector<Call>& calls, double seconds) {
  if (calls.empty()) return;
  openPeers(calls);
  std::lock_guard hold(lock_);
  const auto patience = std::chrono::milliseconds(milliseconds(seconds));
  // Calls to an application with a private connection go there, the others through the bus.
  std::vector<std::pair<DBusPeer*, std::vector<size_t>>> direct;
  // application → its place in `direct`; none when it goes through the bus
  std::unordered_map<std::string, std::optional<size_t>> directOf;
  std::vector<size_t> shared;
  for (size_t index = 0; index < calls.size(); ++index) {
    const std::string& app = calls[index].target.bus;
    if (stalled_.count(app)) {
      finish(calls[index], nullptr, AxError::CannotComplete);
      continue;
    }
    auto known = directOf.find(app);
    if (known == directOf.end()) {
      std::optional<size_t> place;
      if (DBusPeer* found = peer(app)) {
        place = direct.size();
        direct.push_back({found, {}});
      }
      known = directOf.emplace(app, place).first;
    }
    (known->second ? direct[*known->second].second : shared).push_back(index);
  }
  for (auto& [to, indexes] : direct) {
    std::vector<size_t> left = runDirect(*to, calls, indexes, patience);
    shared.insert(shared.end(), left.begin(), left.end());
  }
  std::sort(shared.begin(), shared.end());
  runShared(calls, shared, patience);
}

std::vector<size_t> AtspiBus::runDirect(DBusPeer& to, std::vector<Call>& calls, const std::vector<size_t>& indexes,
                                        std::chrono::milliseconds patience) {
  using Clock = DBusPeer::Clock;
  std::unordered_map<guint32, size_t> waiting;  // serial → index of the call
  size_t next = 0;
  auto silentUntil = Clock::now() + patience;
  bool open = true;
  while (open && (next < indexes.size() || !waiting.empty())) {
    while (next < indexes.size() && waiting.size() < IN_FLIGHT) {
      Call& call = calls[indexes[next]];
      if (stalled_.count(call.target.bus)) {
        finish(call, nullptr, AxError::CannotComplete);
        ++next;
        continue;
      }
      guint32 serial = to.send(messageFor(call, true).get());
      if (!serial && to.closed()) break;  // the rest go through the bus
      if (!serial) {
        finish(call, nullptr, AxError::Failure);
        ++next;
        continue;
      }
      waiting[serial] = indexes[next++];
    }
    if (waiting.empty()) break;
    bool heard = false;
    open = to.exchange(silentUntil, [&](GObjectPtr<GDBusMessage> reply) {
      auto awaited = waiting.find(g_dbus_message_get_reply_serial(reply.get()));
      if (awaited == waiting.end()) return;
      const size_t index = awaited->second;
      waiting.erase(awaited);
      heard = true;
      VariantPtr body;
      AxError code = replied(reply.get(), calls[index].replyType, body);
      finish(calls[index], body.get(), code);
    });
    // One deadline for the batch, moved on by every reply.
    if (heard) silentUntil = Clock::now() + patience;
    if (open && !heard && Clock::now() >= silentUntil) {
      for (auto& [serial, index] : waiting) finish(calls[index], nullptr, AxError::CannotComplete);
      waiting.clear();
    }
  }
  // The application sent what no real one does (a reply over the bound, or not D-Bus): asked again
  // through the bus it would send it there too.
  if (to.refused()) {
    for (auto& [serial, index] : waiting) finish(calls[index], nullptr, AxError::Failure);
    for (; next < indexes.size(); ++next) finish(calls[indexes[next]], nullptr, AxError::Failure);
    return {};
  }
  // The connection closed under the batch: what it left unanswered or unsent goes through the bus
  // (where an application that went answers that it is gone).
  std::vector<size_t> left;
  for (auto& [serial, index] : waiting) left.push_back(index);
  for (; next < indexes.size(); ++next) left.push_back(indexes[next]);
  return left;
}

void AtspiBus::runShared(std::vector<Call>& calls, const std::vector<size_t>& indexes,
                         std::chrono::milliseconds patience) {
  if (indexes.empty()) return;
  using Clock = std::chrono::steady_clock;
  replies_.clear();
  GDBusConnection* connection = bus();
  GObjectPtr<GDBusConnection> held(connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr);
  // Where each call went, while its reply is awaited (serial 0 once it is not).
  std::vector<guint32> sent(indexes.size(), 0);
  size_t open = 0, next = 0;
  auto start = [&](size_t at) {
    Call& call = calls[indexes[at]];
    if (stalled_.count(call.target.bus)) return finish(call, nullptr, AxError::CannotComplete);
    if (!connection) return finish(call, nullptr, AxError::ApiDisabled);
    GError* raw = nullptr;
    guint32 serial = replies_.send(connection, messageFor(call, false).get(), at, &raw);
    ErrorPtr error(raw);
    if (!serial) return finish(call, nullptr, axErrorOf(error.get()));
    sent[at] = serial;
    ++open;
  };
  // One deadline for the batch, moved on by every reply: the applications answered nothing for
  // `patience`. (A deadline per call would take a time-out source each.)
  auto silentUntil = Clock::now() + patience;
  while (next < indexes.size() || open > 0) {
    while (next < indexes.size() && open < IN_FLIGHT) start(next++);
    if (open == 0) continue;
    auto replies = replies_.take(std::min(silentUntil, Clock::now() + CLOSED_CHECK));
    if (!replies.empty()) silentUntil = Clock::now() + patience;
    for (auto& reply : replies) {
      if (!sent[reply.tag]) continue;  // given up on already
      sent[reply.tag] = 0;
      --open;
      Call& call = calls[indexes[reply.tag]];
      VariantPtr body;
      AxError code = replied(reply.message.get(), call.replyType, body);
      finish(call, body.get(), code);
    }
    if (!replies.empty()) continue;
    // Quiet: every call ends without its reply once the bus connection closed or the deadline
    // passed.
    const bool closed = g_dbus_connection_is_closed(connection);
    if (!closed && Clock::now() < silentUntil) continue;
    for (size_t at = 0; at < next; ++at) {
      if (!sent[at]) continue;
      replies_.abandon(connection, sent[at]);
      sent[at] = 0;
      --open;
      finish(calls[indexes[at]], nullptr, closed ? AxError::InvalidElement : AxError::CannotComplete);
    }
  }
}

VariantPtr AtspiBus::call(const Ref& target, const char* interface, const char* method, GVariant* args,
                          const char* replyType, double seconds, AxError* error) {
  std::vector<Call> one(1);
  VariantPtr answer;
  AxError code = AxError::Failure;
  one[0].target = target;
  one[0].interface = interface;
  one[0].method = method;
  one[0].args = owned(args);
  one[0].replyType = replyType;
  one[0].done = [&](GVariant* reply, AxError got) {
    code = got;
    if (reply) answer.reset(g_variant_ref(reply));
  };
  run(one, seconds);
  if (error) *error = code;
  return answer;
}

void AtspiBus::forget() {
  std::lock_guard hold(lock_);
  stalled_.clear();
}

}  // namespace qc
