#pragma once
// A request's params, parsed once into its command's struct (request/requests.h) after the
// command's rows in request/commands.h. Parsing never fails: an unusable parameter is kept as its
// refusal, told when the command uses it.

#include <string_view>
#include <vector>

#include "base/json.h"
#include "request/requests.h"

namespace qc {

OpenRequest openRequest(const Json& params);
WindowRequest windowRequest(const Json& params);
ScreenshotRequest screenshotRequest(const Json& params);
ReadRequest readRequest(const Json& params);
FindRequest findRequest(const Json& params);
ElementRequest locateRequest(const Json& params);
ElementRequest activateRequest(const Json& params);
FillRequest fillRequest(const Json& params);
ClickRequest clickRequest(const Json& params);
MoveRequest moveRequest(const Json& params);
DragRequest dragRequest(const Json& params);
ScrollRequest scrollRequest(const Json& params);
TypeRequest typeRequest(const Json& params);
KeyRequest keyRequest(const Json& params);
WaitRequest waitRequest(const Json& params);
CursorRequest cursorRequest(const Json& params);
RecordStartRequest recordStartRequest(const Json& params);
RecordStopRequest recordStopRequest(const Json& params);
FramesRequest framesRequest(const Json& params);
ClearRequest clearRequest(const Json& params);

// The parameters the parsing of `method` reads, in its order, for the tests that hold the parsing
// to the table; empty for a command without parameters.
std::vector<std::string_view> parsedParams(std::string_view method);

}  // namespace qc
