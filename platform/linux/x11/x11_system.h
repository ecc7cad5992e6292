#pragma once
// The X11 family: an X display (an X11 session, or Xwayland's for its windows), input through
// XTest, pictures and streams of X windows.

#include <memory>

#include "platform/linux/window_system.h"
#include "platform/linux/x11/x_display.h"
#include "platform/linux/x11/x_window_watch.h"

namespace qc {

class X11System : public WindowSystem {
 public:
  const char* name() const override { return "x11"; }
  std::vector<SystemWindow> windows() override;
  // The X window found from the application's process and the window's identity (x_window_of.h).
  std::optional<SystemWindow> windowOf(const WindowWanted& wanted) override;
  // Kept between requests: what was learnt of windows holds while it stays (x_window_watch.h).
  std::optional<uint64_t> state() override { return watch_.state(); }
  void watchTitle(const SystemWindow& window) override { watch_.watchTitle(static_cast<xcb_window_t>(window.id)); }
  // The root window's AT_SPI_BUS property.
  std::optional<std::string> accessibilityBus() override;
  void describe(Words& words) override;
  std::unique_ptr<Events> makeEvents(std::shared_ptr<LinuxDesktop> desktop) override;
  std::unique_ptr<Capture> makeCapture(std::shared_ptr<LinuxDesktop> desktop) override;

 private:
  XDisplay display_;
  XWindowWatch watch_;
};

}  // namespace qc
