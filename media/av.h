#pragma once
// Owners for the FFmpeg objects that pictures and recordings use: each is freed by the function
// FFmpeg gives for it, once, when its owner goes.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>
#include <vector>

#include "media/picture.h"

namespace qc {

struct CodecFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct ResampleFree {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoFree {
  void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
// A demuxer opened with avformat_open_input.
struct InputFree {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// A muxer made with avformat_alloc_output_context2; its I/O context is owned separately.
struct OutputFree {
  void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};

// Options handed to FFmpeg: what it did not take stays in the dictionary and is freed with it.
class Dictionary {
 public:
  Dictionary() = default;
  ~Dictionary() { av_dict_free(&entries_); }
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  void set(const char* key, const char* value) { av_dict_set(&entries_, key, value, 0); }
  AVDictionary** slot() { return &entries_; }

 private:
  AVDictionary* entries_ = nullptr;
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScaleContext = std::unique_ptr<SwsContext, ScaleFree>;
using ResampleContext = std::unique_ptr<SwrContext, ResampleFree>;
using AudioFifo = std::unique_ptr<AVAudioFifo, FifoFree>;
using InputContext = std::unique_ptr<AVFormatContext, InputFree>;
using OutputContext = std::unique_ptr<AVFormatContext, OutputFree>;

// FFmpeg writes nothing to standard error: this program keeps no log, and failures reach the agent
// in its answers. Called before FFmpeg is first used.
inline void quietMedia() {
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
}

// The pixels of a picture as a converter may read them: in place when the buffer has room to spare
// after them, else copied into `copy` with that room.
inline const uint8_t* convertible(const Picture& picture, std::vector<uint8_t>& copy) {
  if (picture.rgba.capacity() - picture.rgba.size() >= PICTURE_SLACK) return picture.rgba.data();
  copy.reserve(picture.rgba.size() + PICTURE_SLACK);
  copy.assign(picture.rgba.begin(), picture.rgba.end());
  return copy.data();
}

// The converters' name for a picture's layout.
inline AVPixelFormat pixelFormat(const Picture& picture) {
  return picture.layout == PixelLayout::Bgrx ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_RGBA;
}

// FFmpeg's description of an error code.
inline std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace qc
