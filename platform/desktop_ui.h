#pragma once
// The desktop-UI port, used in menu-bar mode only: the main-thread loop with its timers, the
// status item with its menu, alerts and the folder picker. Everything here runs on the main
// thread (the one that called run()); nothing on the request queue waits for it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture.h"

namespace qc {

// The status item's image: 18 × 18 points, a template the desktop colours to suit its bar.
struct StatusIcon {
  std::string png;  // a PNG file shown at 18 × 18 points; empty when the image is `drawn`
  Picture drawn;    // black with coverage in alpha, ICON_SCALE pixels per point
};

inline constexpr int ICON_POINTS = 18;
inline constexpr int ICON_SCALE = 2;

struct StatusLook {
  StatusIcon icon;
  std::optional<std::string> tint;  // "red" while capturing; nothing for the bar's own colour
  std::string tooltip;
  std::string description;  // the image's accessibility description
  bool disabled = false;    // shown as disabled
};

struct MenuItem {
  std::string title;
  bool enabled = true;
  std::optional<std::string> symbol;  // a named symbol shown before the title
  std::optional<bool> state;          // on/off, for items that carry one
  bool header = false;
  bool separator = false;
  std::vector<MenuItem> items;   // a submenu
  std::function<void()> action;  // nothing: an information line, shown disabled
};

struct Alert {
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;  // the first is the default; none: a single "OK"
  bool destructiveFirst = false;
};

// The one item of this program in the desktop's status bar (menu bar, tray).
class StatusItem {
 public:
  virtual ~StatusItem() = default;
  virtual void show(const StatusLook& look) = 0;
  // `build` is called each time the person opens the menu; the items' actions run on the main
  // thread when chosen.
  virtual void menu(std::function<std::vector<MenuItem>()> build) = 0;
};

class DesktopUi {
 public:
  virtual ~DesktopUi() = default;
  // Runs the main loop on the calling thread: calls `launched` once it runs and returns after
  // quit(). `quitting` is what the desktop runs when it asks the application to quit from outside
  // its menu (the Quit item's action).
  virtual void run(std::function<void()> launched, std::function<void()> quitting) = 0;
  // Ends the loop; safe from any thread.
  virtual void quit() = 0;
  // A repeating timer on the main loop.
  virtual void every(double seconds, std::function<void()> tick) = 0;
  // Puts up the status item; it stays until the process ends.
  virtual std::unique_ptr<StatusItem> statusItem() = 0;
  // Shows an alert, waits for the person and answers the index of the chosen button.
  virtual size_t alert(const Alert& alert) = 0;
  // Nothing when the person cancels.
  virtual std::optional<std::string> pickFolder() = 0;
};

}  // namespace qc
