#include "access/target.h"

#include <optional>
#include <string>

#include "access/attributes.h"
#include "access/known_windows.h"
#include "platform/platform.h"
#include "base/failure.h"

namespace qc {

namespace {
std::optional<Element> windowIn(const std::optional<AxValue>& value) {
  if (!value) return std::nullopt;
  if (auto* element = std::get_if<Element>(&*value); element && *element) return *element;
  return std::nullopt;
}

// The app's window and its frame, found through the accessibility interface.
Target lookup(const std::string& id, const RunningApp& app) {
  Target chosen;
  chosen.id = id;
  chosen.pid = app.pid;
  chosen.name = app.name.value_or(id);
  chosen.app = accessibility().application(app.pid);
  accessibility().setTimeout(chosen.app, ANSWER_SECONDS);

  AxRead main = accessibility().attribute(chosen.app, "AXMainWindow");
  if (main.error == AxError::CannotComplete) unanswered(chosen);
  auto candidate = main.ok() ? windowIn(main.value) : std::nullopt;
  if (!candidate) candidate = windowIn(attribute(chosen.app, "AXFocusedWindow"));
  if (!candidate) {
    if (auto list = attribute(chosen.app, "AXWindows"))
      if (auto* windows = std::get_if<std::vector<Element>>(&*list); windows && !windows->empty() && windows->front())
        candidate = windows->front();
  }
  // Only the one candidate is tested: a main window without a usable frame is not replaced.
  std::optional<Rect> box = candidate ? frame(*candidate) : std::nullopt;
  if (!box || box->width < 1 || box->height < 1) fail(chosen.name + " has no window; open one first");
  chosen.window = *candidate;
  chosen.frame = *box;
  return chosen;
}
}  // namespace

void unanswered(const Target& target) {
  fail(target.name + " did not answer in time (it may be busy or stopped); try again when it responds");
}

std::optional<RunningApp> runningApp(const std::string& id) {
  if (auto known = knownWindows().app(id)) return known;
  return running(id);
}

Target target(const AppId& given) {
  const std::string* id = &*given;
  const std::optional<bool> allowed = accessibility().trust();
  if (!allowed) {
    // A bus too busy to answer is not a refusal: the application is named as one that did not
    // answer.
    Target asked;
    asked.name = *id;
    if (auto app = runningApp(*id); app && app->name) asked.name = *app->name;
    unanswered(asked);
  }
  if (!*allowed) fail(machine().words().accessibilityRefused);
  // Found anew only when something may have changed: the process ended, or any window of the
  // desktop came, went, moved, changed size or place in the stack, or the focus moved.
  if (auto known = knownWindows().kept(*id)) return *known;
  auto app = running(*id);
  if (!app) fail(*id + " is not running; open it first");
  const std::optional<uint64_t> state = accessibility().windowsState(app->pid);
  Target chosen = lookup(*id, *app);
  if (state) {
    // From now on a change of the window's title is a change of the windows' state too, so the
    // title read after this can be kept with the rest.
    accessibility().watchTitle(chosen.window);
    knownWindows().keep(*app, chosen, *state);
  }
  return chosen;
}

}  // namespace qc
