#pragma once
// One connection to the session's Wayland compositor and the globals it offers this client.
//
// Threading: a connection is used by one thread at a time; its owner serialises the calls. Events
// are read only inside roundtrip(), on the calling thread, so listeners run there.

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/wayland/wl_handles.h"

namespace qc {

struct WlOutput {
  wl_output* output = nullptr;
  uint32_t name = 0;              // the global's name
  int32_t x = 0, y = 0;           // its place in the compositor's space
  int32_t width = 0, height = 0;  // its current mode, in pixels
  int32_t scale = 1;
};

class WlClient {
 public:
  // Connects to WAYLAND_DISPLAY and learns the globals and outputs. Throws Failure(`failure` + why)
  // when no compositor answers. Every round trip gives up after `deadline`.
  explicit WlClient(const std::string& failure, std::chrono::milliseconds deadline = DEADLINE);
  static constexpr std::chrono::milliseconds DEADLINE{5000};
  ~WlClient();
  WlClient(const WlClient&) = delete;
  WlClient& operator=(const WlClient&) = delete;

  wl_display* display() const { return display_; }
  // Whether a global of that interface is offered to this client.
  bool offers(const std::string& interface) const;
  // Binds the first global of `interface` at its version or `version`, whichever is lower; null
  // when none is offered. The caller owns the proxy.
  void* bind(const wl_interface* interface, uint32_t version);
  wl_seat* seat() const { return seat_; }
  wl_shm* shm() const { return shm_; }
  const std::vector<WlOutput>& outputs() const { return outputs_; }
  // The output whose area holds the point, else the first; null when there is none.
  const WlOutput* outputAt(double x, double y) const;
  // Sends what is queued and waits until the compositor has handled it. Throws Failure(`failure_`
  // + why) when the connection broke (the compositor ended, or refused a request) or the compositor
  // did not answer within the deadline.
  void roundtrip();

 private:
  struct Global {
    uint32_t name;
    std::string interface;
    uint32_t version;
  };
  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  static void globalRemove(void* data, wl_registry* registry, uint32_t name);
  void close();

  std::string failure_;
  std::chrono::milliseconds deadline_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  std::vector<Global> globals_;
  wl_seat* seat_ = nullptr;
  wl_shm* shm_ = nullptr;
  std::vector<WlOutput> outputs_;
};

}  // namespace qc
