#include "platform/linux/dbus/dbus_replies.h"

#include "platform/linux/dbus/dbus_frames.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace qc {

struct DBusReplies::Shared {
  std::mutex lock;
  std::condition_variable arrived;
  // The calls whose replies are awaited, by connection and serial, with their tags.
  std::map<std::pair<GDBusConnection*, guint32>, size_t> waiting;
  std::vector<Reply> replies;
};

namespace {
// The key under which a connection carries the Shared its filter reports to.
constexpr const char* FILTERED = "qc-dbus-replies";

GDBusMessage* takeReply(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (!incoming) return message;
  const GDBusMessageType type = g_dbus_message_get_message_type(message);
  if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) return message;
  auto& shared = **static_cast<std::shared_ptr<DBusReplies::Shared>*>(data);
  std::lock_guard hold(shared.lock);
  auto awaited = shared.waiting.find({connection, g_dbus_message_get_reply_serial(message)});
  if (awaited == shared.waiting.end()) return message;
  // The filter owns the message it is given: it is kept, and GDBus sees nothing more of it.
  GObjectPtr<GDBusMessage> kept(message);
  // A reply over the private connection's bound is not kept for decoding: an error stands for it.
  if (GVariant* body = g_dbus_message_get_body(message); body && g_variant_get_size(body) > DBusFrames::MOST_BYTES) {
    const guint32 serial = g_dbus_message_get_reply_serial(message);
    kept.reset(g_dbus_message_new());
    g_dbus_message_set_message_type(kept.get(), G_DBUS_MESSAGE_TYPE_ERROR);
    g_dbus_message_set_reply_serial(kept.get(), serial);
    g_dbus_message_set_error_name(kept.get(), "org.freedesktop.DBus.Error.LimitsExceeded");
  }
  shared.replies.push_back({awaited->second, std::move(kept)});
  shared.waiting.erase(awaited);
  if (shared.replies.size() == 1) shared.arrived.notify_one();
  return nullptr;
}
}  // namespace

DBusReplies::DBusReplies() : shared_(std::make_shared<Shared>()) {}

guint32 DBusReplies::send(GDBusConnection* connection, GDBusMessage* message, size_t tag, GError** error) {
  if (g_object_get_data(G_OBJECT(connection), FILTERED) != shared_.get()) {
    g_dbus_connection_add_filter(connection, takeReply, new std::shared_ptr<Shared>(shared_),
                                 [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
    g_object_set_data(G_OBJECT(connection), FILTERED, shared_.get());
  }
  // The serial is known only once the message is on its way; held meanwhile, the lock keeps the
  // filter from meeting a reply before the call is listed as awaited.
  std::lock_guard hold(shared_->lock);
  guint32 serial = 0;
  if (!g_dbus_connection_send_message(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, &serial, error)) return 0;
  shared_->waiting[{connection, serial}] = tag;
  return serial;
}

std::vector<DBusReplies::Reply> DBusReplies::take(std::chrono::steady_clock::time_point until) {
  std::unique_lock hold(shared_->lock);
  shared_->arrived.wait_until(hold, until, [this] { return !shared_->replies.empty(); });
  return std::exchange(shared_->replies, {});
}

void DBusReplies::abandon(GDBusConnection* connection, guint32 serial) {
  std::lock_guard hold(shared_->lock);
  shared_->waiting.erase({connection, serial});
}

void DBusReplies::clear() {
  std::vector<Reply> dropped;
  std::lock_guard hold(shared_->lock);
  dropped.swap(shared_->replies);
}

}  // namespace qc
