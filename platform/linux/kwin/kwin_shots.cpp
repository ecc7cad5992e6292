/*
 * Takes a picture of one window through KWin's ScreenShot2 D-Bus interface. The call carries the
 * write end of a pipe; the reply describes the picture and the pixels come through the pipe. A
 * refusal is returned as data, not thrown, so that a denial can lead to one attempt at gaining
 * KWin's trust and a second capture. Only then are the reported sizes checked against the bytes
 * received and the rows copied out.
 */
#include "platform/linux/kwin/kwin_shots.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/failure.h"
#include "base/fd.h"
#include "platform/linux/dbus/glib_handles.h"
#include "platform/linux/kwin/kwin_trust.h"
#include "platform/linux/wayland/wl_handles.h"

namespace qc {

namespace {
// QImage formats KWin writes: RGB32, ARGB32 and ARGB32 premultiplied are blue, green, red, alpha
// in memory on little-endian machines.
constexpr uint32_t QIMAGE_RGB32 = 4, QIMAGE_ARGB32 = 5, QIMAGE_ARGB32_PREMULTIPLIED = 6;
// Larger than any screen: a report beyond it is not a picture.
constexpr uint32_t LARGEST_SIDE = 32768;
// How long KWin has to answer a picture and write it.
constexpr int CALL_MS = 10000;
// The bytes of the largest window picture taken: 8K by 8K at four bytes a pixel, and then some.
constexpr size_t LARGEST_PICTURE = size_t(512) << 20;

// A missing key, another type or a negative number all read as 0, which the checks in window()
// turn into a failure.
uint32_t number(GVariant* results, const char* key) {
  VariantPtr value(g_variant_lookup_value(results, key, nullptr));
  if (!value) return 0;
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value.get());
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32))
    return uint32_t(std::max(0, g_variant_get_int32(value.get())));
  return 0;
}

// Without results, refusal and denied say why and bytes is empty; with them, bytes holds whatever
// came through the pipe.
struct Shot {
  VariantPtr results;  // nothing when KWin refused
  std::string refusal;
  bool denied = false;
  std::vector<uint8_t> bytes;
};

// Throws for trouble with the pipe, the bus or the transfer, but returns a refused call as a Shot,
// because the callers treat a denial differently from other errors.
Shot capture(const std::string& id, const std::string& failure) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) fail(failure + "no pipe for the picture");
  Fd reading(ends[0]), writing(ends[1]);
  GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
  // The message refers to the descriptor by this index in the list, not by its number.
  gint index = g_unix_fd_list_append(fds.get(), writing.get(), nullptr);
  writing.reset();  // the list holds its own copy; KWin's end closes when it has written
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr busError(raw);
  if (!bus) fail(failure + "the session bus does not answer");
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "include-decoration", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
  raw = nullptr;
  Shot shot;
  shot.results.reset(g_dbus_connection_call_with_unix_fd_list_sync(
      bus.get(), "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWindow",
      g_variant_new("(sa{sv}h)", id.c_str(), &options, index), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
      CALL_MS, fds.get(), nullptr, nullptr, &raw));
  // The list's copy is a write end too: while it stayed open here, the read below would never see
  // the end of the picture.
  fds.reset();
  ErrorPtr error(raw);
  if (!shot.results) {
    GCharPtr remote(error ? g_dbus_error_get_remote_error(error.get()) : nullptr);
    shot.denied = remote && std::strstr(remote.get(), "NoAuthorized");
    shot.refusal = error ? error->message : "no reply";
    return shot;
  }
  // KWin writes the picture after its answer; a KWin that stops then would leave the read waiting,
  // so the pipe is read with the call's deadline and the picture's largest size.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(CALL_MS);
  uint8_t chunk[1 << 16];
  for (;;) {
    // Rounded up, so that 0.4 ms left waits 1 ms; rounding down would give 0 and end the wait
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd watched{reading.get(), POLLIN, 0};
    int ready = left.count() > 0 ? ::poll(&watched, 1, static_cast<int>(left.count())) : 0;
    // Starting over recomputes the time left, so signals do not stretch the deadline.
    if (ready < 0 && errno == EINTR) continue;
    // Covers both a poll that ran out and a deadline already past before polling.
    if (ready == 0) fail(failure + "KWin does not answer (its window picture did not come)");
    ssize_t got = ::read(reading.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // The end of the pipe is the normal way out. A read error ends the loop too, and the size
    // check in window() then judges what arrived.
    if (got <= 0) break;
    // Tested before the bytes are added, so the buffer never holds more than the limit of 512 MiB.
    if (shot.bytes.size() + size_t(got) > LARGEST_PICTURE) fail(failure + "KWin's window picture is too large");
    shot.bytes.insert(shot.bytes.end(), chunk, chunk + got);
  }
  return shot;
}
}  // namespace

