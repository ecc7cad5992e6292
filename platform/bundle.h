#pragma once
// The application bundle this executable runs from, laid out as <Name>.app/Contents/MacOS/<exe>
// with Contents/Info.plist and Contents/Resources. Plain portable code: every backend finds its
// bundle the same way.

#include <map>
#include <optional>
#include <string>
#include <string_view>

struct Bundle {
  std::string path;                            // the bundle's folder, or the executable's folder
  std::map<std::string, std::string> strings;  // the info dictionary's string values

  bool isApp() const { return path.size() >= 4 && path.compare(path.size() - 4, 4, ".app") == 0; }
  std::optional<std::string> info(const std::string& key) const;
  // Path of Contents/Resources/<name>.<extension> when that file exists.
  std::optional<std::string> resource(const std::string& name, const std::string& extension) const;
};

// The full path of the running executable; empty when the system cannot tell it.
std::string ownExecutable();
// The bundle of the running executable.
Bundle mainBundle();
// The bundle that holds `executable` (a path inside Contents/MacOS), or its folder otherwise.
Bundle bundleOf(const std::string& executable);
// The string values of an Info.plist in XML or binary form; empty when it cannot be read.
std::map<std::string, std::string> readInfo(const std::string& plistPath);
// The same for the file's bytes; empty when they are not a property list with a dictionary at top.
std::map<std::string, std::string> infoStrings(std::string_view data);
