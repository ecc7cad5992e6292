/*
 * Turns a function that answers pictures into a stream of frames. The constructor delivers the
 * first frame on the caller's thread; later ones come from the ticker's thread, which compares
 * each picture with the last one kept.
 */
#include "platform/linux/streams/polled_stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/linux/streams/stream_clock.h"

namespace qc {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

PolledStream::PolledStream(const StreamOptions& options, std::function<Picture()> take,
                           std::function<void(StreamFrame&&)> onFrame)
    : options_(options), take_(std::move(take)), onFrame_(std::move(onFrame)) {
  StreamFrame first;
  first.time = streamSeconds(Clock::now());
  // A throw here leaves before the ticker exists, so no thread has to be stopped.
  first.picture = take_();
  last_ = first.picture;
  onFrame_(std::move(first));
  ticker_ = std::make_unique<FrameTicker>(options_.fps, [this](double time) { deliver(time); });
}

PolledStream::~PolledStream() { stop(); }

void PolledStream::stop() {
  if (ticker_) ticker_->stop();
}

void PolledStream::deliver(double time) {
  StreamFrame frame;
  frame.time = time;
  try {
    Picture picture = take_();
    if (!last_.rgba.empty() && picture.width == last_.width && picture.height == last_.height &&
        picture.layout == last_.layout && picture.rgba == last_.rgba) {
      frame.unchanged = true;
    } else {
      // Copied before the move below, since the next tick compares against it.
      last_ = picture;
      frame.picture = std::move(picture);
    }
  } catch (const std::exception&) {
    // Closed, hidden or moved off the screen for now: nothing to show at this tick.
    frame.status = FrameStatus::Blank;
    // Emptied so that the first picture after a blank goes out whole, even if it equals the one
    // before.
    last_ = Picture();
  }
  onFrame_(std::move(frame));
}

}  // namespace qc
