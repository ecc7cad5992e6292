#pragma once
// Applications on Linux are XDG desktop entries. Running applications are the processes on the
// accessibility desktop and those with top-level windows the window system lists, each matched to its entry; one is an
// ordinary application when its entry is shown in menus or it has a window. Installed
// applications are presented as the folder entries "<Name>.app" carrying the entry's id.

#include <memory>

#include "platform/linux/linux_desktop.h"
#include "platform/workspace.h"

namespace qc {

class LinuxWorkspace : public Workspace {
 public:
  explicit LinuxWorkspace(std::shared_ptr<LinuxDesktop> desktop) : desktop_(std::move(desktop)) {}
  std::vector<RunningApp> running() override;
  std::vector<std::string> applicationFolders() override;
  std::optional<std::vector<InstalledEntry>> entries(const std::string& folder) override;
  std::optional<std::string> locate(const std::string& id) override;
  void open(const std::string& location, std::function<void(std::optional<std::string>)> done) override;
  bool openFolder(const std::string& path) override;
  bool openLink(const std::string& url) override;
  bool launchInBackground(const Bundle& bundle) override;

 private:
  // Starts the default application for a link or file given by its URI and content type.
  bool openWith(const std::string& uri, const std::string& type);

  std::shared_ptr<LinuxDesktop> desktop_;
};

}  // namespace qc
