/*
 * Scales four-byte RGB pictures to planar YUV 4:2:0 frames of one fixed size. The constructor
 * settles the plane layout and the buffer pool once. Each conversion then takes a pooled buffer,
 * points the frame's planes into it and lets libswscale fill them.
 */
#include "recording/yuv_frames.h"

namespace qc {

namespace {
// Rows start at multiples of this, which the converter's and the encoder's vector code like.
constexpr int ALIGN = 64;
// Read past the end of the last row by some vector code.
constexpr size_t SPARE = 64;

// Rounds up to a multiple of ALIGN: 1080 gives 1088, 1920 stays 1920.
int aligned(int bytes) { return (bytes + ALIGN - 1) / ALIGN * ALIGN; }
}  // namespace

YuvFrames::YuvFrames(int32_t width, int32_t height) : width_(width), height_(height) {
  lines_[0] = aligned(width);
  lines_[1] = lines_[2] = aligned((width + 1) / 2);
  const size_t luma = size_t(lines_[0]) * size_t(height), chroma = size_t(lines_[1]) * size_t((height + 1) / 2);
  offsets_[1] = luma;
  offsets_[2] = luma + chroma;
  // One buffer holds all three planes; SPARE follows only the last, as the others have a plane
  // behind them.
  pool_.reset(av_buffer_pool_init(luma + 2 * chroma + SPARE, nullptr));
}

FramePtr YuvFrames::convert(const PictureView& pixels) {
  if (!pool_ || !pixels || pixels.width <= 0 || pixels.height <= 0 || width_ <= 0 || height_ <= 0) return nullptr;
  quietMedia();
  const AVPixelFormat layout = pixels.layout == PixelLayout::Bgrx ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_RGBA;
  // Ownership is released first because sws_getCachedContext frees the old context itself when the
  // sizes or layout changed.
  converter_.reset(sws_getCachedContext(converter_.release(), pixels.width, pixels.height, layout, width_, height_,
                                        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!converter_) return nullptr;
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  // Held by buf[0], the buffer returns to the pool with the frame, also on a failed conversion.
  frame->buf[0] = av_buffer_pool_get(pool_.get());
  if (!frame->buf[0]) return nullptr;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width_;
  frame->height = height_;
  for (int plane = 0; plane < 3; ++plane) {
    frame->data[plane] = frame->buf[0]->data + offsets_[plane];
    frame->linesize[plane] = lines_[plane];
  }
  const uint8_t* source[] = {pixels.pixels};
  const int stride[] = {pixels.width * 4};
  if (sws_scale(converter_.get(), source, stride, 0, pixels.height, frame->data, frame->linesize) != height_)
    return nullptr;
  return frame;
}

FramePtr YuvFrames::convert(const Picture& picture) {
  // Multiplied as size_t, so large dimensions cannot overflow int.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != size_t(picture.width) * size_t(picture.height) * 4)
    return nullptr;
  return convert(PictureView{convertible(picture, copy_), picture.width, picture.height, picture.layout});
}

}  // namespace qc
