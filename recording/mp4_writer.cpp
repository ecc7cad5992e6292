#include "recording/mp4_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "base/fd.h"
#include "base/failure.h"

namespace qc {

namespace {
constexpr int32_t SOUND_RATE = 48000;
constexpr int32_t SOUND_CHANNELS = 2;
constexpr int64_t SOUND_BITS = 128000;
constexpr int IO_BUFFER = 256 * 1024;
// The longest a fragment of the file runs: what a killed recording loses, besides what the encoder
// holds back.
constexpr int64_t FRAGMENT_MICROSECONDS = 500000;
// The longest hole in the sound that is filled with silence to keep it in step with the pictures.
constexpr int64_t LONGEST_SILENCE = 10 * SOUND_RATE;

// FFmpeg 6.1 made the written bytes const.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using OutBytes = const uint8_t*;
#else
using OutBytes = uint8_t*;
#endif

int writeBytes(void* opaque, OutBytes bytes, int size) {
  int fd = *static_cast<int*>(opaque);
  int done = 0;
  while (done < size) {
    ssize_t wrote = ::write(fd, bytes + done, static_cast<size_t>(size - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return AVERROR(errno);
    done += static_cast<int>(wrote);
  }
  return done;
}

int64_t seekBytes(void* opaque, int64_t offset, int whence) {
  int fd = *static_cast<int*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
  }
  off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

[[noreturn]] void broken(const std::string& what, int code) { fail(what + ": " + avError(code)); }

// Opens the encoder and gives the file a stream with its parameters and clock.
AVStream* openStream(AVFormatContext* file, AVCodecContext* codec, const AVCodec* encoder, const std::string& name) {
  if (file->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int code = avcodec_open2(codec, encoder, nullptr); code < 0)
    broken("the " + name + " encoder could not be opened", code);
  AVStream* stream = avformat_new_stream(file, nullptr);
  if (!stream) broken("the MP4 writer could not be made", AVERROR(ENOMEM));
  avcodec_parameters_from_context(stream->codecpar, codec);
  stream->time_base = codec->time_base;
  return stream;
}

const AVCodec* videoEncoder() {
  if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264")) return x264;
  return avcodec_find_encoder(AV_CODEC_ID_H264);
}
}  // namespace

// The file and the muxer writing into it through our own I/O, so that the file is opened
// exclusively: a recording never replaces a file that is there.
struct Mp4Writer::Output {
  Fd fd;
  int raw = -1;  // what the I/O callbacks see
  AVIOContext* io = nullptr;
  OutputContext context;

  ~Output() { release(); }
  void release() {
    context.reset();
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    fd.reset();
  }
};

Mp4Writer::Mp4Writer(std::string path, const VideoFormat& format) : path_(std::move(path)), format_(format) {
  quietMedia();
  out_ = std::make_unique<Output>();
  out_->fd.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!out_->fd) fail("could not create " + path_ + ": " + std::strerror(errno));
  out_->raw = out_->fd.get();
  try {
    AVFormatContext* made = nullptr;
    if (int code = avformat_alloc_output_context2(&made, nullptr, "mp4", nullptr); code < 0)
      broken("the MP4 writer could not be made", code);
    out_->context.reset(made);
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER));
    if (!buffer) broken("the MP4 writer could not be made", AVERROR(ENOMEM));
    out_->io = avio_alloc_context(buffer, IO_BUFFER, 1, &out_->raw, nullptr, writeBytes, seekBytes);
    if (!out_->io) {
      av_free(buffer);
      broken("the MP4 writer could not be made", AVERROR(ENOMEM));
    }
    made->pb = out_->io;
    made->flags |= AVFMT_FLAG_CUSTOM_IO;

    packet_.reset(av_packet_alloc());
    if (!packet_) broken("the MP4 writer could not be made", AVERROR(ENOMEM));
  } catch (...) {
    // The file is ours (it was created just now): nothing of it stays.
    out_->release();
    ::unlink(path_.c_str());
    throw;
  }
}

