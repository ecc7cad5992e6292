#pragma once
// Pictures in wlroots sessions: the compositor copies an area of an output into a buffer of ours
// (wlr screencopy). What the area shows is taken, so a window covered by another shows the other
// where it is covered: wlroots has no picture of one window.
//
// Threading: one thread at a time; a stream keeps a Screencopy of its own.

#include <cstdint>
#include <memory>
#include <optional>

#include "base/geometry.h"
#include "media/picture.h"
#include "platform/linux/wayland/shm_buffer.h"
#include "platform/linux/wayland/wl_client.h"
#include "screencopy-client-protocol.h"

namespace qc {

class Screencopy {
 public:
  // Throws Failure(`failure` + why) when the compositor offers no screen copy to this client.
  explicit Screencopy(const char* failure);
  ~Screencopy();
  // The area `area` (compositor points) of the output it lies on, clipped to that output, in Bgrx.
  // Throws Failure(failure + why).
  Picture copy(const Rect& area);

 private:
  const char* failure_;
  WlClient client_;
  WlPtr<zwlr_screencopy_manager_v1, zwlr_screencopy_manager_v1_destroy> manager_;
  uint32_t version_ = 1;
  std::unique_ptr<ShmBuffer> buffer_;  // kept while the size holds
};

}  // namespace qc
