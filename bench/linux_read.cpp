// Reading a real GTK window on a private headless desktop: milliseconds per examined element for
// `read` (tree and interactive forms), against libatspi walking the same window one call at a time
// and reading the same attributes, and against pyatspi's walk when Debian's python3 has pyatspi.
//
//   bench_linux_read            the benchmark's own window (a little over 2000 elements)
//   bench_linux_read factory    the GTK widget factory
//   bench_linux_read firefox    Firefox ESR on the tests' orders page (about 4,000 objects): whole
//                               reads against pyatspi's walk of the same page, wall and processor
//                               time per read
// (libatspi connects once per process, so each run reads one desktop.)

#include <atspi/atspi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/desktop.h"
#include "bench/support/measure.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "protocol/answer.h"
#include "process/globals.h"
#include "base/failure.h"
#include "base/json_value.h"

namespace qc {

namespace {
bool furniture(AtspiRole role) { return role == ATSPI_ROLE_SCROLL_BAR || role == ATSPI_ROLE_SEPARATOR; }

// The plain walk: every object's role, name, description and states, its extents, its text or
// value where it has one, and its children one index at a time.
size_t walk(AtspiAccessible* object) {
  size_t seen = 1;
  GError* error = nullptr;
  AtspiRole role = atspi_accessible_get_role(object, &error);
  g_clear_error(&error);
  g_free(atspi_accessible_get_name(object, &error));
  g_clear_error(&error);
  g_free(atspi_accessible_get_description(object, &error));
  g_clear_error(&error);
  if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) g_object_unref(states);
  if (furniture(role)) return seen;
  if (AtspiComponent* component = atspi_accessible_get_component_iface(object)) {
    g_free(atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error));
    g_clear_error(&error);
    g_object_unref(component);
  }
  if (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT) {
    if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
      g_free(atspi_text_get_text(text, 0, -1, &error));
      g_clear_error(&error);
      g_object_unref(text);
    }
  }
  if (role == ATSPI_ROLE_SLIDER || role == ATSPI_ROLE_SPIN_BUTTON || role == ATSPI_ROLE_PROGRESS_BAR) {
    if (AtspiValue* value = atspi_accessible_get_value_iface(object)) {
      atspi_value_get_current_value(value, &error);
      g_clear_error(&error);
      g_object_unref(value);
    }
  }
  gint count = atspi_accessible_get_child_count(object, &error);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
    g_clear_error(&error);
    if (!child) continue;
    seen += walk(child);
    g_object_unref(child);
  }
  return seen;
}

// The application's first showing window in libatspi's terms.
AtspiAccessible* plainWindow(int pid) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  gint apps = atspi_accessible_get_child_count(desktop, nullptr);
  AtspiAccessible* found = nullptr;
  for (gint i = 0; i < apps && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    if (static_cast<int>(atspi_accessible_get_process_id(app, nullptr)) == pid) {
      gint windows = atspi_accessible_get_child_count(app, nullptr);
      for (gint w = 0; w < windows && !found; ++w) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
        if (!window) continue;
        AtspiStateSet* states = atspi_accessible_get_state_set(window);
        if (atspi_state_set_contains(states, ATSPI_STATE_SHOWING))
          found = window;
        else
          g_object_unref(window);
        g_object_unref(states);
      }
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return found;
}

const char* PYATSPI_WALK = R"(
import sys, time, pyatspi
from gi.repository import Atspi
pid = int(sys.argv[1])
FURNITURE = (pyatspi.ROLE_SCROLL_BAR, pyatspi.ROLE_SEPARATOR)
TEXTS = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT)
VALUES = (pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_PROGRESS_BAR)
def walk(o):
    seen = 1
    role = o.getRole(); o.name; o.description; o.getState()
    if role in FURNITURE: return seen
    try: o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError: pass
    if role in TEXTS: o.queryText().getText(0, -1)
    if role in VALUES: o.queryValue().currentValue
    for i in range(o.childCount):
        c = o.getChildAtIndex(i)
        if c is not None: seen += walk(c)
    return seen
app = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id() == pid][0]
window = [w for w in app if w.getState().contains(pyatspi.STATE_SHOWING)][0]
# As in the C walk: libatspi takes the application's cache answer with caching on, then goes
# one call at a time.
walk(window)
app.set_cache_mask(Atspi.Cache.NONE)
app.clear_cache()
start = time.monotonic(); cpu = time.process_time(); count = 0; runs = 0
while time.monotonic() - start < 3.0 or runs < 2:
    count = walk(window); runs += 1
print(count, (time.monotonic() - start) / runs, (time.process_time() - cpu) / runs)
)";

// pyatspi's seconds per element, or nothing when Debian's python3 has no pyatspi; `cpu` gets its
// processor seconds per walk.
std::optional<double> pyatspi(int pid, size_t& count, double* cpu = nullptr) {
  if (std::system("/usr/bin/python3 -c 'import pyatspi' >/dev/null 2>&1") != 0) return std::nullopt;
  char pattern[] = "/tmp/qc-bench-walk-XXXXXX.py";
  int fd = mkstemps(pattern, 3);
  if (fd < 0) return std::nullopt;
  FILE* script = fdopen(fd, "w");
  std::fputs(PYATSPI_WALK, script);
  std::fclose(script);
  std::string command = "/usr/bin/python3 " + std::string(pattern) + " " + std::to_string(pid);
  FILE* out = popen(command.c_str(), "r");
  double seconds = 0, processor = 0;
  size_t seen = 0;
  bool read = out && std::fscanf(out, "%zu %lf %lf", &seen, &seconds, &processor) == 3;
  if (cpu) *cpu = processor;
  if (out) pclose(out);
  std::remove(pattern);
  if (!read || seen == 0) return std::nullopt;
  count = seen;
  return seconds / static_cast<double>(seen);
}

