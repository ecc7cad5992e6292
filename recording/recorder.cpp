#include "recording/recorder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/clock.h"
#include "platform/platform.h"
#include "base/failure.h"

namespace qc {

WorkState<std::map<std::string, std::shared_ptr<Recorder>>> recording("the running recordings");

namespace {
// How much may wait for the encoder. Pictures are large (3 MB at 1080p), so only a few: enough to
// ride out the odd slow picture, not so many that a slow machine hoards memory. Sound is small.
constexpr int WAITING_FRAMES = 8;
constexpr int WAITING_SOUND = 64;
}  // namespace

Recorder::Recorder(RecordingRequest request)
    : app(std::move(request.app)),
      path(std::move(request.path)),
      started(now()),
      limit(request.limit),
      window_(request.window),
      converter_(request.width, request.height) {
  options_.width = request.width;
  options_.height = request.height;
  options_.fps = request.rate;
  options_.sound = request.audio;
  writer_ = std::make_unique<Mp4Writer>(path, VideoFormat{request.width, request.height, request.rate, request.audio});
  // Before the first picture, which is the file's time zero: set up while pictures already came,
  // the encoders' time would be added to the file's length.
  if (auto error = writer_->begin()) {
    writer_.reset();
    fail("the recording could not be started: " +
         (error->empty() ? std::string("the file could not be written") : *error));
  }
  encoder_ = std::thread([this] { encode(); });
}

Recorder::~Recorder() {
  if (stream_) stream_->stop();
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  endEncoding();
  // The writer completes a file that holds pictures and removes one that does not.
}

void Recorder::start() {
  auto onFrame = [this](StreamFrame&& delivered) { frame(std::move(delivered)); };
  std::function<void(SoundChunk &&)> onSound;
  if (options_.sound) onSound = [this](SoundChunk&& chunk) { sound(std::move(chunk)); };
  stream_ = capture().stream(window_, options_, onFrame, onSound);
  std::lock_guard lock(mutex_);
  appsSound_ = options_.sound && stream_->carriesTheAppsSound();
}

void Recorder::frame(StreamFrame&& delivered) {
  if (delivering_.exchange(true)) {
    std::fprintf(stderr, "a recording's frames were delivered at once from two threads\n");
    std::abort();
  }
  struct Done {
    std::atomic<bool>& delivering;
    ~Done() { delivering = false; }
  } done{delivering_};
  // Converted here, while the stream's pixels are lent, so that nothing but the video's own frame
  // waits for the encoder.
  Video video{delivered.time, nullptr};
  if (delivered.status == FrameStatus::Complete && !delivered.unchanged) {
    video.picture = delivered.lent ? converter_.convert(delivered.lent) : converter_.convert(delivered.picture);
    // A picture that cannot be converted (memory ran out) is left out like one dropped.
    if (!video.picture) return;
  }
  {
    std::lock_guard lock(mutex_);
    // The file holds at most its limit, however late the stop that the limit asks for comes.
    if (ended_ || (begun_ && delivered.time - origin_ >= limit)) return;
    if (delivered.status != FrameStatus::Complete) {
      if (!begun_ || awayWaits_) return;
      pending_.emplace_back(Away{});
      awayWaits_ = true;
      wake_.notify_one();
      return;
    }
    if (!begun_) {
      // The file's time starts with its first picture.
      begun_ = true;
      origin_ = delivered.time;
    }
    ++counts_.delivered;
    if (pendingFrames_ >= WAITING_FRAMES) {
      ++counts_.dropped;
      // The newest picture takes the place of the newest waiting frame, so that the frames that
      // repeat it show what they should. A repeat adds nothing to what waits.
      if (!video.picture) return;
      for (auto waiting = pending_.rbegin(); waiting != pending_.rend(); ++waiting)
        if (auto* frame = std::get_if<Video>(&*waiting)) {
          // The one it replaces goes back to the converter's pool outside the lock.
          std::swap(*frame, video);
          break;
        }
      return;
    }
    pending_.emplace_back(std::move(video));
    ++pendingFrames_;
    awayWaits_ = false;
  }
  wake_.notify_one();
}

void Recorder::sound(SoundChunk&& chunk) {
  {
    std::lock_guard lock(mutex_);
    // Sound before the first picture is dropped: the sound track starts with the video.
    if (ended_ || !begun_ || chunk.time - origin_ >= limit) return;
    if (!heard_) heard_ = std::any_of(chunk.samples.begin(), chunk.samples.end(), [](float s) { return s != 0.0f; });
    if (pendingSound_ >= WAITING_SOUND) return;
    pending_.emplace_back(std::move(chunk));
    ++pendingSound_;
  }
  wake_.notify_one();
}

void Recorder::encode() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return !pending_.empty() || closing_; });
    // Once closing, what was accepted is still written, as a writer marked finished does.
    if (pending_.empty()) return;
    Sample sample = std::move(pending_.front());
    pending_.pop_front();
    if (std::holds_alternative<Video>(sample)) --pendingFrames_;
    if (std::holds_alternative<SoundChunk>(sample)) --pendingSound_;
    if (std::holds_alternative<Away>(sample)) awayWaits_ = false;
    const double origin = origin_;
    lock.unlock();
    if (auto* video = std::get_if<Video>(&sample))
      video->picture ? writer_->video(std::move(video->picture), video->time - origin)
                     : writer_->repeat(video->time - origin);
    else if (auto* chunk = std::get_if<SoundChunk>(&sample))
      writer_->sound(*chunk, chunk->time - origin);
    else
      writer_->away();
    const int64_t written = writer_->pictures();
    lock.lock();
    counts_.written = written;
  }
}

void Recorder::endEncoding() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  if (encoder_.joinable()) encoder_.join();
}

double Recorder::stop() {
  if (stream_) {
    try {
      stream_->stop();
    } catch (...) {
      // A stream that does not stop cleanly has stopped delivering all the same.
    }
    stream_.reset();
  }
  bool begun = false;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    begun = begun_;
  }
  endEncoding();
  if (!begun) {
    writer_->cancel();
    fail("nothing was recorded: the window showed no picture while it ran");
  }
  if (auto error = writer_->finish())
    fail("the recording could not be finished: " + (error->empty() ? std::string("unknown") : *error));
  return std::min<double>(limit, now() - started);
}

bool Recorder::silent() {
  std::lock_guard lock(mutex_);
  return appsSound_ && !heard_;
}

Recorder::Counts Recorder::counts() {
  std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace qc
