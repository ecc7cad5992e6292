#pragma once
// XCB values owned the C++ way: replies and events are malloc'ed by libxcb and released with free;
// a pixmap id given to the server is released with xcb_free_pixmap.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace qc {

struct XcbFree {
  void operator()(void* reply) const { std::free(reply); }
};
// A reply, event or error from libxcb, or nothing.
template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// A pixmap named on the server, freed there when this goes away. An id the server never took
// (the request that names it failed) is `forget`ten instead.
class XcbPixmap {
 public:
  XcbPixmap() = default;
  XcbPixmap(xcb_connection_t* connection, xcb_pixmap_t id) : connection_(connection), id_(id) {}
  ~XcbPixmap() {
    if (id_) xcb_free_pixmap(connection_, id_);
  }
  XcbPixmap(XcbPixmap&& other) noexcept : connection_(other.connection_), id_(other.id_) { other.id_ = 0; }
  XcbPixmap& operator=(XcbPixmap&& other) noexcept {
    if (this != &other) {
      if (id_) xcb_free_pixmap(connection_, id_);
      connection_ = other.connection_;
      id_ = other.id_;
      other.id_ = 0;
    }
    return *this;
  }
  XcbPixmap(const XcbPixmap&) = delete;
  XcbPixmap& operator=(const XcbPixmap&) = delete;

  xcb_pixmap_t id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  void forget() { id_ = 0; }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_pixmap_t id_ = 0;
};

}  // namespace qc
