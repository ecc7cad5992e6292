#pragma once
// The capture indicator's date: the person at the machine is shown that the screen is being
// captured while the current time is earlier than this. Written only on `work`; the main thread
// reads it without going through `work`.

#include <atomic>

#include "base/clock.h"

namespace qc {

extern std::atomic<double> capturingUntil;

}  // namespace qc
