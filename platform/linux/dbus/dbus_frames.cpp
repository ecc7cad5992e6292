#include "platform/linux/dbus/dbus_frames.h"

namespace qc {

namespace {
// The fixed part of a message's header, from which GIO tells the whole message's length.
constexpr size_t HEADER_START = 16;
}  // namespace

char* DBusFrames::room(size_t size) {
  in_.resize(used_ + size);
  return in_.data() + used_;
}

void DBusFrames::commit(size_t size) {
  used_ += size;
  in_.resize(used_);
}

bool DBusFrames::take(const std::function<void(GObjectPtr<GDBusMessage>)>& message) {
  in_.resize(used_);
  bool good = true;
  while (in_.size() - parsed_ >= HEADER_START) {
    auto* start = reinterpret_cast<guchar*>(in_.data() + parsed_);
    GError* raw = nullptr;
    gssize needed = g_dbus_message_bytes_needed(start, HEADER_START, &raw);
    ErrorPtr error(raw);
    if (needed < gssize(HEADER_START) || size_t(needed) > MOST_BYTES) {
      good = false;
      break;
    }
    if (in_.size() - parsed_ < size_t(needed)) break;
    GObjectPtr<GDBusMessage> made(
        g_dbus_message_new_from_blob(start, gsize(needed), G_DBUS_CAPABILITY_FLAGS_NONE, &raw));
    ErrorPtr broken(raw);
    if (!made) {
      good = false;
      break;
    }
    parsed_ += size_t(needed);
    message(std::move(made));
  }
  if (!good) {
    clear();
    return false;
  }
  in_.erase(0, parsed_);
  parsed_ = 0;
  used_ = in_.size();
  return true;
}

void DBusFrames::clear() {
  in_.clear();
  in_.shrink_to_fit();
  parsed_ = 0;
  used_ = 0;
}

}  // namespace qc
