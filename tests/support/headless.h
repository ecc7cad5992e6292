#pragma once
// A private headless desktop for tests (scripts/desktop.sh): a display server (Xvfb, or a
// Wayland compositor), a session bus with the accessibility bus, and an application on it. It is stopped, every process
// by its id, when the value goes.

#include <string>
#include <vector>

#include "tests/support/child.h"

namespace qc {

class HeadlessDesktop {
 public:
  // With `program` empty, the GTK widget factory is the application. `session` is the script's
  // --session: "x11" or a Wayland family ("mutter").
  explicit HeadlessDesktop(const std::vector<std::string>& program = {}, const std::string& session = "x11");
  ~HeadlessDesktop();
  HeadlessDesktop(const HeadlessDesktop&) = delete;
  HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;

  // The variables that run a program on this desktop (and on nothing else).
  const Environment& environment() const { return environment_; }
  // Puts those variables into this process's own environment.
  void enter() const;
  int appPid() const { return appPid_; }
  // A file in the desktop's private folder.
  std::string file(const std::string& name) const { return folder_.file(name); }

 private:
  TempDir folder_;
  Environment environment_;
  int appPid_ = 0;
};

}  // namespace qc
