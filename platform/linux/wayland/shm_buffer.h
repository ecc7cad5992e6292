#pragma once
// A buffer of pixels shared with the compositor (wl_shm over a memory file), for it to copy
// pictures into.

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/wayland/wl_handles.h"

namespace qc {

class ShmBuffer {
 public:
  // Throws Failure(`failure` + why) when the memory cannot be had.
  ShmBuffer(wl_shm* shm, uint32_t format, int32_t width, int32_t height, int32_t stride, const char* failure);
  ~ShmBuffer();
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  wl_buffer* buffer() const { return buffer_.get(); }
  const uint8_t* pixels() const { return static_cast<const uint8_t*>(memory_); }
  bool fits(uint32_t format, int32_t width, int32_t height, int32_t stride) const {
    return format == format_ && width == width_ && height == height_ && stride == stride_;
  }

 private:
  uint32_t format_;
  int32_t width_, height_, stride_;
  size_t size_;
  void* memory_ = nullptr;
  WlPtr<wl_buffer, wl_buffer_destroy> buffer_;
};

}  // namespace qc
