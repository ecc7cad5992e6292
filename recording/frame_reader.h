#pragma once
// Pictures out of a video file at chosen times. Times asked in increasing order decode forward
// where that is cheaper than seeking, so a handful of pictures costs less than decoding the file.

#include <cstdint>
#include <optional>
#include <string>

#include "media/av.h"
#include "platform/capture.h"

namespace qc {

class FrameReader {
 public:
  // Opens the file; throws a Failure with FFmpeg's description when it cannot be read.
  explicit FrameReader(const std::string& path);

  // The file's duration in seconds; 0 when it is unknown.
  double duration() const { return duration_; }

  // The picture on screen at `seconds`, turned as the track says it is shown, or, when none is yet, the first one at
  // most `after` seconds later; never an earlier one. Nothing when there is none or it cannot be decoded.
  std::optional<Picture> at(double seconds, double after);

 private:
  FramePtr next();
  void seek(int64_t timestamp);
  std::optional<Picture> picture(const AVFrame& frame);
  Picture turned(Picture&& picture) const;
  double seconds(int64_t timestamp) const { return static_cast<double>(timestamp) * av_q2d(stream_->time_base); }

  InputContext input_;
  AVStream* stream_ = nullptr;
  CodecContext decoder_;
  ScaleContext converter_;
  PacketPtr packet_;
  double duration_ = 0;
  int quarterTurns_ = 0;     // clockwise, as the track asks its pictures to be shown
  bool positioned_ = false;  // decoding goes on from the last picture read
  bool draining_ = false;
  FramePtr shown_;  // the last picture read at or before the last time asked
  FramePtr ahead_;  // a picture read beyond it, kept for the next time asked
};

}  // namespace qc
