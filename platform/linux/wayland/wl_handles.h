#pragma once
// Wayland protocol objects owned the C++ way: each is destroyed with its interface's destroy
// request (or wl_proxy_destroy for objects whose interface has none) when it goes away. File
// descriptors are base/fd.h's.

#include <wayland-client.h>

#include <memory>

namespace qc {

template <class T, void (*Destroy)(T*)>
struct WlDestroy {
  void operator()(T* object) const {
    if (object) Destroy(object);
  }
};
template <class T, void (*Destroy)(T*)>
using WlPtr = std::unique_ptr<T, WlDestroy<T, Destroy>>;

}  // namespace qc
