#pragma once
// The "record_start" and "record_stop" commands.

#include <cmath>
#include <string>

#include "base/json.h"
#include "request/requests.h"

namespace qc {

// Starts recording the target's window to a new file in RECORDINGS; returns at once with the
// recording's name. It runs until record_stop names it or its time limit passes.
Json recordStart(const RecordStartRequest& request);
// Stops a running recording, or reports the file of one that already ended.
Json recordStop(const RecordStopRequest& request);

// The name of a recording of app `id` started at `date`: the local date and time, then the id
// without the characters that do not belong in a file name, cut to 40 characters.
std::string recordingName(const std::string& id, double date);

// Seconds within a recording as agents see them: one decimal place, halves away from zero.
inline double tenths(double seconds) { return std::round(seconds * 10) / 10; }

}  // namespace qc
