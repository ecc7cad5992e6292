#pragma once
// Input in KWin sessions through KWin's fake input (kwin_input.h), made at the first event and
// kept. Before a key, the target's window is made the active one when another window is. A
// character the session's keyboard map has a key for is typed as that key; any other (é, €, 漢 on
// a US map) is inserted at the caret of the application's focused text element (caret_text.h).
//
// Calls are serialised by a lock of its own.

#include <memory>
#include <mutex>

#include "platform/events.h"
#include "platform/linux/kwin/kwin_input.h"
#include "platform/linux/kwin/kwin_system.h"
#include "platform/linux/linux_desktop.h"

namespace qc {

class KwinEvents : public Events {
 public:
  KwinEvents(std::shared_ptr<LinuxDesktop> desktop, std::shared_ptr<KwinSession> session)
      : desktop_(std::move(desktop)), session_(std::move(session)) {}

  void mouse(int32_t pid, MouseType type, double x, double y, MouseButton button, EventFlags flags,
             int64_t clicks) override;
  void scroll(int32_t pid, double x, double y, int32_t dy, int32_t dx, EventFlags flags) override;
  void key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) override;

 private:
  KwinInput& input();
  void modifiers(EventFlags flags, bool down);
  void activate(int32_t pid);

  std::shared_ptr<LinuxDesktop> desktop_;
  std::shared_ptr<KwinSession> session_;
  std::mutex lock_;
  std::unique_ptr<KwinInput> input_;
};

}  // namespace qc
