#pragma once
// Writes pictures and sound to a new MP4 file: H.264 video at a fixed size and rate, and when asked
// AAC sound, 48 kHz stereo at 128 kbit/s. Calls are synchronous and must not overlap; the Recorder
// makes them from its encoding thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/av.h"
#include "platform/capture.h"

struct VideoFormat {
  int32_t width = 0, height = 0;  // even numbers of pixels
  int32_t rate = 10;              // frames per second
  bool sound = false;
};

class Mp4Writer {
 public:
  // Creates the file, never replacing one that exists, and sets up the encoders. Throws
  // std::runtime_error with the system's description when the file cannot be made.
  Mp4Writer(std::string path, const VideoFormat& format);
  // A file that was begun and holds pictures is finished; one without any is removed.
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Writes the file's header; the description of what went wrong when it cannot.
  std::optional<std::string> begin();
  // A picture shown from `seconds` after the start of the file. Pictures at or before the last
  // one's frame slot are left out.
  void video(const Picture& picture, double seconds);
  // Sound whose first sample plays `seconds` after the start of the file.
  void sound(const SoundChunk& chunk, double seconds);
  // Flushes the encoders and completes the file; the description of the first failure when the
  // file could not be completed.
  std::optional<std::string> finish();
  // Gives the file up and removes it.
  void cancel();

  const std::string& path() const { return path_; }
  int64_t pictures() const { return pictures_; }

 private:
  struct Output;
  void fail(const std::string& what, int code);
  void drain(AVCodecContext* codec, AVStream* stream);
  void encodeSound(AVFrame* frame);
  void pushSilence(int samples);

  std::string path_;
  VideoFormat format_;
  std::unique_ptr<Output> out_;
  CodecContext videoCodec_, soundCodec_;
  AVStream* videoStream_ = nullptr;
  AVStream* soundStream_ = nullptr;
  ScaleContext converter_;
  ResampleContext resampler_;
  int32_t resampleRate_ = 0, resampleChannels_ = 0;
  AudioFifo fifo_;
  FramePtr yuv_, chunk_;
  PacketPtr packet_;
  int64_t lastSlot_ = -1;       // frame slot of the last picture written
  int64_t soundNext_ = -1;      // sample position the fifo's end stands for; -1 before any sound
  int64_t soundWritten_ = 0;    // sample position of the next frame out of the fifo
  int64_t pictures_ = 0;
  bool begun_ = false, finished_ = false;
  std::optional<std::string> error_;
};
