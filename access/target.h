#pragma once
// The application and window a command acts on, resolved afresh for every request.

#include <cstdint>
#include <string>

#include "platform/accessibility.h"
#include "base/json.h"

struct Target {
  std::string id;   // the bundle identifier as the agent sent it
  std::string name; // the application's name, for messages
  int32_t pid = 0;
  Element app;      // the application element
  Element window;   // the chosen window
  Rect frame;       // the window's frame in screen points; at least 1 × 1
};

// How long the application may take to answer any one call.
inline constexpr double ANSWER_SECONDS = 3.0;

// Resolves the `app` parameter, or fails with the message an agent can act on.
Target target(const Json& params);

// Fails with the message that the target's application did not answer in time (a call took longer
// than ANSWER_SECONDS, or the whole reading longer than its deadline).
[[noreturn]] void unanswered(const Target& target);
