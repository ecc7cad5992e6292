/*
 * Allocates a memory file, maps it here and hands it to the compositor as a wl_buffer, so what the
 * compositor writes appears in pixels().
 */
#include "platform/linux/wayland/shm_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "base/failure.h"
#include "base/fd.h"

namespace qc {

ShmBuffer::ShmBuffer(wl_shm* shm, uint32_t format, int32_t width, int32_t height, int32_t stride, const char* failure)
    : format_(format), width_(width), height_(height), stride_(stride), size_(size_t(stride) * size_t(height)) {
  // The check assumes four bytes a pixel: a width of 100 needs a stride of at least 400.
  if (!shm || width <= 0 || height <= 0 || stride < width * 4) fail(std::string(failure) + "no buffer of that size");
  Fd file(memfd_create("quorvane-picture", MFD_CLOEXEC));
  if (!file || ftruncate(file.get(), static_cast<off_t>(size_)) != 0)
    fail(std::string(failure) + "no memory for the picture");
  memory_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
  if (memory_ == MAP_FAILED) {
    memory_ = nullptr;
    fail(std::string(failure) + "no memory for the picture");
  }
  // The pool and the descriptor serve only during construction: the buffer keeps the compositor's
  // side of the memory, and the mapping outlives the closed file.
  WlPtr<wl_shm_pool, wl_shm_pool_destroy> pool(wl_shm_create_pool(shm, file.get(), static_cast<int32_t>(size_)));
  buffer_.reset(wl_shm_pool_create_buffer(pool.get(), 0, width, height, stride, format));
}

ShmBuffer::~ShmBuffer() {
  buffer_.reset();
  if (memory_) munmap(memory_, size_);
}

}  // namespace qc
