#pragma once
// The only writers of `capturingUntil`. They belong to `work` and stop the process, naming the
// indicator, when called from another thread.

// A capture runs until at least `date`: the indicator never moves back for it.

namespace qc {

void captureUntilAtLeast(double date);
// The last running recording has ended: the indicator goes off now.
void captureEnded();

}  // namespace qc
