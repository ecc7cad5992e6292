#pragma once
// The handlers of the command table (protocol/answer.cpp), one per method and named after it, in
// the table's two shapes: those that run whole on `work` take the asking agent's session (null on
// standard input); those that wait take the steps they run on `work` (base/steps.h). Each hands
// the request to the subsystem that does the work.

#include "base/json.h"
#include "base/steps.h"

namespace qc {

struct Session;

namespace commands {
Json hello(const Json& params, Session* asking);
Json apps(const Json& params, Session* asking);
Json open(const Json& params, const Steps& steps);
Json window(const Json& params, Session* asking);
Json screenshot(const Json& params, const Steps& steps);
Json read(const Json& params, Session* asking);
Json find(const Json& params, Session* asking);
Json locate(const Json& params, Session* asking);
Json activate(const Json& params, Session* asking);
Json fill(const Json& params, Session* asking);
Json click(const Json& params, Session* asking);
Json move(const Json& params, Session* asking);
Json drag(const Json& params, Session* asking);
Json scroll(const Json& params, Session* asking);
Json type(const Json& params, Session* asking);
Json key(const Json& params, Session* asking);
Json wait(const Json& params, const Steps& steps);
Json cursor(const Json& params, Session* asking);
Json recordStart(const Json& params, Session* asking);
Json recordStop(const Json& params, Session* asking);
Json frames(const Json& params, Session* asking);
Json storage(const Json& params, Session* asking);
Json sessions(const Json& params, Session* asking);
Json clear(const Json& params, Session* asking);
}  // namespace commands

}  // namespace qc
