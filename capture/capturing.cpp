#include "capture/capturing.h"

std::atomic<double> capturingUntil{DISTANT_PAST};
