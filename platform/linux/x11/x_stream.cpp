#include "platform/linux/x11/x_stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/linux/streams/stream_clock.h"
#include "base/failure.h"

namespace qc {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

XStream::XStream(xcb_window_t window, const Margins& margins, const StreamOptions& options,
                 std::function<void(StreamFrame&&)> onFrame, std::shared_ptr<KeptPictures> kept)
    : window_(window),
      margins_(margins),
      options_(options),
      onFrame_(std::move(onFrame)),
      kept_(std::move(kept)),
      pictures_(kept_->take()) {
  // The first picture is taken here, so a window that cannot be read fails the start, and a
  // stream that has started always has a frame to begin with.
  StreamFrame first;
  first.time = streamSeconds(Clock::now());
  try {
    first.lent = pictures_->lend(window_, options_.width, options_.height, margins_);
  } catch (const std::exception&) {
    kept_->giveBack(std::move(pictures_));
    throw;
  }
  onFrame_(std::move(first));
  pictured_ = true;
  ticker_ = std::make_unique<FrameTicker>(options_.fps, [this](double time) { deliver(time); });
}

XStream::~XStream() {
  stop();
  kept_->giveBack(std::move(pictures_));
}

void XStream::stop() {
  if (ticker_) ticker_->stop();
}

void XStream::deliver(double time) {
  StreamFrame frame;
  frame.time = time;
  try {
    // A still window is not read again; once a second it is all the same, so that nothing the
    // reports could miss lasts longer than that.
    if (pictured_ && repeats_ + 1 < std::max(options_.fps, 1.0) && pictures_->unchanged(window_)) {
      frame.unchanged = true;
      ++repeats_;
    } else {
      frame.lent = pictures_->lend(window_, options_.width, options_.height, margins_);
      repeats_ = 0;
    }
    frame.status = FrameStatus::Complete;
  } catch (const std::exception&) {
    // Closed, hidden or unmapped for now: nothing to show at this tick.
    frame.status = FrameStatus::Blank;
  }
  pictured_ = frame.status == FrameStatus::Complete;
  onFrame_(std::move(frame));
}

}  // namespace qc
