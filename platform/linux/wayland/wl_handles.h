#pragma once
// Wayland protocol objects owned the C++ way: each is destroyed with its interface's destroy
// request (or wl_proxy_destroy for objects whose interface has none) when it goes away.

#include <wayland-client.h>

#include <memory>

template <class T, void (*Destroy)(T*)>
struct WlDestroy {
  void operator()(T* object) const {
    if (object) Destroy(object);
  }
};
template <class T, void (*Destroy)(T*)>
using WlPtr = std::unique_ptr<T, WlDestroy<T, Destroy>>;

// A file descriptor closed when it goes away.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
