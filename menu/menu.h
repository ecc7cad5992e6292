#pragma once
// The menu-bar application's delegate: it starts the socket server, puts up the status item and
// keeps its look telling the person whether agents are paused and whether a window is being
// captured. One exists per process in menu-bar mode, made by main, living until the process ends.

#include <memory>

#include "platform/desktop_ui.h"

class Menu {
 public:
  // The platform's call once the main loop runs.
  void applicationDidFinishLaunching();
  // Rebuilds the icon and applies it, its texts and the button's look from the current state.
  void picture();
  // The one-second timer: redraws when the capture indicator should change.
  void sign();
  // Ends the application: the socket file goes, then the main loop.
  void quit();

 private:
  std::unique_ptr<StatusItem> item_;  // set once launching has served the socket
  bool capturing_ = false;
};

// The look of the status item in a state.
StatusLook statusLook(const std::string& name, bool paused, bool capturing, StatusIcon icon);
