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

// The subsystems' functions are named as the handlers are, hence their global qualification.
namespace commands {
Json hello(const Json&, Session*) { return ::hello(); }
Json apps(const Json&, Session*) { return ::apps(); }
Json open(const Json& params, const Steps& steps) { return ::open(params, steps); }
Json window(const Json& params, Session*) { return ::window(params); }
Json screenshot(const Json& params, const Steps& steps) { return ::screenshot(params, steps); }
Json read(const Json& params, Session* asking) { return readIn(params, readsOf(asking)); }
Json find(const Json& params, Session*) { return ::find(params); }
Json locate(const Json& params, Session*) { return ::locate(params); }
Json activate(const Json& params, Session*) { return ::activate(params); }
Json fill(const Json& params, Session*) { return ::fill(params); }
Json click(const Json& params, Session*) { return ::click(params); }
Json move(const Json& params, Session*) { return ::move(params); }
Json drag(const Json& params, Session*) { return ::drag(params); }
Json scroll(const Json& params, Session*) { return ::scroll(params); }
Json type(const Json& params, Session*) { return ::type(params); }
Json key(const Json& params, Session*) { return ::key(params); }
Json wait(const Json& params, const Steps& steps) { return waitFor(params, steps); }
Json cursor(const Json& params, Session*) { return ::cursor(params); }
Json recordStart(const Json& params, Session*) { return ::recordStart(params); }
Json recordStop(const Json& params, Session*) { return ::recordStop(params); }
Json frames(const Json& params, Session*) { return ::frames(params); }
Json storage(const Json&, Session*) { return ::storage(); }
Json sessions(const Json&, Session*) { return connected(); }
Json clear(const Json& params, Session*) { return ::clear(params); }
}  // namespace commands
