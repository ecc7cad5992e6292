/*
 * Makes window pictures and streams without a screen, by painting coloured boxes from the
 * simulated world. Each picture takes two steps: a Sketch copies what is needed under the world's
 * lock, then a Painter scales it into pixels outside it. picture() does this once, while SimStream
 * repeats it on its own thread, paced from a single start time, with silent sound in between. The
 * stream's callbacks run on that thread and stop() joins it, so stop() has to be called from
 * another thread.
 */
#include "platform/sim/sim_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/json_value.h"

namespace qc {

namespace {
using Clock = std::chrono::steady_clock;

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr int32_t SOUND_RATE = 48000;
constexpr int32_t SOUND_CHANNELS = 2;
constexpr int32_t SOUND_CHUNK = 960;  // 20 ms

// Seconds on the steady clock, not the time of day. Frames and sound both use it, so their times
// can be compared.
double clockSeconds(Clock::time_point at) { return std::chrono::duration<double>(at.time_since_epoch()).count(); }

// Needs both position and size, each of the right type; otherwise the element has no frame.
std::optional<Rect> frameOf(const SimElement& element) {
  auto position = element.attributes.find("AXPosition");
  auto size = element.attributes.find("AXSize");
  if (position == element.attributes.end() || size == element.attributes.end()) return std::nullopt;
  auto* p = std::get_if<Point>(&position->second);
  auto* s = std::get_if<Size>(&size->second);
  if (!p || !s) return std::nullopt;
  return Rect{p->x, p->y, s->width, s->height};
}

// Nothing stores the id: it is hashed from the key again on each lookup, so it holds as long as
// the key does, within one run of the program.
uint64_t windowId(const SimElement& window) { return std::hash<std::string>()(window.key); }

// Hidden and gone windows and those of terminated applications are not found. The result points
// into the world, so it may be used only inside the desktop_->with call that supplied it.
const SimElement* findWindow(const SimWorld& world, uint64_t id) {
  for (const SimApp& app : world.running)
    if (!app.terminated)
      for (const SimElement* window : app.windows)
        if (windowId(*window) == id && window->onscreen && !window->gone) return window;
  return nullptr;
}

// What a picture of the window shows, taken from the world under its lock so that the painting,
// which may be large, happens outside it: the window's frame and colour, then every element with a
// colour as a filled box, in tree order.
struct Sketch {
  Rect frame;
  uint32_t color = WHITE;
  std::vector<std::pair<Rect, uint32_t>> boxes;

  // The window's own place comes first, then its capture frame, then a unit box, so there is
  // always a frame to scale by.
  explicit Sketch(const SimElement& window)
      : frame(frameOf(window).value_or(window.captureFrame.value_or(Rect{0, 0, 1, 1}))),
        color(window.color.value_or(WHITE)) {
    for (const SimElement* child : window.children) add(*child);
  }

 private:
  // An element without a colour or frame adds no box, but its children are still visited. Parents
  // come before children, so children are painted over them.
  void add(const SimElement& element) {
    if (element.color)
      if (auto box = frameOf(element)) boxes.emplace_back(*box, *element.color);
    for (const SimElement* child : element.children) add(*child);
  }
};

// Paints a sketch into `width` × `height` pixels.
class Painter {
 public:
  Painter(const Sketch& sketch, int32_t width, int32_t height) {
    picture_ = blankPicture(width, height);
    const Rect& frame = sketch.frame;
    // A frame without width or height gets a scale of 1, which avoids dividing by zero.
    const double scaleX = frame.width > 0 ? width / frame.width : 1;
    const double scaleY = frame.height > 0 ? height / frame.height : 1;
    fill(0, 0, width, height, sketch.color);
    // Edges are rounded, not widths, so boxes that touch in points also touch in pixels. With a
    // frame at x 100 and scale 2, a box from 150 to 180 covers pixels 100 up to 160.
    auto edge = [](double points, double origin, double scale) { return std::lround((points - origin) * scale); };
    for (const auto& [box, color] : sketch.boxes)
      fill(edge(box.x, frame.x, scaleX), edge(box.y, frame.y, scaleY), edge(box.x + box.width, frame.x, scaleX),
           edge(box.y + box.height, frame.y, scaleY), color);
  }
  Picture take() { return std::move(picture_); }

