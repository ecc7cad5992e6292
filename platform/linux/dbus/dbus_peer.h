#pragma once
// A private peer-to-peer D-Bus connection to one application (the address its toolkit bridge
// gives through Application.GetApplicationBusAddress), spoken to without GDBus.
//
// GDBus writes each message with a system call of its own and reads each reply in two, from its
// worker thread, waking the caller for each: with a thousand calls in a read that is most of the
// helper's processor time and the pace of the whole read. Here the calls of a batch are written
// together and the replies read in large pieces, by the caller itself; GIO only encodes and
// decodes the messages.
//
// Only a Unix socket (a path or an abstract name) whose other end is the application's own process
// is connected to: the address is outside input, and any other kind would have the helper reach
// wherever an application pleases (a TCP port, a file to read for a nonce, a program to start).
//
// Threads: one thread uses a DBusPeer, the one that first calls send or exchange; a call from any
// other stops the process (its queues and buffers are unguarded). AtspiBus also holds its lock
// around every use.

#include <gio/gio.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/fd.h"
#include "base/thread_owner.h"
#include "platform/linux/dbus/dbus_frames.h"
#include "platform/linux/dbus/glib_handles.h"

namespace qc {

class DBusPeer {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to `address` and authenticates (EXTERNAL, as the connecting user) by `until`;
  // nothing when the address is not a Unix socket, its other end is not process `pid`, it cannot
  // be reached or the application does not accept in time.
  static std::unique_ptr<DBusPeer> connect(const std::string& address, pid_t pid, Clock::time_point until);
  ~DBusPeer();
  DBusPeer(const DBusPeer&) = delete;
  DBusPeer& operator=(const DBusPeer&) = delete;

  // Queues a method call (its serial is set here) to go out with the next exchange(); answers
  // the serial, or 0 when the connection is closed or the message cannot be encoded.
  guint32 send(GDBusMessage* message);
  // Writes what is queued and reads what has come, waiting for something to read until `until`;
  // each reply (a method return or an error) goes to `reply`, anything else is dropped. False
  // once the connection is closed (the application went, or spoke nonsense).
  bool exchange(Clock::time_point until, const std::function<void(GObjectPtr<GDBusMessage>)>& reply);
  bool closed() const { return !fd_; }
  // Whether it was closed for what the application sent: not D-Bus, or a message over the bound.
  bool refused() const { return refused_; }

 private:
  explicit DBusPeer(Fd fd) : fd_(std::move(fd)) {}
  void close();
  // Writes as much of the queue as the socket takes; false when the connection broke.
  bool flush();
  // Reads what there is (a bounded amount, so a flood cannot keep the caller past its deadline)
  // and hands over the whole messages; false when the connection ended or spoke nonsense.
  bool drain(const std::function<void(GObjectPtr<GDBusMessage>)>& reply);

  Fd fd_;
  guint32 serial_ = 0;
  std::string out_;
  size_t written_ = 0;
  DBusFrames in_;
  bool refused_ = false;
  ThreadOwner owner_{"a D-Bus peer connection"};
};

// The Unix socket named by a private-bus address: "unix:path=…" or "unix:abstract=…" (an abstract
// name starts with a NUL byte here); nothing for any other kind.
std::optional<std::string> unixSocketOf(const std::string& address);

}  // namespace qc
