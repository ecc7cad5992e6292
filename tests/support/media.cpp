/*
 * Reads media back with libspng and FFmpeg so that tests can check what it holds. Pictures go from
 * Base64 through PNG decoding to RGBA bytes. For recordings, probeMedia() reads stream parameters
 * and counts packets, while decodeSound() and decodeVideo() pass callbacks to decodeEach(), which
 * runs the reading and decoding loop and feeds them the frames. turnedCopy() moves packets into a
 * new file without encoding them again. The FFmpeg functions silence its log for the whole
 * process.
 */
#include "tests/support/media.h"
#include "base/json_value.h"

#include <spng.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/base64.h>
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace qc {

// Pixels lie row by row, four bytes each: in a picture 10 wide, (3, 2) starts at byte (2 * 10 + 3)
// * 4 = 92. Alpha is left out. x and y must lie inside the picture.
uint32_t DecodedPicture::rgb(uint32_t x, uint32_t y) const {
  const uint8_t* pixel = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  return (uint32_t(pixel[0]) << 16) | (uint32_t(pixel[1]) << 8) | pixel[2];
}

std::optional<DecodedPicture> decodePicture(std::string_view base64) {
  // Four characters carry three bytes, so 8 characters need 6 bytes and get 8 * 3 / 4 + 3 = 9.
  std::vector<uint8_t> bytes(base64.size() * 3 / 4 + 3);
  // av_base64_decode reads up to a terminating null, which a string_view need not have.
  std::string text(base64);
  int length = av_base64_decode(bytes.data(), text.c_str(), static_cast<int>(bytes.size()));
  if (length < 0) return std::nullopt;
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> png(spng_ctx_new(0), spng_ctx_free);
  // The decoder reads from `bytes` without copying it, so the buffer must outlive the decoding.
  if (spng_set_png_buffer(png.get(), bytes.data(), static_cast<size_t>(length)) != 0) return std::nullopt;
  spng_ihdr header{};
  if (spng_get_ihdr(png.get(), &header) != 0) return std::nullopt;
  size_t size = 0;
  if (spng_decoded_image_size(png.get(), SPNG_FMT_RGBA8, &size) != 0) return std::nullopt;
  DecodedPicture picture;
  picture.width = header.width;
  picture.height = header.height;
  picture.rgba.resize(size);
  if (spng_decode_image(png.get(), picture.rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) return std::nullopt;
  return picture;
}

// The pointer leads into `tracks`, so it holds only while that vector lives unchanged.
const Track* MediaFile::find(const std::string& codec) const {
  for (const Track& track : tracks)
    if (track.codec == codec) return &track;
  return nullptr;
}

std::optional<MediaFile> probeMedia(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
      opened, [](AVFormatContext* c) { avformat_close_input(&c); });
  if (avformat_find_stream_info(opened, nullptr) < 0) return std::nullopt;
  MediaFile file;
  // The duration counts microseconds, so 2500000 gives 2.5; an unknown one is negative and gives
  // 0.
  file.seconds = opened->duration > 0 ? static_cast<double>(opened->duration) / AV_TIME_BASE : 0;
  for (unsigned i = 0; i < opened->nb_streams; ++i) {
    const AVStream* stream = opened->streams[i];
    Track track;
    track.codec = avcodec_get_name(stream->codecpar->codec_id);
    track.width = stream->codecpar->width;
    track.height = stream->codecpar->height;
    track.sampleRate = stream->codecpar->sample_rate;
    track.channels = stream->codecpar->ch_layout.nb_channels;
    track.frameRate = stream->avg_frame_rate.den ? av_q2d(stream->avg_frame_rate) : 0;
    file.tracks.push_back(track);
  }
  // Counted packet by packet: a file written in fragments declares no count in its index.
  AVPacket* packet = av_packet_alloc();
  while (packet && av_read_frame(opened, packet) >= 0) {
    // Some formats add streams while they are being read; packets of such a stream have no Track
    // and are not counted.
    if (packet->stream_index >= 0 && static_cast<size_t>(packet->stream_index) < file.tracks.size())
      ++file.tracks[static_cast<size_t>(packet->stream_index)].frames;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return file;
}

namespace {
// Decodes every frame of the best stream of `type` in the file at `path`: `found` is told the
// stream before the first frame, `take` gets each frame and says whether it is usable. False when
// the file, its stream, a packet or a frame cannot be used.
bool decodeEach(const std::string& path, AVMediaType type, const std::function<void(const AVStream&)>& found,
                const std::function<bool(const AVFrame&)>& take) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return false;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
      opened, [](AVFormatContext* c) { avformat_close_input(&c); });
  if (avformat_find_stream_info(opened, nullptr) < 0) return false;
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(opened, type, -1, -1, &codec, 0);
  if (index < 0 || !codec) return false;
  const AVStream* stream = opened->streams[index];
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(
      avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0)
    return false;
  found(*stream);
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  // One packet can yield no frame or several. EAGAIN means the decoder wants more input and EOF
  // that it is flushed; any other code, or a frame `take` refuses, makes the whole decoding fail.
  auto drain = [&] {
    int code;
    while ((code = avcodec_receive_frame(decoder.get(), frame.get())) == 0)
      if (!take(*frame)) return false;
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF;
  };
  while (av_read_frame(opened, packet.get()) >= 0) {
    const bool ours = packet->stream_index == index;
    if (ours && avcodec_send_packet(decoder.get(), packet.get()) < 0) return false;
    av_packet_unref(packet.get());
    if (ours && !drain()) return false;
  }
  // A null packet tells the decoder that the input is over, so it gives out the frames it still
  // holds, such as ones delayed for reordering.
  avcodec_send_packet(decoder.get(), nullptr);
  return drain();
}
}  // namespace

