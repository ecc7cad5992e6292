/*
 * Keeps one window cast running between uses and copies each usable frame into a buffer that use()
 * hands to its callback. use() has start() replace a cast that cannot serve, and start() also sets
 * the idle thread going, which later drops the cast. Where both locks are held, lock_ is taken
 * first; take() needs frameLock_ alone, so frames arrive while start() waits under lock_.
 */
#include "platform/linux/mutter/kept_cast.h"

#include <cstring>

namespace qc {

KeptCast::~KeptCast() {
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined with lock_ released, since the idle thread needs it to see stopping_ and leave.
  if (idler_.joinable()) idler_.join();
  std::lock_guard hold(lock_);
  drop();
}

bool KeptCast::keeping() {
  std::lock_guard hold(lock_);
  return cast_ != nullptr;
}

void KeptCast::take(const VideoFrame& frame) {
  if (frame.cropX < 0 || frame.cropY < 0 || frame.cropWidth < 1 || frame.cropHeight < 1 ||
      frame.cropX + frame.cropWidth > frame.width || frame.cropY + frame.cropHeight > frame.height)
    return;
  std::lock_guard hold(frameLock_);
  // Rows are packed at 4 bytes a pixel: a crop 100 wide is kept in rows of 400 bytes, whatever the
  // source's stride.
  const size_t row = size_t(frame.cropWidth) * 4;
  pixels_.resize(row * size_t(frame.cropHeight));
  const uint8_t* from = frame.pixels + size_t(frame.cropY) * size_t(frame.stride) + size_t(frame.cropX) * 4;
  for (int32_t line = 0; line < frame.cropHeight; ++line)
    std::memcpy(pixels_.data() + row * size_t(line), from + size_t(line) * size_t(frame.stride), row);
  held_ = VideoFrame{pixels_.data(),  frame.cropWidth, frame.cropHeight, int32_t(row), frame.format, 0, 0,
                     frame.cropWidth, frame.cropHeight};
}

// Under lock_.
void KeptCast::drop() {
  // The stream's thread ends before the frame it fed is forgotten.
  cast_.reset();
  std::lock_guard hold(frameLock_);
  held_ = VideoFrame{};
  pixels_.clear();
}

// Under lock_.
void KeptCast::start(int32_t pid, bool focused) {
  drop();
  pid_ = pid;
  focused_ = focused;
  cast_ = std::make_unique<WindowCast>([this](const VideoFrame& frame) { take(frame); });
  try {
    cast_->awaitFirst();
  } catch (...) {
    // A failed start leaves no cast behind, so the next use() starts afresh.
    drop();
    throw;
  }
  if (!idler_.joinable()) idler_ = std::thread([this] { letGoWhenIdle(); });
}

bool KeptCast::use(int32_t pid, bool focused, int32_t width, int32_t height,
                   const std::function<void(const VideoFrame&, ProperPlace)>& with) {
  std::lock_guard hold(lock_);
  lastUse_ = std::chrono::steady_clock::now();
  bool fresh = false;
  if (!cast_ || cast_->ended() || pid_ != pid || (focused && !focused_)) {
    start(pid, focused);
    fresh = true;
  }
  auto shown = [&]() -> bool {
    std::lock_guard frame(frameLock_);
    auto place = properPlaceIn(held_, width, height);
    if (place) with(held_, *place);
    return place.has_value();
  };
  bool used = shown();
  // The kept cast shows another window: the one that has the focus now may be the one.
  if (!used && !fresh) {
    start(pid, focused);
    used = shown();
  }
  // Stamped again because a start may have taken long: idle time counts from the end of the use.
  lastUse_ = std::chrono::steady_clock::now();
  wake_.notify_all();
  return used;
}

void KeptCast::letGoWhenIdle() {
  std::unique_lock hold(lock_);
  while (!stopping_) {
    if (!cast_) {
      wake_.wait(hold, [this] { return stopping_ || cast_ != nullptr; });
      continue;
    }
    const auto due = lastUse_ + idle_;
    if (wake_.wait_until(hold, due, [this] { return stopping_; })) break;
    // lastUse_ may have moved during the wait: with 10 s idle and uses at 0 and 6 s, the thread
    // wakes at 10, keeps the cast and waits until 16.
    if (cast_ && std::chrono::steady_clock::now() >= lastUse_ + idle_) drop();
  }
}

}  // namespace qc
