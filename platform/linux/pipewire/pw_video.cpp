/*
 * Receives a screen cast on a PipeWire loop thread and cuts pictures out of its frames. The
 * constructor builds loop, context, core and stream, offers the accepted formats and starts the
 * thread. The server's choice then reaches paramChanged, and only after that can process describe
 * a buffer as a VideoFrame and hand it to onFrame. The caller's thread learns of progress through
 * two flags under a lock, which awaitFirst waits on and ended reads. pictureOf keeps no stream
 * state, but has to run while the frame's pixels are valid.
 */
#include "platform/linux/pipewire/pw_video.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "base/failure.h"

namespace qc {

namespace {
// Each format accepted here takes 4 bytes a pixel, which the stride fallback in process and the
// offsets in pictureOf count on. AV_PIX_FMT_NONE makes process skip the frames.
AVPixelFormat avFormat(uint32_t format) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
      return AV_PIX_FMT_BGR0;
    case SPA_VIDEO_FORMAT_BGRA:
      return AV_PIX_FMT_BGRA;
    case SPA_VIDEO_FORMAT_RGBx:
      return AV_PIX_FMT_RGB0;
    case SPA_VIDEO_FORMAT_RGBA:
      return AV_PIX_FMT_RGBA;
    default:
      return AV_PIX_FMT_NONE;
  }
}

void initOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}
}  // namespace

// Everything of one stream that PipeWire's callbacks reach; lives on the heap at a fixed place.
struct PipeWireVideo::Loop {
  std::function<void(const VideoFrame&)> onFrame;
  pw_thread_loop* thread = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  spa_video_info_raw format{};
  AVPixelFormat pixels = AV_PIX_FMT_NONE;

  // Guards framed and failed, the flags that the caller's thread reads; format and pixels are
  // touched by the callbacks alone.
  std::mutex lock;
  std::condition_variable arrived;
  bool framed = false, failed = false;

  static void paramChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<Loop*>(data);
    // A null param means the format was cleared; the one agreed before stays in place.
    if (!param || id != SPA_PARAM_Format) return;
    uint32_t media = 0, sub = 0;
    if (spa_format_parse(param, &media, &sub) < 0 || media != SPA_MEDIA_TYPE_video || sub != SPA_MEDIA_SUBTYPE_raw)
      return;
    spa_format_video_raw_parse(param, &self->format);
    self->pixels = avFormat(self->format.format);
    // Buffers mapped into memory, and the compositor's crop of each frame.
    uint8_t room[1024];
    // The built params point into room, so it has to live until pw_stream_update_params has
    // returned.
    spa_pod_builder b = SPA_POD_BUILDER_INIT(room, sizeof room);
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                                   SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_dataType,
                                   SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    pw_stream_update_params(self->stream, params, 2);
  }

  static void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto* self = static_cast<Loop*>(data);
    // Both states end the stream for good: failed is never set back, and awaitFirst wakes at once
    // instead of sitting out its time.
    if (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED) return;
    {
      std::lock_guard hold(self->lock);
      self->failed = true;
    }
    self->arrived.notify_all();
  }

  static void process(void* data) {
    auto* self = static_cast<Loop*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
    if (!buffer) return;
    spa_buffer* held = buffer->buffer;
    spa_data& plane = held->datas[0];
    const int32_t width = static_cast<int32_t>(self->format.size.width);
    const int32_t height = static_cast<int32_t>(self->format.size.height);
    // A buffer without bytes, or one that comes before a usable format, is passed over and does
    // not count as the first frame.
    if (plane.data && plane.chunk->size > 0 && self->pixels != AV_PIX_FMT_NONE && width > 0 && height > 0) {
      VideoFrame frame;
      frame.pixels = static_cast<const uint8_t*>(plane.data) + plane.chunk->offset;
      frame.width = width;
      frame.height = height;
      // Without a stride the rows are taken as packed: 1920 pixels make 7680 bytes.
      frame.stride = plane.chunk->stride > 0 ? plane.chunk->stride : width * 4;
      frame.format = self->pixels;
      frame.cropWidth = width;
      frame.cropHeight = height;
      auto* crop =
          static_cast<spa_meta_region*>(spa_buffer_find_meta_data(held, SPA_META_VideoCrop, sizeof(spa_meta_region)));
      // A crop without an area is not valid, and the whole frame set above then stands.
      if (crop && spa_meta_region_is_valid(crop)) {
        frame.cropX = crop->region.position.x;
        frame.cropY = crop->region.position.y;
        frame.cropWidth = static_cast<int32_t>(crop->region.size.width);
        frame.cropHeight = static_cast<int32_t>(crop->region.size.height);
      }
      // Called without the lock, so a slow receiver does not hold up ended(). framed is set only
      // afterwards: once awaitFirst answers true, onFrame has returned for at least one frame.
      self->onFrame(frame);
      {
        std::lock_guard hold(self->lock);
        self->framed = true;
      }
      self->arrived.notify_all();
    }
    // Reached by skipped buffers too: one that is not given back is lost to the stream, whose
    // small pool would soon run dry.
    pw_stream_queue_buffer(self->stream, buffer);
  }

  // PipeWire keeps a pointer to this table, hence a static one; the events left null are not
  // called.
  static constexpr pw_stream_events EVENTS = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = stateChanged;
    events.param_changed = paramChanged;
    events.process = process;
    return events;
  }();
};

