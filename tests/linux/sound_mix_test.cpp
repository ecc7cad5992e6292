// Mixing the sound of an application's streams into one.

#include "platform/linux/sound/sound_mix.h"

#include <gtest/gtest.h>

#include <vector>

namespace qc {

namespace {
// Mono at 1000 frames a second keeps the numbers readable: one frame a millisecond.
constexpr int32_t RATE = 1000;

// Frames numbered from `from`, each sample its number in thousandths: every one tells where it went.
std::vector<float> ramp(int from, size_t frames) {
  std::vector<float> samples;
  for (size_t i = 0; i < frames; ++i) samples.push_back(float(from + int(i)) / 1000);
  return samples;
}

// Everything handed out, with the time of each part.
struct Out {
  std::vector<double> times;
  std::vector<float> samples;
};
Out taken(SoundMix& mix, double until) {
  Out out;
  for (SoundChunk& chunk : mix.take(until)) {
    out.times.push_back(chunk.time);
    out.samples.insert(out.samples.end(), chunk.samples.begin(), chunk.samples.end());
  }
  return out;
}
}  // namespace

TEST(SoundMix, OneStreamDeliveredUnevenlyComesOutWhole) {
  SoundMix mix(RATE, 1);
  // 10 frames each, their times off by a few milliseconds either way.
  mix.add(7, ramp(0, 10).data(), 10, 100.000);
  mix.add(7, ramp(10, 10).data(), 10, 100.013);
  mix.add(7, ramp(20, 10).data(), 10, 100.017);
  Out out = taken(mix, 100.025);
  EXPECT_EQ(out.times, std::vector<double>{100.0});
  EXPECT_EQ(out.samples, ramp(0, 25));
  // The rest once its time has passed; nothing twice.
  out = taken(mix, 200);
  EXPECT_EQ(out.times, std::vector<double>{100.025});
  EXPECT_EQ(out.samples, ramp(25, 5));
  EXPECT_TRUE(taken(mix, 300).samples.empty());
}

TEST(SoundMix, StreamsPlayingTogetherAreSummedAndClipped) {
  SoundMix mix(RATE, 1);
  const std::vector<float> quiet(10, 0.25f), loud(10, 0.9f);
  mix.add(1, quiet.data(), 10, 10.000);
  mix.add(2, quiet.data(), 10, 10.005);  // begins half-way through the first
  mix.add(3, loud.data(), 5, 10.010);
  Out out = taken(mix, 11);
  std::vector<float> expected(15, 0.25f);
  for (size_t i = 5; i < 10; ++i) expected[i] = 0.5f;
  for (size_t i = 10; i < 15; ++i) expected[i] = 1.0f;  // 0.25 + 0.9, cut at full scale
  EXPECT_EQ(out.samples, expected);
}

TEST(SoundMix, LateSoundAndLongPausesKeepTheTimeline) {
  SoundMix mix(RATE, 1);
  mix.add(1, ramp(0, 10).data(), 10, 5.000);
  taken(mix, 5.010);
  // A second stream whose first half plays before what was handed out: only its second half counts.
  mix.add(2, std::vector<float>(10, 0.5f).data(), 10, 5.005);
  mix.add(1, ramp(10, 5).data(), 5, 5.010);
  Out out = taken(mix, 5.020);
  std::vector<float> expected = ramp(10, 5);
  for (float& sample : expected) sample += 0.5f;
  EXPECT_EQ(out.samples, expected);

  // After three seconds of nothing the sound goes on with its own time, not three seconds of zeros.
  mix.add(1, ramp(0, 4).data(), 4, 8.100);
  mix.add(1, ramp(4, 4).data(), 4, 8.104);
  out = taken(mix, 9);
  EXPECT_EQ(out.times, std::vector<double>{8.1});
  EXPECT_EQ(out.samples, ramp(0, 8));
}

TEST(SoundMix, AStreamThatStraysFarIsPlacedByItsTime) {
  SoundMix mix(RATE, 2);
  const std::vector<float> stereo{1, -1, 1, -1};
  mix.add(4, stereo.data(), 2, 1.000);
  // 300 ms later than where it ended: a gap, filled with silence up to it.
  mix.add(4, stereo.data(), 2, 1.302);
  Out out = taken(mix, 2);
  ASSERT_EQ(out.samples.size(), 2u * 304);
  EXPECT_EQ(out.samples[0], 1);
  EXPECT_EQ(out.samples[2 * 10], 0);
  EXPECT_EQ(out.samples[2 * 302], 1);
  EXPECT_EQ(out.samples[2 * 302 + 1], -1);
}

}  // namespace qc
