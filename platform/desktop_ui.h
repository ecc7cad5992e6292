#pragma once
// The desktop-UI port, used in menu-bar mode only: the main-thread loop with its timers, the
// status item, the status menu, alerts and the folder picker. Everything here runs on the main
// thread; nothing on the request queue waits for it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct StatusLook {
  std::string icon;                 // path of a PNG icon; empty for the drawn square
  std::optional<std::string> tint;  // "red" while capturing
  std::string tooltip;
  std::string description;          // the accessibility description
  bool disabled = false;
};

struct MenuItem {
  std::string title;
  bool enabled = true;
  std::optional<std::string> symbol;  // a named symbol shown before the title
  std::optional<bool> state;          // on/off, for items that carry one
  bool header = false;
  bool separator = false;
  std::vector<MenuItem> items;        // a submenu
  std::function<void()> action;       // nothing: an information line
};

struct Alert {
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;  // the first is the default; none: a single "OK"
  bool destructiveFirst = false;
};

class DesktopUi {
 public:
  virtual ~DesktopUi() = default;
  // Runs the main loop: calls `launched` once it runs, and returns after quit().
  virtual void run(std::function<void()> launched) = 0;
  virtual void quit() = 0;
  virtual void every(double seconds, std::function<void()> tick) = 0;
  virtual void show(const StatusLook& look) = 0;
  // `build` is called each time the person opens the menu.
  virtual void menu(std::function<std::vector<MenuItem>()> build) = 0;
  // Shows an alert and answers the index of the chosen button.
  virtual size_t alert(const Alert& alert) = 0;
  // Nothing when the person cancels.
  virtual std::optional<std::string> pickFolder() = 0;
};