PipeWireVideo::PipeWireVideo(uint32_t node, int fd, std::function<void(const VideoFrame&)> onFrame)
    : loop_(std::make_unique<Loop>()) {
  initOnce();
  Loop& loop = *loop_;
  loop.onFrame = std::move(onFrame);
  loop.thread = pw_thread_loop_new("quorvane-cast", nullptr);
  if (!loop.thread) {
    // Until pw_context_connect_fd is called the descriptor is closed here; from that call on
    // PipeWire closes it, also when connecting fails.
    if (fd >= 0) ::close(fd);
    fail("the screen cast could not be received: PipeWire could not start its loop");
  }
  loop.context = pw_context_new(pw_thread_loop_get_loop(loop.thread), nullptr, 0);
  if (!loop.context) {
    if (fd >= 0) ::close(fd);
    pw_thread_loop_destroy(loop.thread);
    fail("the screen cast could not be received: PipeWire could not start its loop");
  }
  pw_thread_loop_lock(loop.thread);
  loop.core =
      fd >= 0 ? pw_context_connect_fd(loop.context, fd, nullptr, 0) : pw_context_connect(loop.context, nullptr, 0);
  if (loop.core) {
    loop.stream = pw_stream_new(loop.core, "quorvane-control",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                  PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  }
  if (loop.stream) {
    pw_stream_add_listener(loop.stream, &loop.listener, &Loop::EVENTS, &loop);
    uint8_t room[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(room, sizeof room);
    spa_rectangle least = SPA_RECTANGLE(1, 1), most = SPA_RECTANGLE(16384, 16384), usual = SPA_RECTANGLE(1920, 1080);
    // The lowest rate of 0/1 lets in a stream of variable rate, which sends frames only when
    // something changes.
    spa_fraction none = SPA_FRACTION(0, 1), fastest = SPA_FRACTION(1000, 1), rate = SPA_FRACTION(30, 1);
    const spa_pod* params[1];
    // In the choice of formats the first value is the preferred one and is repeated among the
    // alternatives, so 5 values offer four formats. The ranges likewise name the preferred value
    // first, then the least and the most.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&usual, &least, &most), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &none, &fastest)));
    // MAP_BUFFERS is what fills plane.data in process. Without the RT_PROCESS flag, process runs
    // on the loop thread like the other callbacks, so they share format and pixels without a lock.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
    if (pw_stream_connect(loop.stream, PW_DIRECTION_INPUT, node, flags, params, 1) < 0) {
      pw_stream_destroy(loop.stream);
      loop.stream = nullptr;
    }
  }
  pw_thread_loop_unlock(loop.thread);
  // The destructor does not run when a constructor throws, so what was made is taken down here, in
  // reverse order; stopping a loop that never started does nothing.
  if (!loop.stream || pw_thread_loop_start(loop.thread) < 0) {
    pw_thread_loop_stop(loop.thread);
    if (loop.stream) pw_stream_destroy(loop.stream);
    if (loop.core) pw_core_disconnect(loop.core);
    pw_context_destroy(loop.context);
    pw_thread_loop_destroy(loop.thread);
    loop_.reset();
    fail("the screen cast could not be received: the session's PipeWire server does not answer");
  }
}

PipeWireVideo::~PipeWireVideo() {
  if (!loop_) return;
  Loop& loop = *loop_;
  // Stopping joins the loop thread, so no callback is running there while the stream goes. The
  // rest follows in reverse order of making, since each object uses the one made before it.
  pw_thread_loop_stop(loop.thread);
  pw_stream_destroy(loop.stream);
  pw_core_disconnect(loop.core);
  pw_context_destroy(loop.context);
  pw_thread_loop_destroy(loop.thread);
}

bool PipeWireVideo::awaitFirst(double seconds) {
  Loop& loop = *loop_;
  std::unique_lock hold(loop.lock);
  // The flags are tested before waiting, so a frame that came earlier is not missed. A stream that
  // failed after its first frame still answers true.
  loop.arrived.wait_for(hold, std::chrono::duration<double>(seconds), [&] { return loop.framed || loop.failed; });
  return loop.framed;
}

bool PipeWireVideo::ended() const {
  std::lock_guard hold(loop_->lock);
  return loop_->failed;
}

Picture pictureOf(const VideoFrame& frame, int32_t x, int32_t y, int32_t width, int32_t height, int32_t toWidth,
                  int32_t toHeight, ScaleContext& scaler) {
  // The corner is clamped first, because the room left for the size depends on it: in a frame 1920
  // wide, x 1900 and width 100 leave a width of 20, which is then scaled to toWidth.
  x = std::clamp(x, 0, frame.width);
  y = std::clamp(y, 0, frame.height);
  width = std::clamp(width, 0, frame.width - x);
  height = std::clamp(height, 0, frame.height - y);
  if (width < 1 || height < 1 || toWidth < 1 || toHeight < 1)
    fail("the window could not be captured: its picture is empty");
  // Widened to size_t before multiplying, so that large frames do not overflow 32 bits. With a
  // stride of 7680, x 10 and y 2 start at byte 15360 + 40 = 15400.
  const uint8_t* start = frame.pixels + size_t(y) * size_t(frame.stride) + size_t(x) * 4;
  if ((frame.format == AV_PIX_FMT_BGR0 || frame.format == AV_PIX_FMT_BGRA) && width == toWidth && height == toHeight) {
    // As the compositor keeps it, to be converted once by its user.
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.layout = PixelLayout::Bgrx;
    const size_t row = size_t(width) * 4;
    // Reserving first leaves PICTURE_SLACK spare bytes behind the pixels; the resize then fits
    // without a new allocation.
    picture.rgba.reserve(row * size_t(height) + PICTURE_SLACK);
    picture.rgba.resize(row * size_t(height));
    // Copied row by row, as the frame's stride may be longer than the part's row.
    for (int32_t line = 0; line < height; ++line)
      std::memcpy(picture.rgba.data() + row * size_t(line), start + size_t(line) * size_t(frame.stride), row);
    return picture;
  }
  quietMedia();
  // Shadows around a window are see-through: the picture is opaque, as the window's own is.
  const AVPixelFormat from = frame.format == AV_PIX_FMT_BGRA   ? AV_PIX_FMT_BGR0
                             : frame.format == AV_PIX_FMT_RGBA ? AV_PIX_FMT_RGB0
                                                               : frame.format;
  // The old context is released to the call, which reuses it when sizes and formats are the same
  // and otherwise frees it and makes another; keeping it in scaler as well would free it twice.
  scaler.reset(sws_getCachedContext(scaler.release(), width, height, from, toWidth, toHeight, AV_PIX_FMT_RGBA,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler) fail("the window could not be captured: its picture could not be converted");
  Picture picture = blankPicture(toWidth, toHeight);
  const uint8_t* source[] = {start};
  const int sourceStride[] = {frame.stride};
  uint8_t* target[] = {picture.rgba.data()};
  const int targetStride[] = {toWidth * 4};
  // The part goes in as one slice, so anything but toHeight rows written is a failure.
  if (sws_scale(scaler.get(), source, sourceStride, 0, height, target, targetStride) != toHeight)
    fail("the window could not be captured: its picture could not be converted");
  return picture;
}

}  // namespace qc