void Mp4Writer::openEncoders() {
  AVFormatContext* made = out_->context.get();
  const AVCodec* h264 = videoEncoder();
  if (!h264) fail("no H.264 encoder is available");
  videoCodec_.reset(avcodec_alloc_context3(h264));
  AVCodecContext* video = videoCodec_.get();
  video->width = format_.width;
  video->height = format_.height;
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  video->time_base = AVRational{1, format_.rate};
  video->framerate = AVRational{format_.rate, 1};
  // A key picture every second keeps taking frames out of the file quick (at most a second is
  // decoded to reach any moment), and lets each second's fragment start at one.
  video->gop_size = format_.rate;
  // Pictures in the order they are shown: a picture's time is its place in the file, which keeps
  // seeking exact, and the encoder needs no pictures from the future.
  video->max_b_frames = 0;
  // x264's fastest: a window's pictures are mostly still, and at 1080p and 30 frames a second on
  // two busy cores even "veryfast" costs half as much again as FFmpeg's own screen recording
  // with this preset (bench/linux_capture), for smaller files that matter less than keeping up.
  av_opt_set(video->priv_data, "preset", "ultrafast", 0);
  // Without look-ahead and with threads splitting each picture rather than taking one each, the
  // encoder holds no pictures back: with a thread a picture, a busy 8-core machine kept over a
  // second of a slow recording out of the file, which a kill then lost.
  av_opt_set(video->priv_data, "tune", "zerolatency", 0);
  videoStream_ = openStream(made, video, h264, "H.264");
  videoStream_->avg_frame_rate = video->framerate;

  if (format_.sound) {
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) fail("no AAC encoder is available");
    soundCodec_.reset(avcodec_alloc_context3(aac));
    AVCodecContext* sound = soundCodec_.get();
    sound->sample_fmt = AV_SAMPLE_FMT_FLTP;
    sound->sample_rate = SOUND_RATE;
    av_channel_layout_default(&sound->ch_layout, SOUND_CHANNELS);
    sound->bit_rate = SOUND_BITS;
    sound->time_base = AVRational{1, SOUND_RATE};
    soundStream_ = openStream(made, sound, aac, "AAC");
    fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, SOUND_CHANNELS, SOUND_RATE));
    chunk_.reset(av_frame_alloc());
    if (!fifo_ || !chunk_) broken("the MP4 writer could not be made", AVERROR(ENOMEM));
  }
}

Mp4Writer::~Mp4Writer() {
  if (finished_) return;
  if (begun_ && pictures_ > 0 && !error_)
    finish();
  else
    cancel();
}