// The exchange lets only the first caller through, even with several threads; later calls answer
// false and leave `why` untouched.
bool KwinShots::trust(const std::function<bool()>& again, std::string& why) {
  if (trusted_.exchange(true)) return false;
  if (!trustWithKwin(why)) return false;
  return afterTrust(again);
}

// Asks for a capture only to see whether it is denied: any other refusal, such as one about the
// window, still counts as allowed. A Failure counts as not allowed, and then trust is tried.
bool KwinShots::allowed() {
  const std::string none = "{00000000-0000-0000-0000-000000000000}";
  auto answered = [&] {
    try {
      return !capture(none, "").denied;
    } catch (const Failure&) {
      return false;
    }
  };
  std::string why;
  return answered() || trust(answered, why);
}

Picture KwinShots::window(const std::string& id, const std::string& failure) {
  Shot shot = capture(id, failure);
  if (!shot.results && shot.denied) {
    std::string why;
    bool let = trust(
        [&] {
          // Replaces the denied shot, so the code below works on the newest answer.
          shot = capture(id, failure);
          return !shot.denied;
        },
        why);
    // When trust was already tried, `why` is empty and the advice to log in again follows below.
    if (!let && !why.empty()) fail(failure + "KWin keeps window pictures from the helper, and " + why);
  }
  if (!shot.results) {
    if (shot.denied)
      fail(failure +
           "KWin keeps window pictures from the helper; its desktop file (quorvane-control-kwin.desktop in "
           "the applications folder) lists them, so log in again or restart KWin to let KWin read it");
    fail(failure + "KWin could not picture the window (" + shot.refusal + ")");
  }
  // The reply is a tuple around one dictionary, so the dictionary is taken out before its keys are
  // looked up.
  VariantPtr results(g_variant_get_child_value(shot.results.get(), 0));
  uint32_t width = number(results.get(), "width"), height = number(results.get(), "height");
  uint32_t stride = number(results.get(), "stride"), format = number(results.get(), "format");
  if (format != QIMAGE_RGB32 && format != QIMAGE_ARGB32 && format != QIMAGE_ARGB32_PREMULTIPLIED)
    fail(failure + "KWin's picture is in a format the helper does not read");
  // The order matters: zero is ruled out before height - 1 could wrap, and the side limit before
  // width * 4 could overflow. The last row may come without its padding: 100 by 50 pixels with a
  // stride of 448 need 448 * 49 + 400 = 22352 bytes.
  if (!width || !height || width > LARGEST_SIDE || height > LARGEST_SIDE || stride < width * 4 ||
      shot.bytes.size() < size_t(stride) * (height - 1) + size_t(width) * 4)
    fail(failure + "KWin's picture came incomplete");
  Picture picture = blankPicture(int32_t(width), int32_t(height));
  picture.layout = PixelLayout::Bgrx;
  // Row by row, because KWin's rows are stride bytes apart while the picture's are packed at four
  // bytes a pixel.
  for (uint32_t row = 0; row < height; ++row)
    std::memcpy(picture.rgba.data() + size_t(row) * width * 4, shot.bytes.data() + size_t(row) * stride,
                size_t(width) * 4);
  return picture;
}

}  // namespace qc
