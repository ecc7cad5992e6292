#include "tests/support/bundle.h"

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/child.h"

namespace fs = std::filesystem;

TestBundle makeBundle(const std::string& folder, const std::string& name,
                      const std::map<std::string, std::string>& info, PlistForm form) {
  fs::path app = fs::path(folder) / (name + ".app");
  fs::create_directories(app / "Contents" / "MacOS");
  fs::create_directories(app / "Contents" / "Resources");
  fs::path exe = app / "Contents" / "MacOS" / "quorvane-control";
  // A copy, not a link: the helper finds its bundle from its own resolved path.
  fs::copy_file(helperPath(), exe, fs::copy_options::overwrite_existing);

  plist_t dict = plist_new_dict();
  std::unique_ptr<void, decltype(&plist_free)> owned(dict, &plist_free);
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("com.quorvane.control.test"));
  for (const auto& [key, value] : info) plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
  char* data = nullptr;
  uint32_t length = 0;
  if (form == PlistForm::Xml)
    plist_to_xml(dict, &data, &length);
  else
    plist_to_bin(dict, &data, &length);
  {
    std::ofstream out(app / "Contents" / "Info.plist", std::ios::binary);
    out.write(data, length);
  }
  std::free(data);
  return TestBundle{app.string(), exe.string()};
}
