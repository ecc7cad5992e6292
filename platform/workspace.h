#pragma once
// The workspace port: running applications, installed applications in the application folders,
// starting one, opening folders and links, and starting this program's own bundle.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/bundle.h"

namespace qc {

struct RunningApp {
  std::optional<std::string> id;  // bundle identifier
  int32_t pid = 0;
  std::optional<std::string> name;  // localized name
  bool regular = true;              // an ordinary application (activation policy regular)
  bool terminated = false;
};

struct InstalledEntry {
  std::string entry;              // the folder entry, e.g. "Notes.app"
  std::optional<std::string> id;  // its bundle identifier, when it is a bundle that has one
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // In the order the system gives them.
  virtual std::vector<RunningApp> running() = 0;
  // The application folders, in the order they are searched.
  virtual std::vector<std::string> applicationFolders() = 0;
  // The direct entries of one folder; nothing when it cannot be listed.
  virtual std::optional<std::vector<InstalledEntry>> entries(const std::string& folder) = 0;
  // Where the application with this bundle identifier is installed; nothing when it is not.
  virtual std::optional<std::string> locate(const std::string& id) = 0;
  // Starts the application at `location` without bringing it to the front. `done` is called once,
  // on a thread of the backend's, with an error description or nothing.
  virtual void open(const std::string& location, std::function<void(std::optional<std::string>)> done) = 0;
  virtual bool openFolder(const std::string& path) = 0;
  virtual bool openLink(const std::string& url) = 0;
  // Starts the tray application of `bundle` (this program's own) in the background and returns once
  // the launcher has returned; false when it could not be started.
  virtual bool launchInBackground(const Bundle& bundle) = 0;
};

}  // namespace qc