 private:
  void fill(long left, long top, long right, long bottom, uint32_t rgb) {
    // Boxes may reach past the window, so they are cut to the picture. One wholly outside shrinks
    // to nothing and returns before any pixel address is formed.
    left = std::clamp<long>(left, 0, picture_.width);
    right = std::clamp<long>(right, 0, picture_.width);
    top = std::clamp<long>(top, 0, picture_.height);
    bottom = std::clamp<long>(bottom, 0, picture_.height);
    const uint8_t pixel[4] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb), 255};
    if (left >= right || top >= bottom) return;
    const size_t stride = static_cast<size_t>(picture_.width) * 4;
    uint8_t* first = picture_.rgba.data() + static_cast<size_t>(top) * stride + static_cast<size_t>(left) * 4;
    // The first row is painted pixel by pixel and then copied to each row below.
    for (long x = 0; x < right - left; ++x) std::copy(pixel, pixel + 4, first + x * 4);
    for (long y = top + 1; y < bottom; ++y)
      std::copy(first, first + (right - left) * 4, first + static_cast<size_t>(y - top) * stride);
  }

  Picture picture_;
};

// Delivers the window's picture at the asked rate on a thread of its own, and silence beside it
// when asked. The first frame is handed over before the stream counts as started, so a recording
// that starts always has a frame to begin with unless the window is blank.
class SimStream : public FrameStream {
 public:
  SimStream(std::shared_ptr<SimDesktop> desktop, uint64_t window, const StreamOptions& options,
            std::function<void(StreamFrame&&)> onFrame, std::function<void(SoundChunk&&)> onSound)
      : desktop_(std::move(desktop)),
        window_(window),
        options_(options),
        onFrame_(std::move(onFrame)),
        onSound_(std::move(onSound)) {
    std::unique_lock lock(mutex_);
    // Started in the body, when every member run() uses already exists. The constructor then waits
    // for the first frame, so onFrame must not wait for the thread that is building the stream.
    thread_ = std::thread([this] { run(); });
    wake_.wait(lock, [this] { return started_; });
  }
  ~SimStream() override { stop(); }

