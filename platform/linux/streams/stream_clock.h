#pragma once
// The clock of the Linux capture streams: pictures and sound are timed on it alike, so that the
// recorder can put them side by side. Seconds of the monotonic clock.

#include <chrono>

namespace qc {

inline double streamSeconds(std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now()) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

}  // namespace qc