std::optional<std::string> Mp4Writer::begin() {
  try {
    openEncoders();
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  // Written in fragments behind an index that promises none, so that what was written before the
  // program was killed or the machine lost power still plays and pictures can be taken from it. A
  // fragment is cut at each key picture and at least every half second, whichever comes first, so
  // a killed recording loses at most about its last second (with the pictures the encoder holds
  // back). Each fragment goes to the file as it is cut: nothing waits in our buffer.
  Dictionary options;
  options.set("movflags", "frag_keyframe+empty_moov+default_base_moof");
  options.set("frag_duration", std::to_string(FRAGMENT_MICROSECONDS).c_str());
  out_->context->flags |= AVFMT_FLAG_FLUSH_PACKETS;
  if (int code = avformat_write_header(out_->context.get(), options.slot()); code < 0) return avError(code);
  if (out_->io->error < 0) return avError(out_->io->error);
  begun_ = true;
  return std::nullopt;
}

void Mp4Writer::noteError(const std::string& what, int code) {
  if (!error_) error_ = what + ": " + avError(code);
}

void Mp4Writer::drain(AVCodecContext* codec, AVStream* stream) {
  while (true) {
    int code = avcodec_receive_packet(codec, packet_.get());
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
    if (code < 0) return noteError("encoding failed", code);
    if (packet_->duration <= 0) packet_->duration = codec->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : codec->frame_size;
    av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    code = av_interleaved_write_frame(out_->context.get(), packet_.get());
    if (code < 0) return noteError("the file could not be written", code);
  }
}

void Mp4Writer::video(FramePtr picture, double seconds) {
  if (!begun_ || finished_ || error_ || !picture) return;
  if (picture->width != format_.width || picture->height != format_.height || picture->format != AV_PIX_FMT_YUV420P)
    return noteError("the picture could not be encoded", AVERROR(EINVAL));
  const int64_t slot = std::llround(seconds * format_.rate);
  fill(slot);
  // One too late for its slot is still kept for the repeats that follow it.
  last_ = std::move(picture);
  send(slot);
}

void Mp4Writer::repeat(double seconds) {
  if (!begun_ || finished_ || error_ || !last_) return;
  const int64_t slot = std::llround(seconds * format_.rate);
  fill(slot);
  send(slot);
}

void Mp4Writer::fill(int64_t slot) {
  // Frames that never came (left out while the encoder was behind, or not read in time on a busy
  // machine) show the picture before them, as the file would show it anyway: written, they keep
  // the file at its rate. Where the window was away the gap stays one, as does an implausibly long
  // one, which repeating would only make a burst of work.
  const bool wasAway = away_;
  away_ = false;
  if (!last_ || lastSlot_ < 0 || wasAway || slot - lastSlot_ - 1 > int64_t(FILLED_SECONDS) * format_.rate) return;
  for (int64_t missed = lastSlot_ + 1; missed < slot && !error_; ++missed) send(missed);
}

void Mp4Writer::send(int64_t slot) {
  if (slot <= lastSlot_) return;
  AVCodecContext* video = videoCodec_.get();
  last_->pts = slot;
  // The encoder copies the picture in, so the same frame is sent again for the slots it fills.
  if (int code = avcodec_send_frame(video, last_.get()); code < 0) return noteError("encoding failed", code);
  lastSlot_ = slot;
  ++pictures_;
  drain(video, videoStream_);
}

void Mp4Writer::encodeSound(AVFrame* frame) {
  if (int code = avcodec_send_frame(soundCodec_.get(), frame); code < 0) return noteError("encoding failed", code);
  drain(soundCodec_.get(), soundStream_);
}

void Mp4Writer::pushSilence(int samples) {
  std::vector<float> zeros(static_cast<size_t>(samples), 0.0f);
  void* planes[SOUND_CHANNELS];
  for (auto& plane : planes) plane = zeros.data();
  av_audio_fifo_write(fifo_.get(), planes, samples);
  soundNext_ += samples;
}

void Mp4Writer::sound(const SoundChunk& chunk, double seconds) {
  if (!soundCodec_ || !begun_ || finished_ || error_) return;
  if (chunk.rate <= 0 || chunk.channels <= 0 || chunk.samples.size() % static_cast<size_t>(chunk.channels) != 0) return;
  const int in = static_cast<int>(chunk.samples.size() / static_cast<size_t>(chunk.channels));
  if (in == 0) return;

  if (!resampler_ || chunk.rate != resampleRate_ || chunk.channels != resampleChannels_) {
    AVChannelLayout inLayout{}, outLayout{};
    av_channel_layout_default(&inLayout, chunk.channels);
    av_channel_layout_default(&outLayout, SOUND_CHANNELS);
    SwrContext* made = nullptr;
    int code = swr_alloc_set_opts2(&made, &outLayout, AV_SAMPLE_FMT_FLTP, SOUND_RATE, &inLayout, AV_SAMPLE_FMT_FLT,
                                   chunk.rate, 0, nullptr);
    resampler_.reset(made);
    if (code < 0 || (code = swr_init(made)) < 0) return noteError("the sound could not be converted", code);
    resampleRate_ = chunk.rate;
    resampleChannels_ = chunk.channels;
  }
  const int room = swr_get_out_samples(resampler_.get(), in);
  if (room <= 0) return;
  std::vector<float> left(static_cast<size_t>(room)), right(static_cast<size_t>(room));
  uint8_t* planes[] = {reinterpret_cast<uint8_t*>(left.data()), reinterpret_cast<uint8_t*>(right.data())};
  const uint8_t* input[] = {reinterpret_cast<const uint8_t*>(chunk.samples.data())};
  int out = swr_convert(resampler_.get(), planes, room, input, in);
  if (out <= 0) return;

  int64_t position = std::llround(seconds * SOUND_RATE);
  int skip = 0;
  if (soundNext_ < 0) {
    // The sound begins with the pictures: what plays before the first picture is cut.
    if (position < 0) skip = static_cast<int>(std::min<int64_t>(-position, out));
    soundNext_ = soundWritten_ = std::max<int64_t>(position, 0);
  } else if (position - soundNext_ > soundCodec_->frame_size) {
    // Sound that was dropped leaves silence, so what follows still plays with its pictures.
    pushSilence(static_cast<int>(std::min(position - soundNext_, LONGEST_SILENCE)));
  }
  void* from[] = {left.data() + skip, right.data() + skip};
  av_audio_fifo_write(fifo_.get(), from, out - skip);
  soundNext_ += out - skip;

  AVCodecContext* sound = soundCodec_.get();
  while (av_audio_fifo_size(fifo_.get()) >= sound->frame_size && !error_) {
    av_frame_unref(chunk_.get());
    chunk_->nb_samples = sound->frame_size;
    chunk_->format = sound->sample_fmt;
    chunk_->sample_rate = SOUND_RATE;
    av_channel_layout_copy(&chunk_->ch_layout, &sound->ch_layout);
    if (int code = av_frame_get_buffer(chunk_.get(), 0); code < 0)
      return noteError("the sound could not be converted", code);
    av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(chunk_->data), sound->frame_size);
    chunk_->pts = soundWritten_;
    soundWritten_ += sound->frame_size;
    encodeSound(chunk_.get());
  }
}

