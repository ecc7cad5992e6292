// Recording names, the names `frames` accepts, and the parameters the recording commands clamp.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "recording/frames.h"
#include "recording/record.h"
#include "base/json_value.h"

namespace qc {

namespace {
// 2025-03-14 09:30:15 UTC.
constexpr double PI_DAY = 1741944615.25;

// Runs each test in UTC and then puts the zone back, so expected names do not depend on the
// machine and later tests see the zone they started with.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied into `saved` before setenv runs, since changing the variable can
    // invalidate the pointer getenv returned.
    const char* zone = std::getenv("TZ");
    if (zone) saved = zone;
    had = zone != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had)
      ::setenv("TZ", saved.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  std::string saved;
  // Tells a TZ that was unset from one set to empty text; `saved` is empty in both cases.
  bool had = false;
};
}  // namespace

TEST_F(LocalTime, RecordingNamesAreTheLocalTimeAndTheCleanedId) {
  EXPECT_EQ(recordingName("ab-c.d/e f", PI_DAY), "20250314-093015-ab-c.def");
  EXPECT_EQ(recordingName("", PI_DAY), "20250314-093015-");
  // Letters and numbers of any script stay, with their marks; symbols, emoji and broken UTF-8 go.
  EXPECT_EQ(recordingName("caf\xc3\xa9-e\xcc\x81\xe4\xb8\xad\xc2\xb2_\xf0\x9f\x98\x80!\xff.x", PI_DAY),
            "20250314-093015-caf\xc3\xa9-e\xcc\x81\xe4\xb8\xad\xc2\xb2.x");
  // Forty characters, not forty bytes.
  std::string long_(50, 'a');
  EXPECT_EQ(recordingName(long_, PI_DAY), "20250314-093015-" + std::string(40, 'a'));
  std::string wide;
  for (int i = 0; i < 45; ++i) wide += "e\xcc\x81";  // e and a combining accent: one character
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "e\xcc\x81";
  EXPECT_EQ(recordingName(wide, PI_DAY), "20250314-093015-" + forty);

  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  // New York is on daylight time on this date, four hours behind UTC, so 09:30:15 becomes
  // 05:30:15.
  EXPECT_EQ(recordingName("a", PI_DAY), "20250314-053015-a");
}

TEST(FramesNames, OnlyTheLastComponentWithoutMp4) {
  struct Case {
    std::string given, name;
  } cases[] = {
      {"20250314-093015-a", "20250314-093015-a"},
      {"some/dir/N.mp4", "N"},
      {"N.mp4.mp4", "N"},
      {"a.mp4b", "ab"},
      {"dir/N/", "N"},
      {".mp4", ""},
      {"", ""},
      {"/", "/"},
  };
  // ".mp4" goes wherever it occurs, not only at the end: "a.mp4b" gives "ab".
  for (const auto& c : cases) EXPECT_EQ(cleanRecordingName(c.given), c.name) << c.given;
}

TEST(Clamping, IntegerPartThenLimits) {
  struct Case {
    Json value;
    int32_t expected;
  } cases[] = {{0, 1},      {5000, 600}, {2.9, 2},   {-3, 1},      {1e300, 600},
               {-1e300, 1}, {"30", 60},  {true, 60}, {nullptr, 60}};
  // Numbers lose their fraction and are then limited: 2.9 gives 2, and 1e300, far beyond an
  // int32_t, gives 600. Text, booleans and null give the default of 60.
  for (const auto& c : cases)
    EXPECT_EQ(clampedInteger({{"seconds", c.value}}, "seconds", 60, 1, 600), c.expected) << c.value.dump();
  EXPECT_EQ(clampedInteger(Json::object(), "fps", 10, 1, 30), 10);
  EXPECT_EQ(clampedInteger({{"fps", 60}}, "fps", 10, 1, 30), 30);
}

TEST(Tenths, HalvesAwayFromZero) {
  // 1.25 is exact in binary, so this is a true half: 12.5 tenths become 13.
  EXPECT_EQ(tenths(1.25), 1.3);
  EXPECT_EQ(tenths(3.75), 3.8);
  EXPECT_EQ(tenths(6.25), 6.3);
  EXPECT_EQ(tenths(8.75), 8.8);
  EXPECT_EQ(tenths(10.0), 10.0);
  EXPECT_EQ(tenths(0.04), 0.0);
}

}  // namespace qc
