#pragma once
// The menu-bar application's delegate: it starts the socket server, puts up the status item and
// keeps its look telling the person whether agents are paused and whether a window is being
// captured. One exists per process in menu-bar mode, made by main, living until the process ends.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_ui.h"

namespace qc {

class Menu {
 public:
  // The platform's call once the main loop runs.
  void launch();
  // Rebuilds the icon and applies it, its texts and the button's look from the current state.
  void showLook();
  // The one-second timer: redraws when the capture indicator should change.
  void followCapture();
  // The platform's call before the status menu opens: the menu as of this moment.
  std::vector<MenuItem> currentMenu();

  // The menu's actions, run on the main thread when the person chooses their items.
  void pause();
  void disconnect();
  void reveal();
  void deleteRecordings();
  void forget();
  void accessibility();
  void recording();
  // Ends the application: the remote connection, then the socket file, then the main loop.
  void quit();

 private:
  std::unique_ptr<StatusItem> item_;  // set once launching has served the socket
  bool capturing_ = false;
};

// Appends an item with `title` and `action` (none: an information line) and, when given, a symbol.
void add(std::vector<MenuItem>& menu, const std::string& title, std::function<void()> action,
         std::optional<std::string> symbol = std::nullopt);

// The look of the status item in a state.
StatusLook statusLook(const std::string& name, bool paused, bool capturing, StatusIcon icon);

}  // namespace qc
