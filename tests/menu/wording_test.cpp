// How the status menu words byte counts and ages.

#include <gtest/gtest.h>

#include "menu/wording.h"

namespace qc {

// Pins the menu's two wording functions with tables of inputs and exact texts: size() for byte
// counts and ago() for the time between a moment and now. Both are called directly, with no
// application or desktop.
TEST(Wording, SizesAreShownAsFileSizes) {
  struct Case {
    int64_t bytes;
    const char* shown;
  };
  // Units step by 1000. KB are whole, MB have at most one decimal and larger units two, without
  // trailing zeros. Rounding can carry into the next unit: 999999 bytes would be 1000 KB and so
  // read 1 MB.
  for (const Case& each : {Case{0, "Zero KB"},
                           Case{1, "1 byte"},
                           Case{2, "2 bytes"},
                           Case{999, "999 bytes"},
                           Case{1000, "1 KB"},
                           Case{1499, "1 KB"},
                           Case{1500, "2 KB"},
                           Case{999499, "999 KB"},
                           Case{999999, "1 MB"},
                           Case{1000000, "1 MB"},
                           Case{1260000, "1.3 MB"},
                           Case{1040000, "1 MB"},
                           Case{20500000, "20.5 MB"},
                           Case{999960000, "1 GB"},
                           Case{1000000000, "1 GB"},
                           Case{1500000000, "1.5 GB"},
                           Case{2147483648, "2.15 GB"},
                           Case{1234567890123, "1.23 TB"},
                           Case{5000000000000000, "5 PB"},
                           Case{INT64_MAX, "9.22 EB"},
                           Case{-1500, "-2 KB"}})
    EXPECT_EQ(size(each.bytes), each.shown) << each.bytes;
}

// Ages are cut, not rounded: 119.9 seconds is 1 minute. A moment still ahead reads "just now",
// hours never become days, and a huge age stops at INT64_MAX seconds, which divided by 3600 gives
// the last figure.
TEST(Wording, AgesInWholeMinutesThenWholeHours) {
  struct Case {
    double seconds;
    const char* shown;
  };
  const double now = 1000000;
  for (const Case& each : {Case{0, "just now"}, Case{-30, "just now"}, Case{59.9, "just now"}, Case{60, "1 min ago"},
                           Case{119.9, "1 min ago"}, Case{3599, "59 min ago"}, Case{3600, "1 h ago"},
                           Case{50 * 3600, "50 h ago"}, Case{1e300, "2562047788015215 h ago"}})
    EXPECT_EQ(ago(now - each.seconds, now), each.shown) << each.seconds;
}

}  // namespace qc
