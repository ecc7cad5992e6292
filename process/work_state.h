#pragma once
// State that belongs to `work`: only its jobs read or change it. The state is reached only through
// the owner, which stops the process with a message naming it when called from any other thread,
// in every build: an unguarded race would otherwise go unnoticed until it corrupted something.

#include "process/globals.h"

namespace qc {

template <class T>
class WorkState {
 public:
  // `what` names the state in the message, as "the running recordings".
  explicit WorkState(const char* what) : what_(what) {}
  WorkState(const WorkState&) = delete;
  WorkState& operator=(const WorkState&) = delete;

  T& operator*() {
    requireWork(what_);
    return value_;
  }
  T* operator->() { return &**this; }

 private:
  const char* what_;
  T value_{};
};

}  // namespace qc