void measure(const std::string& title, const std::string& how) {
  Desktop desktop(how);
  if (!desktop.ok()) {
    std::printf("%s: the headless desktop did not start\n", title.c_str());
    return;
  }
  auto state = std::make_shared<LinuxDesktop>();
  usePlatform(makeLinuxPlatform(state));
  std::string id;
  for (const auto& app : workspace().running())
    if (app.pid == desktop.pid() && app.id) id = *app.id;
  Json params = {{"app", id}};
  Json interactive = {{"app", id}, {"filter", "interactive"}};

  AtspiAccessible* window = plainWindow(desktop.pid());
  if (!window) {
    std::printf("%s: libatspi finds no window\n", title.c_str());
    usePlatform(nullptr);
    return;
  }
  // libatspi asks the application for its whole cache when it first meets it, and handles the
  // answer expecting caching on (with it off, it calls back into the bus from the handler and
  // hangs). A first walk takes that answer; then caching goes off, for one call at a time.
  walk(window);
  AtspiAccessible* app = atspi_accessible_get_application(window, nullptr);
  atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
  atspi_accessible_clear_cache(app);
  g_object_unref(app);
  size_t examined = walk(window);
  double plain = secondsPerCall([&] { walk(window); }, 3.0) / static_cast<double>(examined);
  g_object_unref(window);

  size_t calls = 0, batches = 0;
  auto reading = [&](const Json& asked) {
    return secondsPerCall(
               [&] {
                 machine().refresh();
                 Json answered = work.sync([&] { return answer("read", asked); });  // as requests are
                 calls = state->tree.calls();
                 batches = state->tree.batches();
                 if (!answered.is_array() || answered.empty()) std::abort();
               },
               3.0) /
           static_cast<double>(examined);
  };
  std::printf("%s: %zu examined elements\n", title.c_str(), examined);
  try {
    double tree = reading(params);
    report("read, tree form, per examined element", tree, "libatspi, one call at a time", plain);
    std::printf("    %.3f ms against %.3f ms per element; %zu calls in %zu batches per reading\n", tree * 1e3,
                plain * 1e3, calls, batches);
    double flat = reading(interactive);
    report("read, interactive form, per examined element", flat, "libatspi, one call at a time", plain);
    size_t pyCount = 0;
    if (auto python = pyatspi(desktop.pid(), pyCount))
      report("read, tree form, per examined element", tree, "pyatspi (" + std::to_string(pyCount) + " elements)",
             *python);
    else
      std::printf("    pyatspi is not installed for /usr/bin/python3; no figure for it\n");
  } catch (const Failure& failure) {
    std::printf("    read failed: %s\n", failure.message.c_str());
  }
  usePlatform(nullptr);
}
// Processor seconds this process has used.
double processorSeconds() {
  struct rusage used;
  getrusage(RUSAGE_SELF, &used);
  return double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
         double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

// Whole reads of a web page against pyatspi's walk of the same page: milliseconds per object and
// processor time per read. A read leaves out what is not on the screen (the rows scrolled out);
// pyatspi's walk visits every object, so both are given per read as well.
void measurePage() {
  char profile[] = "/tmp/qc-bench-firefox-XXXXXX";
  if (!mkdtemp(profile)) std::abort();
  std::string page = std::string(QC_SOURCE_DIR) + "/tests/fixtures/web/orders.html";
  {
    Desktop desktop(std::string("--run firefox-esr --new-instance --profile ") + profile + " file://" + page);
    if (!desktop.ok()) {
      std::printf("Firefox: the headless desktop did not start\n");
      return;
    }
    auto state = std::make_shared<LinuxDesktop>();
    usePlatform(makeLinuxPlatform(state));
    Json params = {{"app", "firefox-esr"}};
    // The page is read once it is laid out: its paragraph has its place.
    for (int tries = 0; tries < 100; ++tries) {
      machine().refresh();
      Json answered = work.sync([&] { return answer("read", params); });
      if (answered.dump().find("Nothing was sent yet.") != std::string::npos) break;
      usleep(200000);
    }
    size_t entries = 0;
    std::function<void(const Json&)> count = [&](const Json& list) {
      for (const Json& entry : list) {
        ++entries;
        if (auto kids = entry.find("children"); kids != entry.end()) count(*kids);
      }
    };
    size_t calls = 0;
    // Firefox goes on working for a few seconds after the page has loaded (over a processor's
    // worth): reads then would time that work as much as their own.
    usleep(2000000);
    double cpuBefore = processorSeconds();
    double appBefore = processSeconds(desktop.pid());
    size_t runs = 0;
    double wall = secondsPerCall(
        [&] {
          machine().refresh();
          Json answered = work.sync([&] { return answer("read", params); });
          calls = state->tree.calls();
          entries = 0;
          count(answered);
          ++runs;
        },
        3.0);
    double cpu = (processorSeconds() - cpuBefore) / double(runs);
    // What answering costs Firefox itself (its main process, where its accessibility answers, with
    // whatever else it does meanwhile): the part of a read's wall time the helper cannot lower.
    double app = (processSeconds(desktop.pid()) - appBefore) / double(runs);
    size_t walked = 0;
    double pyCpu = 0;
    auto python = pyatspi(desktop.pid(), walked, &pyCpu);
    std::printf("Firefox ESR, orders page: a whole read gives %zu entries with %zu calls\n", entries, calls);
    std::printf("    read:    %8.1f ms and %8.1f ms processor time per read, %.4f ms per entry\n", wall * 1e3,
                cpu * 1e3, wall * 1e3 / double(entries));
    std::printf("    Firefox: %8.1f ms processor time per read (its main process)\n", app * 1e3);
    if (python)
      std::printf("    pyatspi: %8.1f ms and %8.1f ms processor time per walk of %zu objects, %.4f ms per object\n",
                  *python * double(walked) * 1e3, pyCpu * 1e3, walked, *python * 1e3);
    else
      std::printf("    pyatspi is not installed for /usr/bin/python3; no figure for it\n");
    usePlatform(nullptr);
  }
  std::system(("rm -rf '" + std::string(profile) + "'").c_str());
}
}  // namespace

}  // namespace qc

using namespace qc;

int main(int argc, char** argv) {
  // Nothing of the machine's own desktop is used.
  unsetenv("DISPLAY");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (argc > 1 && std::string(argv[1]) == "firefox") {
    measurePage();
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "factory") {
    measure("the GTK widget factory", "--app");
    return 0;
  }
#ifdef QC_BENCH_WINDOW
  measure("the benchmark's GTK window", std::string("--run ") + QC_BENCH_WINDOW);
#else
  std::printf("the benchmark's GTK window was not built (no GTK 3 development files); try: factory\n");
#endif
  return 0;
}
