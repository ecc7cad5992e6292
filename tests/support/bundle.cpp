/*
 * Lays out on disk what a test needs to run the helper, either as an app bundle or as an
 * installation under a prefix. Both copy the built executable, write an Info.plist beside a
 * Resources folder, and return the paths to use. The remote connection's runtime is a separate
 * later step, since it needs a node found on PATH.
 */
#include "tests/support/bundle.h"

#include <plist/plist.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "tests/support/child.h"

namespace qc {

namespace fs = std::filesystem;

namespace {
// A copy, not a link: the helper finds its bundle from its own resolved path.
void copyHelper(const fs::path& to) {
  fs::create_directories(to.parent_path());
  // The copy keeps the permission bits, so it can be executed.
  fs::copy_file(helperPath(), to, fs::copy_options::overwrite_existing);
}

void writeInfo(const fs::path& contents, const std::map<std::string, std::string>& info, PlistForm form) {
  // This also creates `contents` itself, which the stream below would not do.
  fs::create_directories(contents / "Resources");
  plist_t dict = plist_new_dict();
  // The dictionary owns the nodes put into it, so freeing it frees them too.
  std::unique_ptr<void, decltype(&plist_free)> owned(dict, &plist_free);
  // Set before the loop, so an entry of the same key in `info` replaces it.
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("com.quorvane.control.test"));
  for (const auto& [key, value] : info) plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
  char* data = nullptr;
  uint32_t length = 0;
  if (form == PlistForm::Xml)
    plist_to_xml(dict, &data, &length);
  else
    plist_to_bin(dict, &data, &length);
  {
    std::ofstream out(contents / "Info.plist", std::ios::binary);
    // Written by length, as the binary form can contain zero bytes.
    out.write(data, length);
  }
  std::free(data);
}
}  // namespace

TestBundle makeBundle(const std::string& folder, const std::string& name,
                      const std::map<std::string, std::string>& info, PlistForm form) {
  fs::path app = fs::path(folder) / (name + ".app");
  fs::path exe = app / "Contents" / "MacOS" / "quorvane-control";
  copyHelper(exe);
  writeInfo(app / "Contents", info, form);
  return TestBundle{app.string(), exe.string(), (app / "Contents").string()};
}

TestBundle makeInstalled(const std::string& prefix, const std::map<std::string, std::string>& info) {
  fs::path exe = fs::path(prefix) / "bin" / "quorvane-control";
  fs::path resources = fs::path(prefix) / "share" / "quorvane-control";
  copyHelper(exe);
  writeInfo(resources, info, PlistForm::Xml);
  // With no .app folder, the resource folder serves as contents too, which is where addRuntime
  // puts its files.
  return TestBundle{resources.string(), exe.string(), resources.string()};
}

std::string nodePath() {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  // For "/a:/b" `at` goes 0, 3, 6 and the loop ends, 6 being past the length of 5.
  while (at <= folders.size()) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    fs::path candidate = fs::path(folders.substr(at, end - at)) / "node";
    // An empty entry, as in "/a::/b", is skipped and not taken as the current folder.
    if (end > at && ::access(candidate.c_str(), X_OK) == 0) return fs::canonical(candidate).string();
    at = end + 1;
  }
  return {};
}

void addRuntime(const TestBundle& bundle) {
  std::string node = nodePath();
  if (node.empty()) throw std::runtime_error("node is not installed (scripts/packages.txt lists it)");
  fs::path contents = bundle.contents;
  fs::create_directories(contents / "Helpers");
  // An existing link makes this throw, so a bundle can get its runtime only once.
  fs::create_symlink(node, contents / "Helpers" / "node");
  fs::copy(fs::path(QC_SOURCE_DIR) / "tests" / "fixtures" / "control", contents / "Resources" / "control",
           fs::copy_options::recursive);
}

}  // namespace qc
