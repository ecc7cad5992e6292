// The private connection's reader: arbitrary bytes arriving in arbitrary pieces (sizes taken from
// the input's first 16 bytes) come out as whole messages each within the bound, or a refusal after
// which nothing more is taken; what waits for a message never grows past the bound and a piece.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/linux/dbus/dbus_frames.h"

namespace qc {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t PIECES = 16;
  if (size < PIECES) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + PIECES, size - PIECES);
  DBusFrames frames;
  size_t at = 0, piece = 0, largest = 0;
  bool good = true;
  while (good && at < bytes.size()) {
    const size_t given = std::min<size_t>(data[piece++ % PIECES] + 1, bytes.size() - at);
    std::memcpy(frames.room(given), bytes.data() + at, given);
    frames.commit(given);
    at += given;
    largest = std::max(largest, given);
    good = frames.take([](GObjectPtr<GDBusMessage> message) {
      if (!message) std::abort();
      gsize length = 0;
      GError* raw = nullptr;
      // Whatever came whole can be written out again: GIO checked it.
      GCharPtr blob(
          reinterpret_cast<gchar*>(g_dbus_message_to_blob(message.get(), &length, G_DBUS_CAPABILITY_FLAGS_NONE, &raw)));
      ErrorPtr error(raw);
      if (length > DBusFrames::MOST_BYTES) std::abort();
      g_dbus_message_get_reply_serial(message.get());
      g_dbus_message_get_body(message.get());
    });
    if (frames.waiting() > DBusFrames::MOST_BYTES + largest) std::abort();
  }
  if (!good && frames.waiting() != 0) std::abort();
  return 0;
}

}  // namespace qc
