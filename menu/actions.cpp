// What the status menu's agent, storage, permission and quit items do.

#include <sys/socket.h>
#include <unistd.h>

#include <exception>

#include "base/folders.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "process/globals.h"
#include "recording/kept.h"
#include "request/parse.h"
#include "route/route.h"
#include "protocol/sessions.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Where System Settings shows the Screen Recording privacy page.
constexpr const char* SCREEN_RECORDING_SETTINGS =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

// `clear` with `what`, on `work`; whatever it answers or throws is of no interest to the person.
void clearing(const std::string& what) {
  work.sync([&what] {
    try {
      clear(clearRequest(Json{{"what", what}}));
    } catch (const std::exception&) {
    }
  });
}

// The sentence refusing the recordings folder, shown to the person; whether it was refused.
bool refusedRecordings(std::optional<std::string> why) {
  if (!why) return false;
  ui().alert(Alert{"The recordings folder cannot be used", *why, {}, false});
  return true;
}
}  // namespace

void Menu::pause() {
  work.sync([] { paused = !paused; });
  showLook();
}

void Menu::disconnect() {
  // Each connection's own thread sees its end, removes its session and closes the descriptor.
  work.sync([] {
    for (const auto& [fd, session] : *sessions) ::shutdown(fd, SHUT_RDWR);
  });
}

void Menu::reveal() {
  // A folder that is not ours is never shown as if it held the recordings.
  if (refusedRecordings(work.sync([] { return ownFolder(RECORDINGS); }))) return;
  workspace().openFolder(RECORDINGS);
}

void Menu::deleteRecordings() {
  // The machine's words are read on `work`, where a backend may change them.
  const std::string machineName = work.sync([] { return machine().words().thisMachine; });
  Alert confirm{"Delete all recordings?",
                "They are removed from " + machineName +
                    " and cannot be brought back. A recording that is still running is kept.",
                {"Delete", "Cancel"},
                /*destructiveFirst=*/true};
  if (refusedRecordings(work.sync([] { return recordingsRefused(); }))) return;
  if (ui().alert(confirm) == 0) clearing("recordings");
}

void Menu::forget() { clearing("cache"); }

void Menu::accessibility() { qc::accessibility().trustedPrompting(); }

void Menu::recording() {
  if (capture().request()) return;
  workspace().openLink(SCREEN_RECORDING_SETTINGS);
}

void Menu::quit() {
  // Only an instance that serves the socket has a connection to end and a socket file to remove;
  // one that failed to start leaves the running instance's alone.
  if (item_) {
    Route::shared().end();
    ::unlink(SOCKET.c_str());
  }
  ui().quit();
}

}  // namespace qc
