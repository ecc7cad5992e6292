#pragma once
// The workspace of the Linux desktop. Only starting this program's own bundle is built so far; the
// rest (XDG desktop entries) answers that this desktop cannot do it yet.

#include "platform/workspace.h"

class LinuxWorkspace : public Workspace {
 public:
  std::vector<RunningApp> running() override;
  std::vector<std::string> applicationFolders() override;
  std::optional<std::vector<InstalledEntry>> entries(const std::string& folder) override;
  std::optional<std::string> locate(const std::string& id) override;
  void open(const std::string& location, std::function<void(std::optional<std::string>)> done) override;
  bool openFolder(const std::string& path) override;
  bool openLink(const std::string& url) override;
  bool launchInBackground(const std::string& bundlePath) override;
};
