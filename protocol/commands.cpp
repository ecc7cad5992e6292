/*
 * Fits the subsystems' differing functions to the two signatures the command table needs. A
 * handler turns the JSON params into a typed request where the command takes any, calls the
 * subsystem and returns its answer unchanged. Nothing is caught here, so a failure in parsing or
 * in the subsystem travels up to respond, which makes it the reply's error.
 */
#include "protocol/commands.h"

#include "access/actions.h"
#include "access/find.h"
#include "access/read_forms.h"
#include "apps/apps.h"
#include "capture/screenshot.h"
#include "capture/wait_for.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "protocol/answer.h"
#include "protocol/sessions.h"
#include "recording/frames.h"
#include "recording/kept.h"
#include "recording/record.h"
#include "request/parse.h"
#include "base/json_value.h"

namespace qc {

// Each handler parses the params once into its command's struct (request/parse.h) and hands that to
// the subsystem. The subsystems' functions are named as the handlers are, hence their global
// qualification.
namespace commands {
// Without the qualification, lookup would stop at the handler of the same name in this namespace.
// The params are ignored, so whatever a caller sends with this command raises no error.
Json hello(const Json&, Session*) { return qc::hello(); }
Json apps(const Json&, Session*) { return qc::apps(); }
// The params are parsed on the agent's own thread, before the first step. Parsing for this and the
// other waiting commands must therefore not touch state that belongs to `work`; such access has to
// go through `steps`.
Json open(const Json& params, const Steps& steps) { return qc::open(openRequest(params), steps); }
Json window(const Json& params, Session*) { return qc::window(windowRequest(params)); }
Json screenshot(const Json& params, const Steps& steps) { return qc::screenshot(screenshotRequest(params), steps); }
// The one handler that uses the session. `asking` is null for requests from standard input and is
// passed on unchecked, so readsOf has to accept null.
Json read(const Json& params, Session* asking) { return readIn(readRequest(params), readsOf(asking)); }
Json find(const Json& params, Session*) { return qc::find(findRequest(params)); }
Json locate(const Json& params, Session*) { return qc::locate(locateRequest(params)); }
Json activate(const Json& params, Session*) { return qc::activate(activateRequest(params)); }
Json fill(const Json& params, Session*) { return qc::fill(fillRequest(params)); }
Json click(const Json& params, Session*) { return qc::click(clickRequest(params)); }
Json move(const Json& params, Session*) { return qc::move(moveRequest(params)); }
Json drag(const Json& params, Session*) { return qc::drag(dragRequest(params)); }
Json scroll(const Json& params, Session*) { return qc::scroll(scrollRequest(params)); }
Json type(const Json& params, Session*) { return qc::type(typeRequest(params)); }
Json key(const Json& params, Session*) { return qc::key(keyRequest(params)); }
Json wait(const Json& params, const Steps& steps) { return waitFor(waitRequest(params), steps); }
Json cursor(const Json& params, Session*) { return qc::cursor(cursorRequest(params)); }
Json recordStart(const Json& params, Session*) { return qc::recordStart(recordStartRequest(params)); }
Json recordStop(const Json& params, Session*) { return qc::recordStop(recordStopRequest(params)); }
Json frames(const Json& params, Session*) { return qc::frames(framesRequest(params)); }
Json storage(const Json&, Session*) { return qc::storage(); }
Json sessions(const Json&, Session*) { return connected(); }
Json clear(const Json& params, Session*) { return qc::clear(clearRequest(params)); }
}  // namespace commands

}  // namespace qc
