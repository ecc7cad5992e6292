#pragma once
// Input on GNOME under Wayland, through mutter's RemoteDesktop (remote_input.h). Wayland lets no
// program raise or focus another's window: events go to the window that has the focus, and the
// pointer's points are that window's own (as its toolkit tells its places to the accessibility
// bus under Wayland); for an X11 application on Xwayland they are the screen's, as its toolkit
// tells them, and its window is brought forward with the focus first, which the compositor allows
// an X client as a pager (xwayland_windows.h).
//
// Text: text of characters every layout has keys for (printable ASCII, tab, line feed, backspace)
// is typed as keys. Text with any other character (é, €, 漢) is inserted whole at the caret of
// the application's focused text element through its accessible EditableText, and the caret put
// after it: keys and insertions mixed could arrive out of order. Where no focused element takes
// text, such text fails with a message that says so; nothing is typed half.
//
// Calls are serialised by a lock of its own.

#include <memory>
#include <mutex>

#include "platform/events.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/mutter/remote_input.h"
#include "platform/linux/mutter/xwayland_windows.h"

namespace qc {

class MutterEvents : public Events {
 public:
  MutterEvents(std::shared_ptr<LinuxDesktop> desktop, std::shared_ptr<XwaylandWindows> xwayland)
      : desktop_(std::move(desktop)), xwayland_(std::move(xwayland)) {}

  void mouse(int32_t pid, MouseType type, double x, double y, MouseButton button, EventFlags flags,
             int64_t clicks) override;
  void scroll(int32_t pid, double x, double y, int32_t dy, int32_t dx, EventFlags flags) override;
  void key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) override;

 private:
  // Aims the pointer for the application's window: the focused window's points, or the screen's.
  void aim(int32_t pid);
  void modifiers(EventFlags flags, bool down);
  void type(int32_t pid, const std::u16string& text);

  std::shared_ptr<LinuxDesktop> desktop_;
  std::shared_ptr<XwaylandWindows> xwayland_;
  std::mutex lock_;
  RemoteInput input_;
  bool pressed_ = false;   // a button is down: the pointer stays in the window it went down in
  bool moved_ = false;     // the last pointer event was a move that aimed
  bool onScreen_ = false;  // aimed at the screen, for an application on Xwayland
};

// Whether a character is typed as a key on every layout the helper expects: printable ASCII,
// tab, line feed and backspace. Others go through the accessibility bus.
bool typedAsKey(char32_t character);

}  // namespace qc
