#pragma once
// Mixes the sound of several streams of one application into one stream. Each stream's samples are
// placed by the time they play; a stream keeps running on from where its last samples ended while
// its times agree within a little jitter, so its sound is never torn apart by uneven delivery.
// Interleaved stereo float samples at one rate throughout.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/capture.h"

namespace qc {

class SoundMix {
 public:
  explicit SoundMix(int32_t rate = 48000, int32_t channels = 2) : rate_(rate), channels_(channels) {}

  // `frames` frames of stream `source`, the first playing at `time` (seconds on the stream clock).
  // What plays before sound already handed out is left out.
  void add(uint32_t source, const float* samples, size_t frames, double time);
  // Stream `source` has ended; another with the same number starts afresh.
  void remove(uint32_t source) { sources_.erase(source); }
  // The mixed sound that plays before `until`, each part once, oldest first.
  std::vector<SoundChunk> take(double until);

 private:
  int64_t positionOf(double time) const;
  void handOut(size_t frames);

  int32_t rate_, channels_;
  std::optional<double> origin_;         // the time of position 0
  int64_t base_ = 0;                     // position of the first frame in mixed_
  std::vector<float> mixed_;             // mixed frames not yet handed out
  std::vector<SoundChunk> ready_;        // sound set aside before a long pause, not yet handed out
  std::map<uint32_t, int64_t> sources_;  // where each stream's next frame goes
};

}  // namespace qc
