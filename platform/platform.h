#pragma once
// The desktop backend, chosen once at start: the simulated desktop when QUORVANE_CONTROL_DESKTOP
// names a file, otherwise the build's native backend.

#include <memory>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/capture.h"
#include "platform/desktop_ui.h"
#include "platform/events.h"
#include "platform/machine.h"
#include "platform/workspace.h"

namespace qc {

struct Platform {
  std::unique_ptr<Machine> machine;
  std::unique_ptr<Accessibility> accessibility;
  std::unique_ptr<Events> events;
  std::unique_ptr<Capture> capture;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<DesktopUi> ui;
};

// Chooses the backend from the environment; called once by main before any other thread starts
// (a second call stops the process).
void choosePlatform();
// Installs a backend (tests use their own), likewise before the threads that use it start.
void usePlatform(std::unique_ptr<Platform> chosen);
// The chosen backend; used before main chose one, it stops the process with a message saying so.
Platform& platform();

// The ports of the chosen backend; a port the backend does not have yet throws a Failure saying so.
Machine& machine();
Accessibility& accessibility();
Events& events();
Capture& capture();
Workspace& workspace();
DesktopUi& ui();

// The first running, not terminated application with exactly this bundle identifier.
std::optional<RunningApp> running(const std::string& id);

}  // namespace qc
