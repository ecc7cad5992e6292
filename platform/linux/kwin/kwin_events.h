#pragma once
// Input in KWin sessions through KWin's fake input (kwin_input.h); pointer and modifiers as
// compositor_events.h does them. Before a key, the target's window is made the active one when
// another window is. A character the session's keyboard map has a key for is typed as that key;
// any other (é, €, 漢 on a US map) is inserted at the caret of the application's focused text
// element (caret_text.h).

#include <memory>

#include "platform/linux/kwin/kwin_input.h"
#include "platform/linux/kwin/kwin_system.h"
#include "platform/linux/wayland/compositor_events.h"

namespace qc {

class KwinEvents : public CompositorEvents {
 public:
  KwinEvents(std::shared_ptr<LinuxDesktop> desktop, std::shared_ptr<KwinSession> session)
      : CompositorEvents(std::move(desktop)), session_(std::move(session)) {}

  void key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) override;

 private:
  std::unique_ptr<CompositorInput> makeInput() override { return std::make_unique<KwinInput>(); }
  KwinInput& kwin(int32_t pid) { return static_cast<KwinInput&>(input(pid)); }
  void activate(int32_t pid);

  std::shared_ptr<KwinSession> session_;
};

}  // namespace qc
