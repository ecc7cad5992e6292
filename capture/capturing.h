#pragma once
// The capture indicator's date: the status item shows that a window is being captured while the
// time is earlier than this. Written on `work` by the capture and recording commands, read by the
// main thread without `work`; an atomic, so a read never sees half a date.

#include <atomic>

extern std::atomic<double> capturingUntil;
