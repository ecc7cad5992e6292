#pragma once
// Pictures converted to a video's YUV 4:2:0 frames as they arrive, into buffers that come back to
// be used again once the encoder is done with them: after its first few pictures a recording
// touches no new memory, which on some machines costs more than the conversion itself.
// Threads: convert() is called from one thread at a time (a stream's deliveries, which never
// overlap); the frames it makes may be let go on any thread (FFmpeg's pool takes its buffers back
// under a lock of its own, and outlives this object until the last of them is back).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
}

#include "media/av.h"
#include "media/picture.h"

namespace qc {

class YuvFrames {
 public:
  // Frames of width × height pixels: even numbers, as the video's.
  YuvFrames(int32_t width, int32_t height);

  // The pixels converted to a frame of the video's size (a window whose size changed is fitted to
  // it); nullptr when the converter refuses the sizes or memory runs out.
  FramePtr convert(const PictureView& pixels);
  // The same for a picture of one's own, which need not have room to spare after its pixels.
  FramePtr convert(const Picture& picture);

 private:
  struct PoolFree {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
  };
  int32_t width_, height_;
  int lines_[3] = {};       // bytes per row of each plane
  size_t offsets_[3] = {};  // where each plane begins in a frame's buffer
  std::unique_ptr<AVBufferPool, PoolFree> pool_;
  ScaleContext converter_;
  std::vector<uint8_t> copy_;  // a picture without room to spare, copied with it
};

}  // namespace qc
