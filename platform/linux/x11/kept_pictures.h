#pragma once
// One connection for pictures kept between uses: screenshots and recordings take it while they
// run and give it back, so that the next one finds the windows already redirected and the shared
// memory already mapped and written by the server (fresh memory is most of what a first picture
// costs on some machines). While it is taken, another user opens a connection of its own; only
// one is kept, so an idle helper holds one connection and one picture's memory.
// Threads: any; an XPictures taken is its taker's alone until given back.

#include <memory>
#include <mutex>

#include "platform/linux/x11/x_pictures.h"

namespace qc {

class KeptPictures {
 public:
  // The kept connection, or a new one; throws when no display answers.
  std::unique_ptr<XPictures> take() {
    {
      std::lock_guard lock(lock_);
      if (kept_) return std::move(kept_);
    }
    return std::make_unique<XPictures>();
  }
  // Kept for the next taker, unless one is kept already or its display has gone away.
  void giveBack(std::unique_ptr<XPictures> pictures) {
    if (!pictures || pictures->broken()) return;
    std::lock_guard lock(lock_);
    if (!kept_) kept_ = std::move(pictures);
  }

 private:
  std::mutex lock_;
  std::unique_ptr<XPictures> kept_;
};

}  // namespace qc
