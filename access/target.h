#pragma once
// The application and window a command acts on. What was found is kept and used again while the
// platform says nothing about the desktop's windows changed; on any doubt it is found anew.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/workspace.h"
#include "request/requests.h"

namespace qc {

struct Target {
  std::string id;    // the bundle identifier as the agent sent it
  std::string name;  // the application's name, for messages
  int32_t pid = 0;
  Element app;     // the application element
  Element window;  // the chosen window
  Rect frame;      // the window's frame in screen points; at least 1 × 1
};

// How long the application may take to answer any one call.
inline constexpr double ANSWER_SECONDS = 3.0;

// Resolves the `app` parameter, or fails with the message an agent can act on (its refusal first).
Target target(const AppId& app);

// The running app with this id as the last lookup of its window found it, else as the desktop
// lists it now; for naming it, as nothing is checked.
std::optional<RunningApp> runningApp(const std::string& id);

// Fails with the message that the target's application did not answer in time (a call took longer
// than ANSWER_SECONDS, or the whole reading longer than its deadline).
[[noreturn]] void unanswered(const Target& target);

}  // namespace qc
