#pragma once
// Relay mode: joins an agent host's standard input and output to the running menu-bar
// application's socket, starting the application first when it is not serving yet.

// Never returns: exits 0 once standard input has ended and every reply has been written, or 69
// when no application can be reached.
[[noreturn]] void relay();
