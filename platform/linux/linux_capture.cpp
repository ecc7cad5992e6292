#include "platform/linux/linux_capture.h"

#include "protocol/failure.h"

namespace {
[[noreturn]] void notYet() { fail("this desktop cannot do that yet"); }
}  // namespace

bool LinuxCapture::allowed() { return desktop_->display.answers(); }

std::vector<ShareableWindow> LinuxCapture::windows() { notYet(); }

Picture LinuxCapture::picture(const ShareableWindow&, int32_t, int32_t) { notYet(); }

std::unique_ptr<FrameStream> LinuxCapture::stream(const ShareableWindow&, const StreamOptions&,
                                                  std::function<void(StreamFrame&&)>,
                                                  std::function<void(SoundChunk&&)>) {
  notYet();
}
