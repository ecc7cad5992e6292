#pragma once
// Writes pictures and sound to a new MP4 file: H.264 video at a fixed size and rate, and when asked
// AAC sound, 48 kHz stereo at 128 kbit/s. Calls are synchronous and must not overlap; the Recorder
// makes them from its encoding thread once it has begun the file. Pictures come already converted to
// the video's YUV frames (yuv_frames.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/av.h"
#include "platform/capture.h"

namespace qc {

// The longest run of missed frame slots filled with the picture before them.
inline constexpr int FILLED_SECONDS = 10;

struct VideoFormat {
  int32_t width = 0, height = 0;  // even numbers of pixels
  int32_t rate = 10;              // frames per second
  bool sound = false;
};

class Mp4Writer {
 public:
  // Creates the file, never replacing one that exists. Throws a Failure with the system's
  // description when the file cannot be made.
  Mp4Writer(std::string path, const VideoFormat& format);
  // A file that was begun and holds pictures is finished; one without any is removed.
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Sets up the encoders and writes the file's header; the description of what went wrong when it
  // cannot.
  std::optional<std::string> begin();
  // A picture, converted to a frame of the video's size and format, shown from `seconds` after the
  // start of the file; kept for the repeats that follow. Pictures at or before the last one's frame
  // slot are left out. Slots missed since the last picture (the machine did not give the capture or
  // the encoder their time), up to FILLED_SECONDS of them, are filled with it, so the file keeps its
  // rate; not when the window was away in between.
  void video(FramePtr picture, double seconds);
  // The last picture again, shown from `seconds`: nothing is converted.
  void repeat(double seconds);
  // The window was away (closed, hidden): the slots until the next picture are not filled.
  void away() { away_ = true; }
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
  void openEncoders();
  void noteError(const std::string& what, int code);
  void drain(AVCodecContext* codec, AVStream* stream);
  void encodeSound(AVFrame* frame);
  void pushSilence(int samples);
  void send(int64_t slot);
  void fill(int64_t slot);

  std::string path_;
  VideoFormat format_;
  std::unique_ptr<Output> out_;
  CodecContext videoCodec_, soundCodec_;
  AVStream* videoStream_ = nullptr;
  AVStream* soundStream_ = nullptr;
  ResampleContext resampler_;
  int32_t resampleRate_ = 0, resampleChannels_ = 0;
  AudioFifo fifo_;
  FramePtr last_, chunk_;  // last_: the last picture, sent again for every slot it fills
  PacketPtr packet_;
  int64_t lastSlot_ = -1;     // frame slot of the last picture written
  int64_t soundNext_ = -1;    // sample position the fifo's end stands for; -1 before any sound
  int64_t soundWritten_ = 0;  // sample position of the next frame out of the fifo
  int64_t pictures_ = 0;
  bool begun_ = false, finished_ = false;
  bool away_ = false;  // the window was away since the last picture
  std::optional<std::string> error_;
};

}  // namespace qc
