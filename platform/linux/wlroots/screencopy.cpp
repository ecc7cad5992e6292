/*
 * Copies a rectangle of the screen into a Picture through the compositor. The constructor binds
 * the copy manager; copy() then chooses an output, asks for a frame of the clipped area, waits
 * until the compositor has described the pixels it will write, supplies a matching shared buffer,
 * and reads it once the frame is ready. The listeners only note events in a Frame on copy()'s
 * stack, which copy() checks between round trips.
 */
#include "platform/linux/wlroots/screencopy.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "base/failure.h"

namespace qc {

namespace {
// What the compositor said of one copy.
struct Frame {
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool offered = false;    // an shm buffer was described
  bool described = false;  // all buffer kinds were described (at once before version 3)
  bool yInvert = false;
  bool ready = false, failed = false;
};

void onBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
              uint32_t stride) {
  auto* f = static_cast<Frame*>(data);
  f->format = format;
  f->width = width;
  f->height = height;
  f->stride = stride;
  f->offered = true;
}
void onFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  static_cast<Frame*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void onReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
  static_cast<Frame*>(data)->ready = true;
}
void onFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; }
void onDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void onBufferDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->described = true; }
const zwlr_screencopy_frame_v1_listener FRAME_LISTENER = {onBuffer, onFlags,  onReady,     onFailed,
                                                          onDamage, onDmabuf, onBufferDone};
}  // namespace

Screencopy::Screencopy(const char* failure) : failure_(failure), client_(failure) {
  if (!client_.offers(zwlr_screencopy_manager_v1_interface.name))
    fail(std::string(failure_) + "the compositor offers no screen copy (a wlroots session offers it)");
  manager_.reset(static_cast<zwlr_screencopy_manager_v1*>(client_.bind(&zwlr_screencopy_manager_v1_interface, 3)));
  version_ = zwlr_screencopy_manager_v1_get_version(manager_.get());
}

// Members go in reverse order, so the buffer and the manager are destroyed while client_ still
// holds the connection.
Screencopy::~Screencopy() = default;

Picture Screencopy::copy(const Rect& area) {
  // The area's centre decides the output. A centre outside all of them yields the first, and the
  // clipping below may then leave nothing.
  const WlOutput* output = client_.outputAt(area.x + area.width / 2, area.y + area.height / 2);
  if (!output) fail(std::string(failure_) + "the compositor shows no output");
  // The area in the output's own points, clipped to it.
  double outW = double(output->width) / output->scale, outH = double(output->height) / output->scale;
  // With an output at x = 1920 and an area from 1900, 100 wide, left is −20 clamped to 0 and right
  // is 80, so 80 points are asked for.
  double left = std::clamp(area.x - output->x, 0.0, outW), top = std::clamp(area.y - output->y, 0.0, outH);
  double right = std::clamp(area.x + area.width - output->x, 0.0, outW);
  double bottom = std::clamp(area.y + area.height - output->y, 0.0, outH);
  // Edges are rounded, not sizes: 10.4 to 30.8 becomes 10 to 31, a width of 21.
  int32_t x = int32_t(std::lround(left)), y = int32_t(std::lround(top));
  int32_t w = int32_t(std::lround(right)) - x, h = int32_t(std::lround(bottom)) - y;
  if (w <= 0 || h <= 0) fail(std::string(failure_) + "the window is not on the screen");

  Frame frame;
  // Declared after `frame`, so on every way out the proxy is destroyed before the Frame its
  // listener writes to.
  WlPtr<zwlr_screencopy_frame_v1, zwlr_screencopy_frame_v1_destroy> request(
      zwlr_screencopy_manager_v1_capture_output_region(manager_.get(), 0, output->output, x, y, w, h));
  zwlr_screencopy_frame_v1_add_listener(request.get(), &FRAME_LISTENER, &frame);
  // Each round trip has its deadline; so has the copy, which a compositor could answer with
  // round trips for ever.
  const auto until = std::chrono::steady_clock::now() + WlClient::DEADLINE;
  auto roundtrip = [&] {
    if (std::chrono::steady_clock::now() >= until)
      fail(std::string(failure_) + "the Wayland compositor does not answer");
    client_.roundtrip();
  };
  while (!frame.described && !frame.failed) {
    roundtrip();
    // Versions before 3 send no buffer_done, so the shm description alone ends the loop.
    if (version_ < 3 && frame.offered) frame.described = true;
  }
  if (frame.failed || !frame.offered) fail(std::string(failure_) + "the compositor could not copy the screen");
  // 32-bit XRGB or ARGB: blue, green, red, then a byte, in memory.
  if (frame.format != WL_SHM_FORMAT_XRGB8888 && frame.format != WL_SHM_FORMAT_ARGB8888)
    fail(std::string(failure_) + "the compositor's pixel format is not one the helper reads");
  int32_t width = int32_t(frame.width), height = int32_t(frame.height), stride = int32_t(frame.stride);
  if (!buffer_ || !buffer_->fits(frame.format, width, height, stride))
    buffer_ = std::make_unique<ShmBuffer>(client_.shm(), frame.format, width, height, stride, failure_);
  // A round trip can finish before the copy does, so `ready` is awaited over as many as the
  // deadline allows.
  zwlr_screencopy_frame_v1_copy(request.get(), buffer_->buffer());
  while (!frame.ready && !frame.failed) roundtrip();
  if (frame.failed) fail(std::string(failure_) + "the compositor could not copy the screen");

  Picture out = blankPicture(width, height);
  out.layout = PixelLayout::Bgrx;
  const uint8_t* pixels = buffer_->pixels();
  for (int32_t row = 0; row < height; ++row) {
    // An inverted frame holds its bottom row first: of 1080 rows, row 0 is read from 1079.
    int32_t from = frame.yInvert ? height - 1 - row : row;
    // Rows go one by one because the stride may include padding, which the picture leaves out: at
    // width 100 and stride 512, 112 bytes a row are skipped.
    std::memcpy(out.rgba.data() + size_t(row) * size_t(width) * 4, pixels + size_t(from) * size_t(stride),
                size_t(width) * 4);
  }
  return out;
}

}  // namespace qc
