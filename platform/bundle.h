#pragma once
// Where the executable finds its bundle's contents (Info.plist, Resources/, Helpers/). Two layouts
// carry them:
// - an application bundle, <Name>.app/Contents/MacOS/<exe> with Contents/Info.plist beside MacOS;
// - an installation under a prefix, <prefix>/bin/<exe> with the resource folder
//   <prefix>/share/quorvane-control/ laid out as a bundle's Contents folder (its Info.plist marks it).
// Plain portable code: every backend finds its bundle the same way.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qc {

enum class Layout {
  Loose,      // neither: a build folder, a copied executable
  App,        // inside <Name>.app
  Installed,  // <prefix>/bin with <prefix>/share/quorvane-control
};

struct Bundle {
  std::string path;        // the .app folder, the installed resource folder, or the executable's folder
  std::string contents;    // the folder holding Info.plist, Resources/ and Helpers/; empty when Loose
  std::string executable;  // the running executable's path, as it was given
  Layout layout = Layout::Loose;
  std::map<std::string, std::string> strings;  // the info dictionary's string values

  bool isApp() const { return layout == Layout::App; }
  bool installed() const { return layout == Layout::Installed; }
  std::optional<std::string> info(const std::string& key) const;
  // Path of <contents>/Resources/<name>.<extension> when that file exists.
  std::optional<std::string> resource(const std::string& name, const std::string& extension) const;
};

// The installed resource folder's path below the prefix.
inline constexpr std::string_view INSTALLED_RESOURCES = "share/quorvane-control";

// The full path of the running executable; empty when the system cannot tell it.
std::string ownExecutable();
// The bundle of the running executable.
Bundle mainBundle();
// The bundle that holds `executable`: an application bundle when it is inside Contents/MacOS of a
// .app folder, an installation when it is in <prefix>/bin and <prefix>/share/quorvane-control holds
// an Info.plist, otherwise its folder.
Bundle bundleOf(const std::string& executable);
// The string values of an Info.plist in XML or binary form; empty when it cannot be read.
std::map<std::string, std::string> readInfo(const std::string& plistPath);
// The same for the file's bytes; empty when they are not a property list with a dictionary at top.
std::map<std::string, std::string> infoStrings(std::string_view data);

}  // namespace qc
