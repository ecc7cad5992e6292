/*
 * Answers which applications run and which are installed from the desktop's world, and simulates
 * opening them by adding to its running list. Opening a folder or link only records an event.
 * Lookups run under the desktop's lock and return copies, so results stay valid after a reload.
 */
#include <algorithm>
#include <thread>

#include "platform/launch.h"
#include "platform/sim/sim_ports.h"
#include "base/json_value.h"

namespace qc {

namespace {
// The order matters: locate takes the first match in it. The "~" is compared as written, so the
// desktop file must spell that folder the same way.
constexpr const char* FOLDERS[] = {"/Applications", "/System/Applications", "/System/Applications/Utilities",
                                   "/Applications/Utilities", "~/Applications"};

// The pointer leads into the world, so it may be used only while the desktop's lock is held.
const SimFolderEntry* installed(const SimWorld& world, const std::string& location) {
  for (const auto& [folder, entries] : world.folders)
    for (const auto& entry : entries)
      if (folder + "/" + entry.entry == location) return &entry;
  return nullptr;
}
}  // namespace

std::vector<RunningApp> SimWorkspace::running() {
  return desktop_->with([](SimWorld& world) {
    std::vector<RunningApp> apps;
    apps.reserve(world.running.size());
    for (const SimApp& app : world.running) apps.push_back({app.id, app.pid, app.name, app.regular, app.terminated});
    return apps;
  });
}

std::vector<std::string> SimWorkspace::applicationFolders() { return {std::begin(FOLDERS), std::end(FOLDERS)}; }

std::optional<std::vector<InstalledEntry>> SimWorkspace::entries(const std::string& folder) {
  return desktop_->with([&](SimWorld& world) -> std::optional<std::vector<InstalledEntry>> {
    for (const auto& [name, listed] : world.folders) {
      if (name != folder) continue;
      std::vector<InstalledEntry> result;
      for (const auto& entry : listed) result.push_back({entry.entry, entry.id});
      return result;
    }
    // An unlisted folder gives nothing, while a listed one without entries gives an empty list.
    return std::nullopt;
  });
}

std::optional<std::string> SimWorkspace::locate(const std::string& id) {
  return desktop_->with([&](SimWorld& world) -> std::optional<std::string> {
    for (const char* folder : FOLDERS)
      for (const auto& [name, listed] : world.folders)
        if (name == folder)
          for (const auto& entry : listed)
            if (entry.id == id) return name + "/" + entry.entry;
    return std::nullopt;
  });
}

void SimWorkspace::open(const std::string& location, std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> error;
  // The result says whether the application hangs; a refusal travels through error instead. With
  // "fail:No memory" the five characters of the prefix are dropped and error is "No memory".
  bool hang = desktop_->with([&](SimWorld& world) {
    const SimFolderEntry* entry = installed(world, location);
    if (!entry) {
      error = "The application cannot be found.";
      return false;
    }
    if (entry->open == "hang") return true;
    if (entry->open.rfind("fail:", 0) == 0) {
      error = entry->open.substr(5);
      return false;
    }
    // A terminated application does not count as running, so opening it adds it again; a live one
    // is left as it is and the open still succeeds.
    bool already = std::any_of(world.running.begin(), world.running.end(),
                               [&](const SimApp& app) { return app.id == entry->id && !app.terminated; });
    if (!already) {
      if (entry->app.is_object()) {
        world.add(entry->app);
      } else {
        // One above the highest pid in use, and at least 1000: with 40 and 1200 running it is
        // 1201.
        int32_t pid = 1000;
        for (const SimApp& app : world.running) pid = std::max(pid, app.pid + 1);
        // The last four characters, meant for ".app", are cut: "Notes.app" becomes "Notes", and a
        // name of four or fewer becomes empty.
        Json made = {{"pid", pid},
                     {"name", entry->entry.substr(0, entry->entry.size() >= 4 ? entry->entry.size() - 4 : 0)}};
        if (entry->id) made["id"] = *entry->id;
        world.add(made);
      }
    }
    return false;
  });
  if (hang) return;  // the completion never comes
  // Called from a thread of its own, after the desktop's lock is released, so done may use the
  // desktop again; it must not count on the caller's thread.
  std::thread([done = std::move(done), error] { done(error); }).detach();
}

// What would be opened is recorded, so that tests can tell what a menu item opens.
bool SimWorkspace::openFolder(const std::string& path) { return opened({{"type", "open-folder"}, {"path", path}}); }

bool SimWorkspace::openLink(const std::string& url) { return opened({{"type", "open-link"}, {"url", url}}); }

// Turns a failure to record into false. A desktop that names no events file still gives true.
bool SimWorkspace::opened(const Json& event) {
  try {
    recordEvent(*desktop_, event);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
bool SimWorkspace::launchInBackground(const Bundle& bundle) { return launchTray(bundle); }

}  // namespace qc
