#pragma once
// The applications the desktop knows: XDG desktop entries (".desktop" files) in the application
// folders of the XDG data directories. An entry's id is its desktop-file id without ".desktop".

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qc {

struct DesktopEntry {
  std::string id;
  std::string path;
  std::string name;  // Name, in the user's language where the entry has it
  std::string exec;  // Exec as written (unescaped)
  std::string tryExec;
  std::string workingFolder;  // Path
  std::string startupWMClass;
  bool application = false;  // Type=Application
  bool shown = false;        // an application the person is meant to see in menus
};

// The file name of the program process `pid` runs, without the " (deleted)" the kernel adds once the
// file has been replaced (as a package upgrade does to a running program); its command name when
// the executable cannot be read.
std::string executableName(pid_t pid);

// The executable file a program name runs: the name itself when it has a folder, else the first on
// PATH; empty when there is none.
std::string programFile(const std::string& program);

// The parts of one entry file, or nothing when it is not a desktop entry.
std::optional<DesktopEntry> parseDesktopEntry(const std::string& text, const std::string& id, const std::string& path);
// The desktop-file id of a file below an application folder: its relative path with "/" turned
// into "-", less ".desktop".
std::string desktopId(const std::string& relative);
// The command line of an Exec value, split as the desktop-entry format quotes it, with the field
// codes taken out. Given a target (a link or a file as a URI), the file and link codes (%f, %F,
// %u, %U) stand for it, and it is added at the end when the value has none of them. Nothing when
// the value is malformed or names no program.
std::optional<std::vector<std::string>> commandLine(const std::string& exec, const std::string& uri = "",
                                                    const std::string& file = "");

class DesktopEntries {
 public:
  // The application folders, most important first ($XDG_DATA_HOME, then $XDG_DATA_DIRS).
  std::vector<std::string> folders() const;
  // Every entry directly in or below one folder; nothing when it cannot be listed.
  std::optional<std::vector<DesktopEntry>> in(const std::string& folder);
  // The entry that wins for an id: the first folder's.
  std::optional<DesktopEntry> byId(const std::string& id);
  std::optional<DesktopEntry> byPath(const std::string& path);

  // The entry of a running process: from the desktop file it was launched from, its GTK application
  // id, its window class, or its executable's name, in this order.
  std::optional<DesktopEntry> of(pid_t pid, const std::string& gtkApplicationId, const std::string& instance,
                                 const std::string& className);

 private:
  struct Folder {
    std::vector<DesktopEntry> entries;
    int64_t changed = 0;
    bool listed = false;
    std::chrono::steady_clock::time_point looked;  // when the folder was last looked at
  };
  // The entries of a folder, read again when the folder or one below it changed.
  const Folder& folder(const std::string& path);
  std::vector<const DesktopEntry*> all();

  std::recursive_mutex lock_;
  std::map<std::string, Folder> folders_;
};

}  // namespace qc
