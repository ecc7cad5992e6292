/*
 * Starts the indicator's date at DISTANT_PAST, so it begins switched off.
 */
#include "capture/capturing.h"

namespace qc {

std::atomic<double> capturingUntil{DISTANT_PAST};

}  // namespace qc
