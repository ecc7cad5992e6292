/*
 * Lists running and installed applications and starts them, by matching processes, ids, paths and
 * content types to the desktop entries that the shared desktop object holds. openFolder() and
 * openLink() each reduce their argument to a URI and a content type for openWith(), which finds
 * the default handler's entry. openWith() and open() both end in start(), whose result is empty on
 * success and otherwise says what went wrong.
 */
#include "platform/linux/linux_workspace.h"

#include <gio/gio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/launch.h"
#include "platform/linux/applications/chromium_switch.h"
#include "platform/linux/applications/desktop_entries.h"
#include "platform/linux/applications/detached.h"
#include "platform/linux/dbus/glib_handles.h"

namespace qc {

namespace {
// How an entry, or a process without one, is started.
std::optional<std::string> start(const DesktopEntry& entry, const std::string& uri = "", const std::string& file = "") {
  auto command = commandLine(entry.exec, uri, file);
  if (!command) return "its desktop entry has no command to run";
  Detached what;
  // Chromium-based programs show their pages to the helper only with this switch.
  what.command = withRendererAccessibility(std::move(*command));
  what.folder = entry.workingFolder;
  // The started process can be matched to its entry, as GIO's launcher lets it be.
  what.added["GIO_LAUNCHED_DESKTOP_FILE"] = entry.path;
  // Named apart from `added` because its value, the started process's own pid, does not exist
  // until the process does.
  what.ownPid.push_back("GIO_LAUNCHED_DESKTOP_FILE_PID");
  return startDetached(what);
}
}  // namespace

std::vector<RunningApp> LinuxWorkspace::running() {
  return desktop_->running([this] {
    WindowSystem* system = desktop_->system();
    std::vector<SystemWindow> windows = system ? system->windows() : std::vector<SystemWindow>{};
    // Processes in the accessibility desktop's order, then those that only have windows.
    std::vector<int32_t> order;
    std::map<int32_t, std::string> busNames;
    std::set<int32_t> seen;
    int32_t self = static_cast<int32_t>(::getpid());
    for (const BusApp& app : desktop_->busApps()) {
      // The insert comes last, so only a usable pid is marked as seen, and the first bus entry of
      // a pid gives its name.
      if (app.pid <= 0 || app.pid == self || !seen.insert(app.pid).second) continue;
      order.push_back(app.pid);
      busNames[app.pid] = app.name;
    }
    // With bus pids 40 and 50 and windows of 50 and 60, the order becomes 40, 50, 60.
    for (const SystemWindow& window : windows)
      if (window.pid > 0 && window.pid != self && seen.insert(window.pid).second) order.push_back(window.pid);

    std::vector<RunningApp> apps;
    for (int32_t pid : order) {
      // The first window that is no popup stands for the process. One with popups only is still
      // listed, but they do not make it a regular application.
      const SystemWindow* shown = nullptr;
      for (const SystemWindow& window : windows)
        if (window.pid == pid && !window.popup && !shown) shown = &window;
      auto entry = desktop_->entries.of(pid, shown ? shown->appId : "", shown ? shown->instance : "",
                                        shown ? shown->className : "");
      RunningApp app;
      app.pid = pid;
      if (entry) {
        app.id = entry->id;
        app.name = entry->name;
      } else {
        // Without an entry, the executable names the application.
        std::string executable = executableName(pid);
        if (executable.empty()) continue;
        app.id = executable;
        // A process found by its windows alone has no bus name: the lookup then gives an empty
        // string, and the executable's name is used.
        const std::string& named = busNames[pid];
        app.name = named.empty() ? executable : named;
      }
      app.regular = (entry && entry->shown) || shown != nullptr;
      // A process that is gone between the two looks is left out rather than shown as ended.
      if (::kill(pid, 0) != 0 && errno == ESRCH) continue;
      apps.push_back(std::move(app));
    }
    return apps;
  });
}

std::vector<std::string> LinuxWorkspace::applicationFolders() { return desktop_->entries.folders(); }

std::optional<std::vector<InstalledEntry>> LinuxWorkspace::entries(const std::string& folder) {
  // Nothing from the lookup is passed on as nothing, so callers can tell it from a folder whose
  // list is empty.
  auto found = desktop_->entries.in(folder);
  if (!found) return std::nullopt;
  std::vector<InstalledEntry> listed;
  for (const DesktopEntry& entry : *found)
    if (entry.shown) listed.push_back({entry.name + ".app", entry.id});
  return listed;
}

std::optional<std::string> LinuxWorkspace::locate(const std::string& id) {
  // Any application entry can be started, also one kept out of menus.
  auto entry = desktop_->entries.byId(id);
  if (!entry || entry->exec.empty()) return std::nullopt;
  return entry->path;
}

void LinuxWorkspace::open(const std::string& location, std::function<void(std::optional<std::string>)> done) {
  // Looked up before the thread starts, so the thread owns its copy of the entry and uses nothing
  // of this object. `done` runs on that thread, once, whether the start succeeds or not.
  auto entry = desktop_->entries.byPath(location);
  std::thread([entry = std::move(entry), done = std::move(done)] {
    if (!entry || !entry->application) return done("there is no application entry at that place");
    done(start(*entry));
  }).detach();
}

bool LinuxWorkspace::openWith(const std::string& uri, const std::string& type) {
  GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_type(type.c_str(), FALSE));
  // The id belongs to the handler, so `handler` has to stay alive until the entry is found.
  const char* id = handler ? g_app_info_get_id(handler.get()) : nullptr;
  if (!id) return false;
  auto entry = desktop_->entries.byId(desktopId(id));
  if (!entry) return false;
  GObjectPtr<GFile> target(g_file_new_for_uri(uri.c_str()));
  // Null when the URI has no local path, as with a mailto link; the command line then gets the URI
  // and an empty file.
  GCharPtr local(g_file_get_path(target.get()));
  return !start(*entry, uri, local ? local.get() : "");
}

bool LinuxWorkspace::openFolder(const std::string& path) {
  GObjectPtr<GFile> folder(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(folder.get()));
  return openWith(uri.get(), "inode/directory");
}

bool LinuxWorkspace::openLink(const std::string& url) {
  GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
  if (!scheme) return false;
  // A url that begins with "mailto:" asks for the handler of "x-scheme-handler/mailto".
  return openWith(url, "x-scheme-handler/" + std::string(scheme.get()));
}

bool LinuxWorkspace::launchInBackground(const Bundle& bundle) { return launchTray(bundle); }

}  // namespace qc
