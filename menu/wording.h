#pragma once
// How the status menu words sizes and ages.

#include <cstdint>
#include <string>

namespace qc {

// A byte count as file sizes are shown: decimal units (1 KB is 1000 bytes), "Zero KB" for nothing,
// bytes below a kilobyte, whole kilobytes, megabytes to one decimal and larger units to two, with
// trailing zeros dropped.
std::string size(int64_t bytes);

// How long ago `date` was at `now`: "just now" below a minute (and for dates ahead), whole minutes
// below an hour, then whole hours.
std::string ago(double date, double now);

// A phrase as a title: each word starts with a capital ("this computer" gives "This Computer").
std::string titled(const std::string& phrase);

}  // namespace qc