  void stop() override {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock, so the change cannot fall between the loop's check and its wait, where
      // the wake-up would be lost.
      stopping_ = true;
    }
    wake_.notify_all();
    // A later call, such as the destructor's after an explicit stop, finds nothing to join.
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    const auto base = Clock::now();
    // Keeps a rate of zero or less from breaking the division below; the slowest pace is one frame
    // in 1000 seconds.
    const double fps = std::max(options_.fps, 0.001);
    // Due times are counted from the start, not from the previous frame, so small delays do not
    // add up. At 30 frames a second, frame 45 is due 1.5 seconds in.
    const auto frameAt = [&](int64_t k) {
      return base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(k / fps));
    };
    const auto soundAt = [&](int64_t n) {
      return base + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(double(n) * SOUND_CHUNK / SOUND_RATE));
    };
    int64_t frames = 0, chunks = 0;
    deliverFrame(clockSeconds(base));
    ++frames;
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    wake_.notify_all();

    std::unique_lock lock(mutex_);
    while (!stopping_) {
      auto due = frameAt(frames);
      // On a tie the frame goes first. At 25 frames a second, chunks 0 and 1 (0 and 20 ms) precede
      // frame 1 at 40 ms, and chunk 2, due at the same moment, follows it.
      const bool sound = options_.sound && onSound_ && soundAt(chunks) < due;
      if (sound) due = soundAt(chunks);
      if (wake_.wait_until(lock, due, [this] { return stopping_; })) break;
      // Delivery runs unlocked, so stop() can raise its flag while a callback is still busy.
      lock.unlock();
      if (sound) {
        deliverSound(clockSeconds(due));
        // Chunks advance one at a time, so late sound is caught up in full, unlike late frames.
        ++chunks;
      } else {
        deliverFrame(clockSeconds(due));
        // A consumer slower than the rate misses frames rather than receiving a burst.
        frames = std::max(
            frames + 1,
            static_cast<int64_t>(std::floor(std::chrono::duration<double>(Clock::now() - base).count() * fps)));
      }
      lock.lock();
    }
  }

  void deliverFrame(double time) {
    StreamFrame frame;
    frame.time = time;
    // A window that is missing or marked blank yields a Blank frame without a picture. The stream
    // keeps running, and pictures resume once the window can be found again.
    std::optional<Sketch> sketch = desktop_->with([&](SimWorld& world) -> std::optional<Sketch> {
      const SimElement* window = findWindow(world, window_);
      if (!window || window->blank) return std::nullopt;
      return Sketch(*window);
    });
    frame.status = sketch ? FrameStatus::Complete : FrameStatus::Blank;
    if (sketch) frame.picture = Painter(*sketch, options_.width, options_.height).take();
    onFrame_(std::move(frame));
  }

  void deliverSound(double time) {
    SoundChunk chunk;
    chunk.time = time;
    chunk.rate = SOUND_RATE;
    chunk.channels = SOUND_CHANNELS;
    // 960 samples for each of 2 channels, so 1920 zeros.
    chunk.samples.assign(static_cast<size_t>(SOUND_CHUNK) * SOUND_CHANNELS, 0.0f);
    onSound_(std::move(chunk));
  }

  std::shared_ptr<SimDesktop> desktop_;
  uint64_t window_;
  StreamOptions options_;
  std::function<void(StreamFrame&&)> onFrame_;
  std::function<void(SoundChunk&&)> onSound_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool started_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
}  // namespace

bool SimCapture::allowed() {
  return desktop_->with([](SimWorld& world) { return world.capture; });
}

// Asks nobody: the answer is simply the world's current setting.
bool SimCapture::request() { return allowed(); }

std::vector<ShareableWindow> SimCapture::windows() {
  return desktop_->with([](SimWorld& world) {
    std::vector<ShareableWindow> shareable;
    for (const SimApp& app : world.running) {
      if (app.terminated) continue;
      for (SimElement* window : app.windows) {
        if (!window->onscreen || window->gone) continue;
        // A capture frame, when set, goes before the element's own place; a window with neither is
        // left out of the list.
        auto frame = window->captureFrame ? window->captureFrame : frameOf(*window);
        if (!frame) continue;
        shareable.push_back({app.pid, 0, *frame, windowId(*window), {}});
      }
    }
    return shareable;
  });
}

Picture SimCapture::picture(const ShareableWindow& window, int32_t width, int32_t height) {
  double scale = 1;
  Sketch sketch = desktop_->with([&](SimWorld& world) {
    const SimElement* found = findWindow(world, window.id);
    // Unlike a stream, which sends blank frames, a single picture fails when its window is gone.
    if (!found) fail("the window could not be captured: it is no longer on the screen");
    scale = world.scale;
    return Sketch(*found);
  });
  // The desktop answers "scale" pixels per point, as a high-resolution screen does.
  auto pixels = [&](int32_t points) { return std::max<int32_t>(1, static_cast<int32_t>(std::lround(points * scale))); };
  // A width of 400 points at scale 2 becomes 800 pixels, and neither side falls below one.
  return Painter(sketch, pixels(width), pixels(height)).take();
}

std::unique_ptr<FrameStream> SimCapture::stream(const ShareableWindow& window, const StreamOptions& options,
                                                std::function<void(StreamFrame&&)> onFrame,
                                                std::function<void(SoundChunk&&)> onSound) {
  // Only the size is checked here. A window that has gone still gives a stream, whose frames are
  // blank.
  if (options.width <= 0 || options.height <= 0) fail("the capture stream could not be started: no size");
  return std::make_unique<SimStream>(desktop_, window.id, options, std::move(onFrame), std::move(onSound));
}

}  // namespace qc
