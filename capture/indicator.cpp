#include "capture/indicator.h"

#include "capture/capturing.h"

namespace qc {

void captureUntilAtLeast(double date) {
  // Only `work` writes, so a plain read then write cannot lose another writer's date.
  if (date > capturingUntil.load()) capturingUntil.store(date);
}

void captureEnded() { capturingUntil.store(now()); }

}  // namespace qc
