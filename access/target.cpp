#include "access/target.h"

#include "access/attributes.h"
#include "platform/platform.h"
#include "base/failure.h"

namespace {
std::optional<Element> windowIn(const std::optional<AxValue>& value) {
  if (!value) return std::nullopt;
  if (auto* element = std::get_if<Element>(&*value); element && *element) return *element;
  return std::nullopt;
}
}  // namespace

Target target(const Json& params) {
  const std::string* id = stringMember(params, "app");
  if (!id || id->empty()) fail("`app` is the app's id, from `apps`");
  if (!accessibility().trusted()) fail(machine().words().accessibilityRefused);
  auto app = running(*id);
  if (!app) fail(*id + " is not running; open it first");

  Target chosen;
  chosen.id = *id;
  chosen.pid = app->pid;
  chosen.app = accessibility().application(app->pid);
  accessibility().setTimeout(chosen.app, 3.0);

  auto candidate = windowIn(attribute(chosen.app, "AXMainWindow"));
  if (!candidate) candidate = windowIn(attribute(chosen.app, "AXFocusedWindow"));
  if (!candidate) {
    if (auto list = attribute(chosen.app, "AXWindows"))
      if (auto* windows = std::get_if<std::vector<Element>>(&*list); windows && !windows->empty() && windows->front())
        candidate = windows->front();
  }
  // Only the one candidate is tested: a main window without a usable frame is not replaced.
  std::optional<Rect> box = candidate ? frame(*candidate) : std::nullopt;
  if (!box || box->width < 1 || box->height < 1) fail(app->name.value_or(*id) + " has no window; open one first");
  chosen.window = *candidate;
  chosen.frame = *box;
  return chosen;
}
