#pragma once
// Dates are seconds since 1970-01-01 00:00 UTC as a double: cheap to copy, to compare and to keep
// in an atomic that the main thread reads without a lock.

#include <chrono>

namespace qc {

// The distant past, used where a date has not been set yet (year 1 of the common era).
inline constexpr double DISTANT_PAST = -62135596800.0;

inline double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace qc
