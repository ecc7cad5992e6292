#pragma once
// The simulated desktop's file and the world read from it. The file is read again before a
// request whenever its modification time or size changed; a file that cannot be read or parsed
// leaves the previous world in place and says so on standard error.

#include <ctime>
#include <mutex>
#include <string>

#include "platform/sim/sim_world.h"

namespace qc {

class SimDesktop {
 public:
  explicit SimDesktop(std::string path);
  void refresh();
  // Runs `use` with the world under the desktop's lock.
  template <class Use>
  auto with(Use&& use) {
    std::lock_guard lock(mutex_);
    return use(world_);
  }
  const std::string& path() const { return path_; }

 private:
  void load();
  std::string path_;
  std::mutex mutex_;
  SimWorld world_;
  timespec modified_{};
  long long size_ = -1;
  unsigned long inode_ = 0;  // a file replaced by renaming is seen even within one clock tick
};

}  // namespace qc