std::optional<std::string> Mp4Writer::finish() {
  if (finished_) return error_;
  if (!begun_) {
    cancel();
    return std::string("the file was never begun");
  }
  if (soundCodec_ && !error_) {
    // The last, shorter frame of sound, then everything the encoder still holds.
    if (int left = av_audio_fifo_size(fifo_.get()); left > 0) {
      av_frame_unref(chunk_.get());
      chunk_->nb_samples = left;
      chunk_->format = soundCodec_->sample_fmt;
      chunk_->sample_rate = SOUND_RATE;
      av_channel_layout_copy(&chunk_->ch_layout, &soundCodec_->ch_layout);
      if (av_frame_get_buffer(chunk_.get(), 0) >= 0) {
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(chunk_->data), left);
        chunk_->pts = soundWritten_;
        soundWritten_ += left;
        encodeSound(chunk_.get());
      }
    }
    encodeSound(nullptr);
  }
  if (!error_) {
    if (int code = avcodec_send_frame(videoCodec_.get(), nullptr); code < 0) noteError("encoding failed", code);
    drain(videoCodec_.get(), videoStream_);
  }
  if (!error_)
    if (int code = av_write_trailer(out_->context.get()); code < 0) noteError("the file could not be written", code);
  if (!error_) {
    avio_flush(out_->io);
    if (out_->io->error < 0) noteError("the file could not be written", out_->io->error);
  }
  // Finished means on the disk: a power cut after record_stop answered loses nothing.
  if (!error_ && ::fdatasync(out_->fd.get()) != 0)
    error_ = std::string("the file could not be written: ") + std::strerror(errno);
  int fd = out_->fd.release();
  out_->release();
  if (::close(fd) != 0 && !error_) error_ = std::string("the file could not be written: ") + std::strerror(errno);
  finished_ = true;
  return error_;
}

void Mp4Writer::cancel() {
  if (finished_) return;
  out_->release();
  ::unlink(path_.c_str());
  finished_ = true;
}

}  // namespace qc
