#pragma once
// Closures on a GLib main context: the Linux desktop UI's main thread runs the default one.

#include <glib.h>

#include <functional>

namespace qc {

// Runs `task` once on the thread-default main context of the calling thread, when it is next idle.
void idle(std::function<void()> task);

// Calls `tick` every `seconds` on the default main context (any thread may ask), first `seconds`
// from now, for the life of the process.
void everyOnLoop(double seconds, std::function<void()> tick);

// Iterates the calling thread's default context until `done` is true: a modal wait that keeps
// the tray, the timers and D-Bus replies going meanwhile.
void iterateUntil(const bool& done);

}  // namespace qc
