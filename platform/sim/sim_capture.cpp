#include "platform/sim/sim_capture.h"

#include "protocol/failure.h"

namespace {
std::optional<Rect> frameOf(const SimElement& window) {
  auto position = window.attributes.find("AXPosition");
  auto size = window.attributes.find("AXSize");
  if (position == window.attributes.end() || size == window.attributes.end()) return std::nullopt;
  auto* p = std::get_if<Point>(&position->second);
  auto* s = std::get_if<Size>(&size->second);
  if (!p || !s) return std::nullopt;
  return Rect{p->x, p->y, s->width, s->height};
}
}  // namespace

bool SimCapture::allowed() {
  return desktop_->with([](SimWorld& world) { return world.capture; });
}

bool SimCapture::request() { return allowed(); }

std::vector<ShareableWindow> SimCapture::windows() {
  return desktop_->with([](SimWorld& world) {
    std::vector<ShareableWindow> shareable;
    for (const SimApp& app : world.running) {
      if (app.terminated) continue;
      for (SimElement* window : app.windows) {
        if (!window->onscreen || window->gone) continue;
        auto frame = window->captureFrame ? window->captureFrame : frameOf(*window);
        if (!frame) continue;
        shareable.push_back({app.pid, 0, *frame, std::hash<std::string>()(window->key)});
      }
    }
    return shareable;
  });
}

Picture SimCapture::picture(const ShareableWindow&, int32_t, int32_t) {
  fail("this desktop cannot take pictures yet");
}

std::unique_ptr<FrameStream> SimCapture::stream(const ShareableWindow&, const StreamOptions&,
                                                std::function<void(StreamFrame&&)>, std::function<void(SoundChunk&&)>) {
  fail("this desktop cannot record yet");
}