std::optional<HeardSound> decodeSound(const std::string& path) {
  int rate = 0;
  double squares = 0;
  int64_t samples = 0, frames = 0;
  auto take = [&](const AVFrame& frame) {
    // AAC decodes to planar floats.
    if (frame.format != AV_SAMPLE_FMT_FLTP) return false;
    for (int channel = 0; channel < frame.ch_layout.nb_channels; ++channel) {
      const auto* plane = reinterpret_cast<const float*>(frame.extended_data[channel]);
      for (int i = 0; i < frame.nb_samples; ++i) squares += double(plane[i]) * plane[i];
      // Counts every channel, while `frames` counts moments in time: a stereo frame of 1024 adds
      // 2048 here and 1024 below. Loudness divides by the first, playing time by the second.
      samples += frame.nb_samples;
    }
    frames += frame.nb_samples;
    return true;
  };
  if (!decodeEach(
          path, AVMEDIA_TYPE_AUDIO, [&](const AVStream& stream) { rate = stream.codecpar->sample_rate; }, take))
    return std::nullopt;
  HeardSound heard;
  heard.seconds = rate > 0 ? double(frames) / rate : 0;
  heard.loudness = samples > 0 ? std::sqrt(squares / double(samples)) : 0;
  return heard;
}

std::optional<SeenVideo> decodeVideo(const std::string& path) {
  SeenVideo seen;
  double base = 0;
  int64_t first = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE;
  auto take = [&](const AVFrame& frame) {
    if (frame.decode_error_flags || (frame.flags & AV_FRAME_FLAG_CORRUPT)) return false;
    ++seen.pictures;
    const int64_t at = frame.best_effort_timestamp;
    // A picture without a time is counted but cannot stretch the length.
    if (at == AV_NOPTS_VALUE) return true;
    if (first == AV_NOPTS_VALUE || at < first) first = at;
    // A missing duration counts as one tick. With a time base of 1/1000, pictures at 0, 40 and 80
    // lasting 40 each give first 0 and end 120, so 0.12 seconds.
    const int64_t after = at + std::max<int64_t>(frame.pkt_duration, 1);
    if (end == AV_NOPTS_VALUE || after > end) end = after;
    return true;
  };
  if (!decodeEach(
          path, AVMEDIA_TYPE_VIDEO, [&](const AVStream& stream) { base = av_q2d(stream.time_base); }, take))
    return std::nullopt;
  if (first != AV_NOPTS_VALUE) seen.seconds = double(end - first) * base;
  return seen;
}

bool turnedCopy(const std::string& from, const std::string& to, double degrees) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0) return false;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
      in, [](AVFormatContext* c) { avformat_close_input(&c); });
  if (avformat_find_stream_info(in, nullptr) < 0) return false;
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "mp4", to.c_str()) < 0) return false;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> output(out, [](AVFormatContext* c) {
    // avformat_free_context does not close the output file, so that is done first.
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  });
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* stream = avformat_new_stream(out, nullptr);
    avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar);
    // The tag belongs to the source container; zero lets the MP4 muxer choose one of its own.
    stream->codecpar->codec_tag = 0;
    stream->time_base = in->streams[i]->time_base;
    if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      auto* matrix =
          reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
      if (!matrix) return false;
      av_display_rotation_set(matrix, degrees);
    }
  }
  // Streams and their side data must be in place before the header is written. Writing it can
  // change the output's time bases, hence the rescaling of each packet below.
  if (avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(in, packet) >= 0) {
    av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base,
                         out->streams[packet->stream_index]->time_base);
    // This call takes over the packet's data and leaves it blank, so no unref is needed before the
    // next read.
    av_interleaved_write_frame(out, packet);
  }
  av_packet_free(&packet);
  return av_write_trailer(out) == 0;
}

}  // namespace qc
