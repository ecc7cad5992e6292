#pragma once
// Relay mode: joins an agent host's standard input and output to the running menu-bar
// application's socket, starting the application first when it is not serving yet.

#include <string>

#include "base/fd.h"

// A connection to the application's socket; run from a bundle, the application is started first
// when nobody answers (waiting about five seconds for it). Empty when it cannot be reached.
Fd reach();

// What an agent is told when no application can be reached.
std::string notRunning();

// Never returns: exits 0 once standard input has ended and every reply has been written, or 69
// when no application can be reached.
[[noreturn]] void relay();
