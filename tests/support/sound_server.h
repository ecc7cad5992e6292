#pragma once
// A private PulseAudio server for tests: one output that plays into nothing, its socket in a
// temporary folder, no authentication, nothing read from or written to the real session. It is
// ended, by its process id, when the value goes.

#include <memory>
#include <string>

#include "tests/support/child.h"

namespace qc {

class SoundServer {
 public:
  // The socket the server listens on (it need not exist yet).
  explicit SoundServer(std::string socket);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // The value of PULSE_SERVER that reaches a server at `socket`.
  static std::string address(const std::string& socket) { return "unix:" + socket; }
  // A shell command that plays loud noise to the server at `socket` until it is ended.
  static std::string noiseCommand(const std::string& socket);

 private:
  TempDir home_;
  std::unique_ptr<Child> server_;
};

}  // namespace qc
