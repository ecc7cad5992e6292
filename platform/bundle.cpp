/*
 * Works out from the executable's path which folder holds its resources, and reads the string
 * entries of the Info.plist there. bundleOf() decides the layout first, since the contents folder
 * it sets is what both the plist reading and later resource() lookups start from. Parsing goes
 * through libplist, whose trees, text buffers and iterator are handed to owners as they are
 * obtained. Unreadable or unsuitable data ends in an empty map rather than an error.
 */
#include "platform/bundle.h"

#include <plist/plist.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

namespace qc {

namespace fs = std::filesystem;

std::optional<std::string> Bundle::info(const std::string& key) const {
  auto found = strings.find(key);
  if (found == strings.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> Bundle::resource(const std::string& name, const std::string& extension) const {
  if (contents.empty()) return std::nullopt;
  fs::path file = fs::path(contents) / "Resources" / (name + "." + extension);
  std::error_code error;
  // With the error_code overload, a missing or unreachable file counts as absent instead of
  // throwing.
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  return file.string();
}

std::map<std::string, std::string> readInfo(const std::string& plistPath) {
  std::ifstream in(plistPath, std::ios::binary);
  if (!in) return {};
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return infoStrings(data);
}

std::map<std::string, std::string> infoStrings(std::string_view data) {
  std::map<std::string, std::string> strings;
  // libplist takes a 32-bit length, so larger data is turned away before the cast could cut it
  // short.
  if (data.empty() || data.size() > std::numeric_limits<uint32_t>::max()) return strings;
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  std::unique_ptr<void, decltype(&plist_free)> owned(root, &plist_free);
  // A binary list may hold keys with NUL bytes inside, on which libplist's key getter aborts the
  // process; its XML form cuts keys at the NUL, so a binary list is read through it.
  if (root && data.substr(0, 8) == "bplist00") {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::unique_ptr<char, decltype(&free)> ownedXml(xml, &free);
    // Cleared first, so that a failed conversion leaves null and ends in an empty map. The binary
    // tree stays owned until reset() below frees it and takes over the new one.
    root = nullptr;
    if (xml) plist_from_memory(xml, length, &root);
    owned.reset(root);
  }
  if (!root || plist_get_node_type(root) != PLIST_DICT) return strings;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(root, &iter);
  std::unique_ptr<void, decltype(&free)> ownedIter(iter, &free);
  while (true) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root, iter, &key, &value);
    // A null key is how the iteration reports its end.
    if (!key) break;
    std::unique_ptr<char, decltype(&free)> ownedKey(key, &free);
    // The buffer itself rather than plist_get_string_val, which aborts on a NUL inside the text.
    if (value && plist_get_node_type(value) == PLIST_STRING)
      if (const char* text = plist_get_string_ptr(value, nullptr)) strings[key] = text;
  }
  return strings;
}

Bundle bundleOf(const std::string& executable) {
  Bundle bundle;
  bundle.executable = executable;
  fs::path exe(executable);
  fs::path folder = exe.parent_path();
  fs::path contents = folder.parent_path();
  fs::path app = contents.parent_path();
  // For /opt/x/bin/tool, `folder` is /opt/x/bin and this is the resource folder below /opt/x.
  fs::path resources = folder.parent_path() / INSTALLED_RESOURCES;
  std::error_code error;
  if (folder.filename() == "MacOS" && contents.filename() == "Contents" && app.extension() == ".app") {
    bundle.layout = Layout::App;
    bundle.path = app.string();
    bundle.contents = contents.string();
  } else if (folder.filename() == "bin" && fs::is_regular_file(resources / "Info.plist", error)) {
    bundle.layout = Layout::Installed;
    bundle.path = bundle.contents = resources.string();
  } else {
    // Returning here leaves `contents` empty, so resource() finds nothing and no plist is read.
    bundle.path = folder.string();
    return bundle;
  }
  bundle.strings = readInfo(bundle.contents + "/Info.plist");
  return bundle;
}

std::string ownExecutable() {
  std::error_code error;
  // The link exists on Linux; where it cannot be read the path is empty, and bundleOf() then gives
  // a Loose bundle.
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

Bundle mainBundle() { return bundleOf(ownExecutable()); }

}  // namespace qc
