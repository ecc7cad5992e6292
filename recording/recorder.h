#pragma once
// One window recorded to one MP4 file while it runs. Frames and sound arrive on the capture
// stream's thread, where each picture is converted to the video's YUV at once (straight from the
// pixels the stream lends), and are handed to an encoding thread of the recorder's own; delivery
// never waits for encoding: what arrives while the encoder is behind is dropped.
// Threads: frame() and sound() on the stream's (deliveries never overlap, which frame() checks);
// the writer only on the encoding thread; everything they share under `mutex_`.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "platform/capture.h"
#include "process/work_state.h"
#include "recording/mp4_writer.h"
#include "recording/yuv_frames.h"

namespace qc {

// The longest recording, in seconds.
inline constexpr int LONGEST = 600;

// What a recording is asked for.
struct RecordingRequest {
  std::string app;   // the recorded application's bundle identifier
  std::string path;  // the file to make; it must not exist yet
  ShareableWindow window;
  int32_t width = 0;  // the picture's size in pixels
  int32_t height = 0;
  int32_t rate = 10;        // pictures per second
  bool audio = false;       // the application's own sound beside the pictures
  int32_t limit = LONGEST;  // the longest it runs, in seconds
};

class Recorder {
 public:
  // Creates the file and begins writing it; the stream is not started yet. Throws "the recording
  // could not be started: …" when writing cannot begin.
  explicit Recorder(RecordingRequest request);
  // A recording that was never stopped (the program is ending) keeps what it has: the file is
  // completed when it holds pictures.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Starts the capture stream; returns once it runs. Throws what the capture system reports.
  void start();
  // Ends the capture, completes the file and answers how long the recording ran, at most `limit`:
  // what comes after its first `limit` seconds is never written, even before the stop.
  double stop();

  // What the stream delivers, on its thread.
  void frame(StreamFrame&& frame);
  void sound(SoundChunk&& chunk);

  const std::string app;
  const std::string path;
  const double started;
  const int32_t limit;

  // Whether the recording takes the app's own sound and none came (only silence, or nothing)
  // since the first picture.
  bool silent();

  struct Counts {
    int64_t delivered = 0;  // complete frames delivered since the first
    int64_t dropped = 0;    // of those, left out because the encoder was behind
    int64_t written = 0;    // pictures in the file
  };
  Counts counts();

 private:
  struct Away {};  // the window was away (Blank frames): the gap before the next picture stays
  struct Video {
    double time = 0;
    FramePtr picture;  // converted; none when it repeats the last one
  };
  using Sample = std::variant<Video, SoundChunk, Away>;
  void encode();
  void endEncoding();

  ShareableWindow window_;
  StreamOptions options_;
  std::unique_ptr<Mp4Writer> writer_;
  std::unique_ptr<FrameStream> stream_;
  YuvFrames converter_;                  // on the stream's thread
  std::atomic<bool> delivering_{false};  // a frame is being delivered: deliveries must not overlap

  std::mutex mutex_;
  std::condition_variable wake_;
  bool begun_ = false;  // the first complete frame has arrived
  bool ended_ = false;  // stop has begun: every later sample is ignored
  bool closing_ = false;
  bool appsSound_ = false;  // the stream's sound is the app's own, not silence in its place
  bool heard_ = false;      // more than silence came since the first picture
  bool awayWaits_ = false;  // an Away is the last thing that waits
  double origin_ = 0;       // stream time of the first complete frame: the file's time zero
  std::deque<Sample> pending_;
  int pendingFrames_ = 0, pendingSound_ = 0;
  Counts counts_;
  std::thread encoder_;
};

// The running recordings by name. They belong to `work` (their owner checks).
extern WorkState<std::map<std::string, std::shared_ptr<Recorder>>> recording;

}  // namespace qc
