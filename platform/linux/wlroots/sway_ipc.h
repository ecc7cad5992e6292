#pragma once
// sway's IPC socket (SWAYSOCK): its window tree, and commands. Each call opens a connection of its
// own, so callers on any thread may use it, and has a deadline: a sway that stopped answering
// makes it fail with "does not answer" instead of waiting for ever.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"

namespace qc {

struct SwayWindow {
  int64_t id = 0;  // the container's id
  int32_t pid = 0;
  std::string appId;  // app_id, or the X11 class of an Xwayland window
  std::string title;
  Rect surface;  // where the window's surface lies on the screen (its size is the content's)
  bool focused = false;
  bool visible = true;
  bool floating = false;
};

// The windows of a get_tree reply, in tree order. The surface of a window is its container's rect
// moved by its window_rect (the content's place in the container, past sway's own border).
std::vector<SwayWindow> swayWindows(const nlohmann::json& tree);

class SwayIpc {
 public:
  // The socket of SWAYSOCK; nothing when the session is not sway's.
  static std::optional<SwayIpc> fromEnvironment();
  // Each call gives up after `deadline`, from connecting to the reply's last byte.
  explicit SwayIpc(std::string socket, std::chrono::milliseconds deadline = DEADLINE)
      : socket_(std::move(socket)), deadline_(deadline) {}
  static constexpr std::chrono::milliseconds DEADLINE{5000};

  // Throws Failure(`failure` + why).
  std::vector<SwayWindow> windows(const std::string& failure) const;
  // Runs a sway command (`[con_id=4] focus`); throws Failure(`failure` + why) when sway refuses it.
  void command(const std::string& text, const std::string& failure) const;

 private:
  nlohmann::json ask(uint32_t type, const std::string& payload, const std::string& failure) const;
  std::string socket_;
  std::chrono::milliseconds deadline_;
};

}  // namespace qc
