#pragma once
// The "frames" command: evenly spaced pictures out of a kept recording.

#include <string>

#include "base/json.h"
#include "request/requests.h"

namespace qc {

Json frames(const FramesRequest& request);

// The recording a "recording" parameter names: its last path component without any ".mp4".
std::string cleanRecordingName(const std::string& given);

}  // namespace qc
