// The executable's entry: process-wide values first, then one of three modes.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "protocol/globals.h"
#include "protocol/handle.h"
#include "protocol/stdio.h"

int main(int argc, char** argv) {
  // A write to a peer that has gone must fail with an error, never end the process.
  ::signal(SIGPIPE, SIG_IGN);

  BUNDLE = mainBundle();
  readNames(BUNDLE);
  choosePlatform();
  Folders folders = machine().folders(STORE);
  RECORDINGS = folders.recordings;
  KEPT_BYTES = keptBytes(std::getenv("QUORVANE_CONTROL_RECORDINGS_BYTES"));
  SUPPORT = folders.support;
  SOCKET = SUPPORT + "/control.sock";
  if (argc > 1) asked = std::string(argv[1]);

  if (asked == "connect") {
    std::fprintf(stderr, "%s cannot relay to the menu-bar application yet\n", NAME.c_str());
    return 1;
  }
  if (asked != "--stdio" && BUNDLE.isApp()) {
    std::fprintf(stderr, "%s cannot run as a menu-bar application yet; use --stdio\n", NAME.c_str());
    return 1;
  }
  stdio();
  return 0;
}
