/*
 * Runs a PulseAudio daemon as a child process and builds the shell command that plays noise into
 * it. The constructor returns only once a client has reached the daemon through its socket, so a
 * caller can connect at once. The daemon's home, runtime and state folders all lie under home_,
 * which therefore has to outlive the process.
 */
#include "tests/support/sound_server.h"
#include "base/json_value.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace qc {

namespace {
// How long the server may take to answer.
constexpr auto DEADLINE = std::chrono::seconds(30);

// Single quotes keep the shell from expanding anything inside; a quote in the text closes the
// string, adds an escaped quote and reopens it, so a'b becomes 'a'\''b'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
}  // namespace

std::string SoundServer::noiseCommand(const std::string& socket) {
  return "env PULSE_SERVER=" + quoted(address(socket)) +
         " pacat --raw --rate=48000 --channels=2 --format=s16le </dev/urandom >/dev/null 2>&1";
}

SoundServer::SoundServer(std::string socket) {
  // Nothing of the real session: no home, no session bus, no display, no other server.
  const Environment env{{"HOME", home_.path()},
                        {"XDG_RUNTIME_DIR", home_.file("")},
                        {"XDG_CONFIG_HOME", home_.file("config")},
                        {"PULSE_RUNTIME_PATH", home_.file("runtime")},
                        {"PULSE_STATE_PATH", home_.file("state")},
                        {"DBUS_SESSION_BUS_ADDRESS", "\x01unset"},
                        {"DISPLAY", "\x01unset"},
                        {"PULSE_SERVER", "\x01unset"}};
  server_ = std::make_unique<Child>(
      std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--log-level=error", "-L", "module-null-sink", "-L",
                               "module-native-protocol-unix auth-anonymous=1 socket=" + socket},
      env);
  const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
  // The socket may exist before the server answers on it, so readiness is a successful request,
  // tried every 20 ms.
  while (runChild({"pactl", "info"}, "", {{"PULSE_SERVER", address(socket)}, {"HOME", home_.path()}}).status != 0) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the sound server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Ends the server while its home folder still exists.
SoundServer::~SoundServer() { server_.reset(); }

}  // namespace qc
