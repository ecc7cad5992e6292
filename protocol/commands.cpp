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

namespace qc {

// The subsystems' functions are named as the handlers are, hence their global qualification.
namespace commands {
Json hello(const Json&, Session*) { return qc::hello(); }
Json apps(const Json&, Session*) { return qc::apps(); }
Json open(const Json& params, const Steps& steps) { return qc::open(params, steps); }
Json window(const Json& params, Session*) { return qc::window(params); }
Json screenshot(const Json& params, const Steps& steps) { return qc::screenshot(params, steps); }
Json read(const Json& params, Session* asking) { return readIn(params, readsOf(asking)); }
Json find(const Json& params, Session*) { return qc::find(params); }
Json locate(const Json& params, Session*) { return qc::locate(params); }
Json activate(const Json& params, Session*) { return qc::activate(params); }
Json fill(const Json& params, Session*) { return qc::fill(params); }
Json click(const Json& params, Session*) { return qc::click(params); }
Json move(const Json& params, Session*) { return qc::move(params); }
Json drag(const Json& params, Session*) { return qc::drag(params); }
Json scroll(const Json& params, Session*) { return qc::scroll(params); }
Json type(const Json& params, Session*) { return qc::type(params); }
Json key(const Json& params, Session*) { return qc::key(params); }
Json wait(const Json& params, const Steps& steps) { return waitFor(params, steps); }
Json cursor(const Json& params, Session*) { return qc::cursor(params); }
Json recordStart(const Json& params, Session*) { return qc::recordStart(params); }
Json recordStop(const Json& params, Session*) { return qc::recordStop(params); }
Json frames(const Json& params, Session*) { return qc::frames(params); }
Json storage(const Json&, Session*) { return qc::storage(); }
Json sessions(const Json&, Session*) { return connected(); }
Json clear(const Json& params, Session*) { return qc::clear(params); }
}  // namespace commands

}  // namespace qc
