#pragma once
// Relay mode: joins an agent host's standard input and output to the running menu-bar
// application's socket, starting the application first when it is not serving yet.

#include <string>

#include "base/fd.h"

namespace qc {

// A connection to the running tray application's socket. When none serves, starts the tray
// application of this program's bundle or installation in the background and waits up to about
// five seconds for it. Empty when it cannot be reached. Every face that passes agents on to the
// tray reaches it through here.
Fd reach();

// What an agent is told when no application can be reached.
std::string notRunning();

// Never returns: exits 0 once standard input has ended and every reply has been written, or 69
// when no application can be reached.
[[noreturn]] void relay();

}  // namespace qc
