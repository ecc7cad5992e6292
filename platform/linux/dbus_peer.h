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
// Threads: one thread uses a DBusPeer, the one that first calls send or exchange; a call from any
// other stops the process (its queues and buffers are unguarded). AtspiBus also holds its lock
// around every use.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/thread_owner.h"
#include "platform/linux/glib_handles.h"

namespace qc {

class DBusPeer {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to `address` and authenticates (EXTERNAL, as the connecting user) by `until`;
  // nothing when the address cannot be reached or the application does not accept in time.
  static std::unique_ptr<DBusPeer> connect(const std::string& address, Clock::time_point until);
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
  bool closed() const { return fd_ < 0; }

 private:
  DBusPeer(GObjectPtr<GIOStream> stream, int fd) : stream_(std::move(stream)), fd_(fd) {}
  void close();
  // Writes as much of the queue as the socket takes; false when the connection broke.
  bool flush();
  // Reads all there is and hands over the whole messages; false when the connection ended.
  bool drain(const std::function<void(GObjectPtr<GDBusMessage>)>& reply);

  GObjectPtr<GIOStream> stream_;  // owns the socket
  int fd_;
  guint32 serial_ = 0;
  std::string out_;
  size_t written_ = 0;
  std::string in_;
  size_t parsed_ = 0;
  ThreadOwner owner_{"a D-Bus peer connection"};
};

}  // namespace qc
