// The executable's entry: process-wide values first, then one of its modes.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mcp/serve.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "process/globals.h"
#include "protocol/handle.h"
#include "protocol/stdio.h"
#include "server/relay.h"

using namespace qc;

int main(int argc, char** argv) {
  // A write to a peer that has gone must fail with an error, never end the process.
  ::signal(SIGPIPE, SIG_IGN);
  // Likewise a write past the file-size limit: the recording that made it fails with its message.
  ::signal(SIGXFSZ, SIG_IGN);

  BUNDLE = mainBundle();
  readNames(BUNDLE);
  choosePlatform();
  Folders folders = machine().folders(STORE);
  RECORDINGS = folders.recordings;
  KEPT_BYTES = keptBytes(std::getenv("QUORVANE_CONTROL_RECORDINGS_BYTES"));
  SUPPORT = folders.support;
  SOCKET = SUPPORT + "/control.sock";
  if (argc > 1) asked = std::string(argv[1]);

  if (asked == "connect") relay();
  if (asked == "mcp") {
    mcp();
    return 0;
  }
  // Inside an application bundle every start but --stdio is the tray application; an installed
  // executable is it only when asked by name, so that agent hosts given the bare path get stdio.
  bool tray = BUNDLE.isApp() ? asked != "--stdio" : BUNDLE.installed() && asked == "tray";
  if (tray) {
    Menu menu;
    ui().run([&] { menu.launch(); }, [&] { menu.quit(); });
    // Connection threads may still be inside a job on `work`: the process ends here without
    // running the destructors of the globals they use.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  stdio();
  return 0;
}
