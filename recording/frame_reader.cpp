#include "recording/frame_reader.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>
#include <cstring>
#include <limits>

#include "base/failure.h"

namespace qc {

namespace {
int64_t timestampOf(const AVFrame& frame) {
  return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}
}  // namespace

FrameReader::FrameReader(const std::string& path) {
  quietMedia();
  const std::string file = path.substr(path.rfind('/') + 1);
  AVFormatContext* opened = nullptr;
  // Read as MP4 from this one file alone: another format chosen by the contents (a playlist) could
  // make FFmpeg read other files or addresses.
  Dictionary options;
  options.set("protocol_whitelist", "file");
  options.set("format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2");
  if (int code = avformat_open_input(&opened, ("file:" + path).c_str(), av_find_input_format("mp4"), options.slot());
      code < 0)
    fail(file + " could not be opened: " + avError(code));
  input_.reset(opened);
  if (int code = avformat_find_stream_info(opened, nullptr); code < 0)
    fail(file + " could not be read: " + avError(code));
  if (opened->duration != AV_NOPTS_VALUE && opened->duration > 0)
    duration_ = static_cast<double>(opened->duration) / AV_TIME_BASE;

  const AVCodec* codec = nullptr;
  int index = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0 || !codec) return;  // no pictures to take: `at` answers nothing
  stream_ = opened->streams[index];
#if LIBAVFORMAT_VERSION_MAJOR >= 61
  const AVPacketSideData* side = av_packet_side_data_get(
      stream_->codecpar->coded_side_data, stream_->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
  const uint8_t* matrix = side ? side->data : nullptr;
#else
  const uint8_t* matrix = av_stream_get_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
#endif
  if (matrix) {
    // The angle is counter-clockwise; pictures are shown turned back by it, as players do. Only
    // whole quarter turns occur in practice.
    const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isfinite(angle)) quarterTurns_ = ((static_cast<int>(std::lround(-angle / 90)) % 4) + 4) % 4;
  }
  decoder_.reset(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  if (!decoder_ || !packet_ || avcodec_parameters_to_context(decoder_.get(), stream_->codecpar) < 0) {
    decoder_.reset();
    return;
  }
  // One thread: frame threads must refill their pipeline after every seek, which made taking a
  // dozen pictures half again slower (bench/frames).
  decoder_->thread_count = 1;
  if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) decoder_.reset();
}

void FrameReader::seek(int64_t timestamp) {
  av_seek_frame(input_.get(), stream_->index, timestamp, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(decoder_.get());
  shown_.reset();
  ahead_.reset();
  draining_ = false;
  positioned_ = true;
}

FramePtr FrameReader::next() {
  if (ahead_) return std::move(ahead_);
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  while (true) {
    int code = avcodec_receive_frame(decoder_.get(), frame.get());
    if (code == 0) return frame;
    if (code != AVERROR(EAGAIN)) return nullptr;  // the end, or a decoding error
    if (draining_) return nullptr;
    code = av_read_frame(input_.get(), packet_.get());
    if (code < 0) {
      // The end of the file: what the decoder still holds comes out.
      draining_ = true;
      avcodec_send_packet(decoder_.get(), nullptr);
      continue;
    }
    if (packet_->stream_index == stream_->index) avcodec_send_packet(decoder_.get(), packet_.get());
    av_packet_unref(packet_.get());
  }
}

std::optional<Picture> FrameReader::at(double wanted, double after) {
  if (!decoder_) return std::nullopt;
  const double base = av_q2d(stream_->time_base);
  const auto target = static_cast<int64_t>(std::floor(wanted / base));
  const auto latest = static_cast<int64_t>(std::floor((wanted + after) / base));

  // A key picture within the tolerance after the time is one picture to decode.
  const AVIndexEntry* keyAfter = avformat_index_get_entry_from_timestamp(stream_, target, 0);
  const int64_t shownAt = shown_ ? timestampOf(*shown_) : std::numeric_limits<int64_t>::min();
  if (keyAfter && keyAfter->timestamp <= latest && (!positioned_ || keyAfter->timestamp > shownAt)) {
    seek(keyAfter->timestamp);
  } else {
    // Decoding on from where the last time left off is cheaper than seeking unless a key picture
    // lies between there and the time asked.
    const AVIndexEntry* keyBefore = avformat_index_get_entry_from_timestamp(stream_, target, AVSEEK_FLAG_BACKWARD);
    const bool onward = positioned_ && shown_ && shownAt <= target && (!keyBefore || keyBefore->timestamp <= shownAt);
    if (!onward) seek(target);
  }

  while (true) {
    FramePtr frame = next();
    if (!frame) return shown_ ? picture(*shown_) : std::nullopt;  // the last picture stays on screen
    const int64_t at = timestampOf(*frame);
    if (at <= target) {
      shown_ = std::move(frame);
      continue;
    }
    if (shown_) {
      ahead_ = std::move(frame);
      return picture(*shown_);
    }
    if (at <= latest) {
      shown_ = std::move(frame);
      return picture(*shown_);
    }
    ahead_ = std::move(frame);
    return std::nullopt;
  }
}

std::optional<Picture> FrameReader::picture(const AVFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  converter_.reset(sws_getCachedContext(converter_.release(), frame.width, frame.height,
                                        static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
                                        AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!converter_) return std::nullopt;
  Picture picture = blankPicture(frame.width, frame.height);
  uint8_t* target[] = {picture.rgba.data()};
  const int stride[] = {frame.width * 4};
  if (sws_scale(converter_.get(), frame.data, frame.linesize, 0, frame.height, target, stride) != frame.height)
    return std::nullopt;
  return turned(std::move(picture));
}

Picture FrameReader::turned(Picture&& picture) const {
  if (quarterTurns_ == 0) return std::move(picture);
  const bool sideways = quarterTurns_ % 2 == 1;
  Picture out = blankPicture(sideways ? picture.height : picture.width, sideways ? picture.width : picture.height);
  const uint8_t* from = picture.rgba.data();
  uint8_t* to = out.rgba.data();
  const int32_t w = picture.width, h = picture.height;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t tx = x, ty = y;
      if (quarterTurns_ == 1) tx = h - 1 - y, ty = x;
      if (quarterTurns_ == 2) tx = w - 1 - x, ty = h - 1 - y;
      if (quarterTurns_ == 3) tx = y, ty = w - 1 - x;
      std::memcpy(to + (static_cast<size_t>(ty) * static_cast<size_t>(out.width) + static_cast<size_t>(tx)) * 4,
                  from + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4, 4);
    }
  return out;
}

}  // namespace qc
