#pragma once
// Splits the bytes read from a D-Bus connection into whole messages, with a bound on each: an
// application's reply is outside input, and one of a hundred megabytes would be held twice (read,
// then decoded) before anything could look at it. The length is known from a message's first
// bytes, so one over the bound is refused before its body is read.
//
// Threads: one thread at a time uses a DBusFrames.

#include <gio/gio.h>

#include <functional>
#include <string>

#include "platform/linux/dbus/glib_handles.h"

namespace qc {

class DBusFrames {
 public:
  // The largest message taken: well above the largest real reply (an application's whole cache of
  // a long web page, some ten thousand objects, is a few megabytes).
  static constexpr size_t MOST_BYTES = size_t(32) << 20;

  // Room for `size` more bytes at the end, to read into; commit() says how many came.
  char* room(size_t size);
  void commit(size_t size);
  // Hands over each whole message there is; false when the bytes are not D-Bus or a message is
  // larger than MOST_BYTES (nothing after that can be trusted).
  bool take(const std::function<void(GObjectPtr<GDBusMessage>)>& message);
  // How many bytes wait to make a message.
  size_t waiting() const { return in_.size() - parsed_; }
  void clear();

 private:
  std::string in_;
  size_t parsed_ = 0;
  size_t used_ = 0;  // of in_, the bytes read (the rest is room)
};

}  // namespace qc
