#include "capture/indicator.h"

#include "capture/capturing.h"
#include "process/globals.h"

namespace qc {

void captureUntilAtLeast(double date) {
  requireWork("the capture indicator");
  // Only `work` writes, so a plain read then write cannot lose another writer's date.
  if (date > capturingUntil.load()) capturingUntil.store(date);
}

void captureEnded() {
  requireWork("the capture indicator");
  capturingUntil.store(now());
}

}  // namespace qc
