#pragma once
// Replies to method calls on GDBus connections, taken off each connection's worker thread by a
// filter before GDBus would look for a task waiting for them.
//
// A call made through g_dbus_connection_call costs a task, a time-out source and a wake-up of the
// caller's main context for each reply; with thousands of calls in a reading that is most of the
// helper's processor time. Here the caller sends its calls as plain messages and waits for their
// replies on a condition variable, with one deadline of its own for all of them.
//
// Threads: the filters run on GDBus's worker threads; send(), take() and abandon() may be called
// from any thread, and only the caller that sent a call takes its reply.

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/linux/dbus/glib_handles.h"

namespace qc {

class DBusReplies {
 public:
  struct Reply {
    size_t tag;  // as given to send()
    GObjectPtr<GDBusMessage> message;
  };

  DBusReplies();

  // Sends a method call; its reply comes back from take() with `tag`. Answers the call's serial,
  // or 0 with `error` set when it could not be sent.
  guint32 send(GDBusConnection* connection, GDBusMessage* message, size_t tag, GError** error);
  // Waits until a reply is there or `until` has passed; hands over every reply there is.
  std::vector<Reply> take(std::chrono::steady_clock::time_point until);
  // Stops waiting for a call's reply; GDBus drops a reply that comes later, as one nobody awaits.
  void abandon(GDBusConnection* connection, guint32 serial);
  // Drops replies that came for calls given up on after they were taken off the connection.
  void clear();

  // What the filters share with the caller (defined inside).
  struct Shared;

 private:
  // Shared with the filters, which may outlive this object on connections that outlive it.
  std::shared_ptr<Shared> shared_;
};

}  // namespace qc
