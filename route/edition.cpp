// The edition file shipped in the bundle: replacement wording and the links the menu offers.

#include <cstdio>
#include <string_view>

#include "base/json.h"
#include "route/files.h"
#include "route/route.h"
#include "base/text.h"
#include "base/json_value.h"

namespace qc {

namespace {
nlohmann::json parsedFile(const std::string& path) {
  auto text = readWhole(path);
  if (!text || !shallowEnough(*text)) return nullptr;
  auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  return parsed.is_discarded() ? nlohmann::json(nullptr) : parsed;
}

bool allStrings(const nlohmann::json& object) {
  if (!object.is_object()) return false;
  for (const auto& value : object)
    if (!value.is_string()) return false;
  return true;
}

// Percent-encodes every byte but the unreserved characters, so that the text stays one value of the
// query: "/", "?", "@" or "#" in it could otherwise move the link to another path or host.
std::string queryEncoded(std::string_view text) {
  constexpr std::string_view KEPT = "-._~";
  std::string encoded;
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 KEPT.find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

// An https address with a host, made only of the characters an address may hold as they are.
bool webAddress(std::string_view url) {
  constexpr std::string_view SCHEME = "https://";
  if (url.substr(0, SCHEME.size()) != SCHEME) return false;
  std::string_view rest = url.substr(SCHEME.size());
  size_t hostEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, hostEnd);
  size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host.empty() || host.front() == ':') return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

void replaceAll(std::string& text, std::string_view what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}
}  // namespace

std::optional<std::string> Route::wording(const std::string& key) const {
  auto all = parsedFile(edition);
  if (!all.is_object()) return std::nullopt;
  auto words = all.find("wording");
  if (words == all.end() || !words->is_object()) return std::nullopt;
  auto found = words->find(key);
  if (found == words->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string Route::device() const {
  auto text = readWhole(folder + "/.quorvane/control-machine");
  // Bytes that are not UTF-8 make the identity unreadable: repaired, it would name another device.
  if (!text || !isValidUtf8(*text)) return {};
  return trimmed(*text);
}

std::vector<Link> Route::links() const {
  auto all = parsedFile(edition);
  if (!all.is_object()) return {};
  auto list = all.find("links");
  if (list == all.end() || !list->is_array()) return {};
  for (const auto& item : *list)
    if (!allStrings(item)) return {};  // one odd element and the edition's links are not trusted
  std::string identity = device();
  std::vector<Link> found;
  for (const auto& item : *list) {
    if (!item.contains("title") || !item.contains("url")) continue;
    auto title = item["title"].get<std::string>();
    auto url = item["url"].get<std::string>();
    if (url.rfind("https://", 0) != 0) continue;
    bool needsDevice = url.find("{device}") != std::string::npos;
    if (needsDevice && identity.empty()) continue;
    if (needsDevice) replaceAll(url, "{device}", queryEncoded(identity));
    if (!webAddress(url)) continue;
    found.push_back({title, url});
  }
  return found;
}

}  // namespace qc
