#include "platform/linux/sound/sound_mix.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qc {

namespace {
// Deliveries come in uneven bursts; a stream whose times stray less than this from where its
// sound ended goes on seamlessly.
constexpr double JITTER_SECONDS = 0.05;
// A pause longer than this is not filled with silence here: what came before is set aside as it is
// and the sound after the pause carries its own time.
constexpr double LONGEST_FILL_SECONDS = 1.0;
}  // namespace

int64_t SoundMix::positionOf(double time) const { return std::llround((time - origin_.value_or(time)) * rate_); }

void SoundMix::add(uint32_t source, const float* samples, size_t frames, double time) {
  if (frames == 0) return;
  if (!origin_) origin_ = time;
  int64_t at = positionOf(time);
  const auto jitter = static_cast<int64_t>(JITTER_SECONDS * rate_);
  if (auto known = sources_.find(source); known != sources_.end() && std::abs(at - known->second) <= jitter)
    at = known->second;
  sources_[source] = at + static_cast<int64_t>(frames);

  if (at < base_) {
    // Sound already handed out cannot change: the late part is left out.
    const auto late = static_cast<size_t>(base_ - at);
    if (late >= frames) return;
    samples += late * channels_;
    frames -= late;
    at = base_;
  }
  const int64_t end = base_ + static_cast<int64_t>(mixed_.size() / channels_);
  if (at - end > static_cast<int64_t>(LONGEST_FILL_SECONDS * rate_)) {
    handOut(mixed_.size() / channels_);
    base_ = at;
  }
  const size_t from = static_cast<size_t>(at - base_) * channels_;
  const size_t to = from + frames * channels_;
  if (mixed_.size() < to) mixed_.resize(to, 0.0f);
  for (size_t i = 0; i < frames * channels_; ++i) mixed_[from + i] += samples[i];
}

void SoundMix::handOut(size_t frames) {
  if (frames == 0) return;
  SoundChunk chunk;
  chunk.time = origin_.value_or(0) + double(base_) / rate_;
  chunk.rate = rate_;
  chunk.channels = channels_;
  const auto count = static_cast<std::ptrdiff_t>(frames * channels_);
  chunk.samples.assign(mixed_.begin(), mixed_.begin() + count);
  // Streams that play loud together are summed past full scale; the peaks are cut, not wrapped.
  for (float& sample : chunk.samples) sample = std::clamp(sample, -1.0f, 1.0f);
  mixed_.erase(mixed_.begin(), mixed_.begin() + count);
  base_ += static_cast<int64_t>(frames);
  ready_.push_back(std::move(chunk));
}

std::vector<SoundChunk> SoundMix::take(double until) {
  if (origin_) {
    const int64_t last = positionOf(until);
    const int64_t pending = static_cast<int64_t>(mixed_.size() / channels_);
    handOut(static_cast<size_t>(std::clamp<int64_t>(last - base_, 0, pending)));
    // Nothing more may play before `until`: sound that comes later for that time is late.
    if (mixed_.empty()) base_ = std::max(base_, last);
  }
  return std::exchange(ready_, {});
}

}  // namespace qc
