#pragma once
// The one-thread rule of an object that must not be shared: the thread that first uses it owns it,
// and a use from any other thread stops the process with a message naming the object, in every
// build. One atomic read per use once owned.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qc {

class ThreadOwner {
 public:
  // `what` names the object in the message, as "a D-Bus peer connection".
  explicit ThreadOwner(const char* what) : what_(what) {}
  ThreadOwner(const ThreadOwner&) = delete;
  ThreadOwner& operator=(const ThreadOwner&) = delete;

  void check() {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner{};
    if (owner_.compare_exchange_strong(owner, self) || owner == self) return;
    std::fprintf(stderr, "%s used by a thread other than the one that first used it\n", what_);
    std::abort();
  }

 private:
  const char* what_;
  std::atomic<std::thread::id> owner_{};
};

}  // namespace qc
