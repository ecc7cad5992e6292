/*
 * Connects to the compositor, collects the globals it announces, and binds the seat, the shared
 * memory and the outputs. Events reach the listeners only while roundtrip() dispatches them, so
 * the constructor makes one round trip to learn the globals and a second to let the bound outputs
 * describe themselves. The listeners write straight into globals_ and outputs_. Proxies that
 * callers get from bind() must be destroyed before the client, which ends the connection they
 * belong to.
 */
#include "platform/linux/wayland/wl_client.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/failure.h"

namespace qc {

namespace {
void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t) {
  auto* output = static_cast<WlOutput*>(data);
  output->x = x;
  output->y = y;
}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  // A compositor may list modes that are not in use; only the current one gives the output's size.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* output = static_cast<WlOutput*>(data);
  output->width = width;
  output->height = height;
}
void outputDone(void*, wl_output*) {}
void outputScale(void* data, wl_output*, int32_t factor) {
  // outputAt divides by the scale, so a factor of zero or less becomes 1.
  static_cast<WlOutput*>(data)->scale = factor > 0 ? factor : 1;
}
// Name and description come with version 4 of wl_output; outputs are bound at 2 at most, so this
// only fills the listener's last two entries.
void outputText(void*, wl_output*, const char*) {}
const wl_output_listener OUTPUT_LISTENER = {outputGeometry, outputMode, outputDone,
                                            outputScale,    outputText, outputText};
}  // namespace

void WlClient::global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
  static_cast<WlClient*>(data)->globals_.push_back({name, interface, version});
}

void WlClient::globalRemove(void* data, wl_registry*, uint32_t name) {
  auto& globals = static_cast<WlClient*>(data)->globals_;
  std::erase_if(globals, [name](const Global& g) { return g.name == name; });
}

WlClient::WlClient(const std::string& failure, std::chrono::milliseconds deadline)
    : failure_(failure), deadline_(deadline) {
  display_ = wl_display_connect(nullptr);
  if (!display_) fail(failure_ + "no Wayland compositor answers at WAYLAND_DISPLAY");
  registry_ = wl_display_get_registry(display_);
  static const wl_registry_listener listener = {&WlClient::global, &WlClient::globalRemove};
  wl_registry_add_listener(registry_, &listener, this);
  try {
    roundtrip();
    seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    // There are no more outputs than globals, so emplace_back never moves the elements.
    outputs_.reserve(globals_.size());  // listeners keep pointers into it
    for (const Global& g : globals_) {
      if (g.interface != wl_output_interface.name) continue;
      WlOutput& output = outputs_.emplace_back();
      output.name = g.name;
      output.output = static_cast<wl_output*>(
          wl_registry_bind(registry_, g.name, &wl_output_interface, std::min<uint32_t>(g.version, 2)));
      wl_output_add_listener(output.output, &OUTPUT_LISTENER, &output);
    }
    roundtrip();
  } catch (...) {
    // The destructor does not run when the constructor throws, so the connection is released here.
    close();
    throw;
  }
}

WlClient::~WlClient() { close(); }

void WlClient::close() {
  if (!display_) return;
  // Proxies go before the connection, since their destroy requests need it; the display_ set to
  // null at the end makes a second call do nothing.
  for (WlOutput& output : outputs_)
    if (output.output) wl_output_destroy(output.output);
  outputs_.clear();
  if (shm_) wl_shm_destroy(shm_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  shm_ = nullptr;
  seat_ = nullptr;
  registry_ = nullptr;
  wl_display_disconnect(display_);
  display_ = nullptr;
}

bool WlClient::offers(const std::string& interface) const {
  for (const Global& g : globals_)
    if (g.interface == interface) return true;
  return false;
}

void* WlClient::bind(const wl_interface* interface, uint32_t version) {
  for (const Global& g : globals_)
    if (g.interface == interface->name)
      return wl_registry_bind(registry_, g.name, interface, std::min(g.version, version));
  return nullptr;
}

const WlOutput* WlClient::outputAt(double x, double y) const {
  for (const WlOutput& o : outputs_) {
    // Mode pixels become points: 3840 × 2160 at scale 2 covers 1920 × 1080. The right and bottom
    // edges are outside, so with the output at 0, x = 1920 belongs to its neighbour.
    double w = double(o.width) / o.scale, h = double(o.height) / o.scale;
    if (x >= o.x && y >= o.y && x < o.x + w && y < o.y + h) return &o;
  }
  return outputs_.empty() ? nullptr : &outputs_.front();
}

void WlClient::roundtrip() {
  // wl_display_roundtrip waits for ever on a compositor that stopped: the same exchange (a sync
  // request, events read until its callback comes) with each wait bounded by the deadline.
  bool done = false;
  wl_callback* sync = wl_display_sync(display_);
  static const wl_callback_listener listener = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(sync, &listener, &done);
  // One end time serves the whole exchange, so events that keep arriving do not extend the wait.
  const auto until = std::chrono::steady_clock::now() + deadline_;
  auto wait = [&](short events) {
    for (;;) {
      // Rounding up keeps a remainder of 0.4 ms from counting as none; a wait longer than the
      // 60000 ms cap takes another turn.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd watched{wl_display_get_fd(display_), events, 0};
      int got = ::poll(&watched, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
      if (got > 0) return true;
      if (got < 0 && errno != EINTR) return true;  // the read that follows reports the error
    }
  };
  bool broken = false, silent = false;
  while (!done && !broken && !silent) {
    // A nonzero answer means events are already queued: they must be dispatched before a read can
    // be prepared, and one of them may set `done`.
    if (wl_display_prepare_read(display_) != 0) {
      broken = wl_display_dispatch_pending(display_) < 0;
      continue;
    }
    // What is queued goes out first; a compositor that reads nothing fills the socket.
    while (wl_display_flush(display_) < 0 && errno == EAGAIN)
      if (!wait(POLLOUT)) break;
    if (!wait(POLLIN)) {
      // A prepared read must be either carried out or cancelled, or another reader would wait for
      // it.
      wl_display_cancel_read(display_);
      silent = true;
      break;
    }
    broken = wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0;
  }
  // The callback goes unanswered when the compositor is silent; a late answer finds no listener.
  wl_callback_destroy(sync);
  if (done) return;
  if (silent) fail(failure_ + "the Wayland compositor does not answer");
  int code = wl_display_get_error(display_);
  uint32_t id = 0;
  const wl_interface* interface = nullptr;
  // `interface` stays null unless a protocol error named one; other failures are reported by their
  // errno.
  uint32_t protocolCode = wl_display_get_protocol_error(display_, &interface, &id);
  if (interface)
    fail(failure_ + "the compositor refused a request (" + interface->name + " error " + std::to_string(protocolCode) +
         ")");
  fail(failure_ + "the compositor's connection ended (" + std::strerror(code ? code : EPIPE) + ")");
}

}  // namespace qc
