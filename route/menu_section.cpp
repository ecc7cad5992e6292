/*
 * Builds the menu section for the remote connection from what Route holds at that moment, and
 * turns clicks back into Route calls. routeSection appends the items in display order; ticks and
 * titles are fixed then, while the actions run later. Those actions keep a reference to the Route,
 * so it must outlive the menu, but they copy the keys, paths and names they need.
 */
#include "route/menu_section.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/platform.h"
#include "process/globals.h"

namespace qc {

namespace {
struct ModeTitle {
  const char* word;
  const char* title;
};
// The words are the ones parseAccounts accepts and Route::mode passes on; only the titles are free
// to change.
constexpr ModeTitle MODES[] = {
    {"read", "Look Only"}, {"draft", "Work In It"}, {"act", "Work In It and Ask Before Sending"}};

constexpr const char* ODD_ALIAS = "This account's name begins with \"-\", so what it may do cannot be set here";

// Has no action of its own: callers fill its `items` to make it a submenu.
MenuItem inner(const std::string& title, const std::string& symbol) {
  MenuItem item;
  item.title = title;
  item.symbol = symbol;
  return item;
}

// Sets `state` even when `on` is false, whereas `plain` leaves it as MenuItem starts out.
MenuItem choice(const std::string& title, std::function<void()> action, bool on,
                std::optional<std::string> symbol = std::nullopt) {
  MenuItem item;
  item.title = title;
  item.symbol = std::move(symbol);
  item.state = on;
  item.action = std::move(action);
  return item;
}

MenuItem plain(const std::string& title, std::function<void()> action, std::optional<std::string> symbol = {}) {
  MenuItem item;
  item.title = title;
  item.symbol = std::move(symbol);
  item.action = std::move(action);
  return item;
}

// A folders submenu: each listed folder (clicking removes it), then "Add a Folder…".
MenuItem folders(Route& route, const std::string& title, const std::string& symbol, const std::string& key) {
  MenuItem menu = inner(title, symbol);
  for (const auto& path : route.chosen(key))
    menu.items.push_back(choice(
        abbreviated(path), [&route, key, path] { route.toggle(key, path); }, true));
  menu.items.push_back(plain("Add a Folder…", [&route, key] { addFolder(route, key); }));
  return menu;
}

// HOME wins when set and not empty, then the user's password entry; empty when neither names a
// folder.
std::string home() {
  if (const char* set = std::getenv("HOME"); set && *set) return set;
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return user->pw_dir;
  return {};
}
}  // namespace

std::string abbreviated(const std::string& path) {
  std::string base = home();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Without a usable home folder, or with the root as home, paths stay as they are.
  if (base.empty() || base == "/") return path;
  if (path == base) return "~";
  // The slash check keeps siblings apart: with home "/home/u", "/home/u/docs" becomes "~/docs" but
  // "/home/u2/docs" is unchanged.
  if (path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/')
    return "~" + path.substr(base.size());
  return path;
}

// Chosen names come first in their own order, running or not, so that each can still be unticked;
// other running apps follow, sorted. With C and A chosen and A, D and B running, the result is C,
// A, B, D.
std::vector<std::string> appNames(const std::vector<std::string>& chosen) {
  std::vector<std::string> others;
  for (const RunningApp& app : workspace().running()) {
    if (!app.regular || app.terminated || !app.name) continue;
    if (*app.name == NAME) continue;
    if (std::find(chosen.begin(), chosen.end(), *app.name) != chosen.end()) continue;
    others.push_back(*app.name);
  }
  std::sort(others.begin(), others.end());
  std::vector<std::string> names = chosen;
  names.insert(names.end(), others.begin(), others.end());
  return names;
}

std::optional<std::string> pick() { return ui().pickFolder(); }

void addFolder(Route& route, const std::string& key) {
  auto picked = pick();
  if (!picked) return;
  // Read after the picker returns, so changes made while it was open count. Toggling a folder
  // already listed would remove it, hence the check before the toggle.
  auto listed = route.chosen(key);
  if (std::find(listed.begin(), listed.end(), *picked) != listed.end()) return;
  route.toggle(key, *picked);
}

void routeSection(std::vector<MenuItem>& menu, Route& route) {
  MenuItem header;
  header.title = "This Computer";
  header.header = true;
  menu.push_back(header);

  MenuItem status;
  status.title = route.status();
  status.enabled = false;
  menu.push_back(status);

  bool wanted = route.wanted();
  // The title follows `wanted` as read here, but the action asks again when clicked and reverses
  // the answer of that moment.
  menu.push_back(plain(
      wanted ? "Disconnect This Computer" : "Connect This Computer…", [&route] { route.connect(!route.wanted()); },
      wanted ? "xmark.circle" : "link"));

  for (const Link& link : route.links())
    menu.push_back(choice(
        link.title, [address = link.address] { workspace().openLink(address); }, false, "arrow.up.forward.square"));

  MenuItem apps = inner("Apps", "macwindow.on.rectangle");
  auto allowed = route.chosen("apps");
  for (const auto& name : appNames(allowed)) {
    bool on = std::find(allowed.begin(), allowed.end(), name) != allowed.end();
    apps.items.push_back(choice(
        name, [&route, name] { route.toggle("apps", name); }, on));
  }
  menu.push_back(apps);

  menu.push_back(folders(route, "Folders", "folder", "folders"));
  menu.push_back(folders(route, "Folders for Coding Agents", "chevron.left.forwardslash.chevron.right", "coding"));

  menu.push_back(choice(
      "Camera", [&route] { route.flip("camera"); }, route.on("camera"), "camera"));
  menu.push_back(choice(
      "Microphone", [&route] { route.flip("microphone"); }, route.on("microphone"), "mic"));

  auto accounts = route.accounts();
  // Without listed accounts the submenu is left out altogether, so anything added to the section
  // below this point would be skipped too.
  if (accounts.empty()) return;
  MenuItem done = inner("What May Be Done", "hand.raised");
  for (const Account& account : accounts) {
    MenuItem modes = inner(account.alias, "circle");
    // Route::mode ignores such an alias without a word, so the submenu gives the reason in place
    // of choices that would do nothing.
    if (!settableAlias(account.alias)) {
      // The runtime would read such a name as one of its options.
      MenuItem sentence;
      sentence.title = ODD_ALIAS;
      sentence.enabled = false;
      modes.items.push_back(sentence);
      done.items.push_back(modes);
      continue;
    }
    // A click only queues the change on the runtime's thread. The tick shows the mode from the
    // last refresh, so it moves once Route::mode has run and the menu is built again.
    for (const ModeTitle& mode : MODES)
      modes.items.push_back(choice(
          mode.title, [&route, alias = account.alias, word = std::string(mode.word)] { route.mode(alias, word); },
          account.mode == mode.word));
    done.items.push_back(modes);
  }
  menu.push_back(done);
}

}  // namespace qc
