#pragma once
// Timing for benchmarks that report a ratio against a floor measured in the same run.

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace qc {

// Runs `body` repeatedly for at least `seconds` and answers the mean seconds per call.
template <class Body>
double secondsPerCall(Body&& body, double seconds = 1.0) {
  using Clock = std::chrono::steady_clock;
  body();  // warm up
  long calls = 0;
  auto start = Clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 16; ++i) body();
    calls += 16;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return elapsed / static_cast<double>(calls);
}

// `measured` and `floor` timed in turn, `rounds` times for `seconds` each, so that both meet the
// same load on a shared machine: the median of each one's mean seconds per call.
template <class Measured, class Floor>
std::pair<double, double> interleaved(Measured&& measured, Floor&& floor, int rounds = 5, double seconds = 0.4) {
  std::vector<double> ours, theirs;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(secondsPerCall(measured, seconds));
    theirs.push_back(secondsPerCall(floor, seconds));
  }
  auto median = [](std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  return {median(ours), median(theirs)};
}

// One line of the ratio table: what was measured, its figure, its floor and how many times slower.
inline void report(const std::string& what, double seconds, const std::string& floor, double floorSeconds) {
  std::printf("%-48s %12.3f us   floor %-36s %12.3f us   ratio %6.2f\n", what.c_str(), seconds * 1e6, floor.c_str(),
              floorSeconds * 1e6, seconds / floorSeconds);
}

}  // namespace qc
