#include "capture/capturing.h"

#include "base/clock.h"

std::atomic<double> capturingUntil{DISTANT_PAST};
