/*
 * Finds and reads desktop entries, and matches running processes to them. Each application folder
 * is read into a cache that is renewed when the folder, or one below it, has a new change time;
 * lookups by id, path or process then search the cached entries in folder order, so an earlier
 * folder wins. The cache is shared and guarded by one lock, which the public lookups take, while
 * folder() and all() rely on their caller holding it. Exec values stay as text until commandLine()
 * splits them, either to start a program or to compare its name with a process.
 */
#include "platform/linux/applications/desktop_entries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "platform/user_host.h"

namespace qc {

namespace fs = std::filesystem;

namespace {
// How long the folders below an application folder may go without being looked at again.
constexpr auto LOOK_AGAIN = std::chrono::milliseconds(500);

std::string lower(std::string text) {
  // The character is taken as unsigned because tolower is undefined for negative values, which the
  // bytes of UTF-8 text can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The escapes of string values: \s, \n, \t, \r and \\.
std::string unescaped(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char next = value[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        // Unknown escapes keep their backslash, which Exec needs: its \" and \$ belong to the
        // quoting that commandLine() undoes later. Thus \\$ in the file becomes \$ here and,
        // inside quotes, $ there.
        out += '\\', out += next;
    }
  }
  return out;
}

// The locale names to look for, best first, from LC_ALL, LC_MESSAGES or LANG:
// lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
std::vector<std::string> localeKeys() {
  const char* chosen = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, and the next one is asked.
    if (value && *value) {
      chosen = value;
      break;
    }
  }
  if (!chosen) return {};
  std::string locale = chosen;
  std::string modifier;
  // The modifier is cut off first, together with its @, because it stands after the character set.
  // From de_DE.UTF-8@euro this leaves de_DE and @euro, and the keys are de_DE@euro, de_DE, de@euro
  // and de.
  if (auto at = locale.find('@'); at != std::string::npos) {
    modifier = locale.substr(at);
    locale.erase(at);
  }
  if (auto dot = locale.find('.'); dot != std::string::npos) locale.erase(dot);
  std::string language = locale.substr(0, locale.find('_'));
  std::vector<std::string> keys;
  if (!modifier.empty() && locale != language) keys.push_back(locale + modifier);
  if (locale != language) keys.push_back(locale);
  if (!modifier.empty()) keys.push_back(language + modifier);
  keys.push_back(language);
  // C and POSIX name no language, so with C.UTF-8 the list ends up empty and the plain Name is
  // used.
  keys.erase(std::remove_if(keys.begin(), keys.end(), [](const std::string& k) { return k == "C" || k == "POSIX"; }),
             keys.end());
  return keys;
}

// One name in common is enough, as XDG_CURRENT_DESKTOP may itself hold several. Case counts.
bool intersects(const std::string& list, const std::vector<std::string>& desktops) {
  for (const auto& name : split(list, ";"))
    if (std::find(desktops.begin(), desktops.end(), name) != desktops.end()) return true;
  return false;
}

// A folder's change time in nanoseconds: two changes in one second are told apart.
int64_t changedTime(const std::string& path) {
  struct stat info;
  // 0 stands for a time that could not be read; folder() never takes it as proof that nothing
  // changed.
  if (::stat(path.c_str(), &info) != 0) return 0;
  return int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The launching environment's desktop file, when this very process was the one launched.
std::optional<std::string> launchedFrom(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return std::nullopt;
  std::string file, launchedPid, hint, variable;
  // The entries of environ are separated by zero bytes, not line ends.
  while (std::getline(in, variable, '\0')) {
    // The name must be followed directly by "=", or GIO_LAUNCHED_DESKTOP_FILE would also match the
    // variable that ends in _PID, which begins with the same letters.
    auto take = [&](const char* name, std::string& into) {
      size_t length = std::char_traits<char>::length(name);
      if (variable.compare(0, length, name) == 0 && variable.size() > length && variable[length] == '=')
        into = variable.substr(length + 1);
    };
    take("GIO_LAUNCHED_DESKTOP_FILE", file);
    take("GIO_LAUNCHED_DESKTOP_FILE_PID", launchedPid);
    take("BAMF_DESKTOP_FILE_HINT", hint);
  }
  // A launcher's variables are inherited by everything its application starts in turn; only the
  // process named in them was started from the file.
  if (!file.empty() && launchedPid == std::to_string(pid)) return file;
  if (!hint.empty()) return hint;
  return std::nullopt;
}

}  // namespace

// A name with a slash is not searched for on PATH, as in a shell. Execute permission is what
// counts, for this user.
std::string programFile(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : "";
  const char* path = std::getenv("PATH");
  for (const auto& folder : split(path ? path : "/usr/local/bin:/usr/bin:/bin", ":"))
    if (::access((folder + "/" + program).c_str(), X_OK) == 0) return folder + "/" + program;
  return "";
}

std::string desktopId(const std::string& relative) {
  std::string id = relative;
  std::replace(id.begin(), id.end(), '/', '-');
  const std::string suffix = ".desktop";
  // The size must exceed the suffix's, so a name that is nothing but the suffix does not become an
  // empty id.
  if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
    id.erase(id.size() - suffix.size());
  return id;
}

std::optional<DesktopEntry> parseDesktopEntry(const std::string& text, const std::string& id, const std::string& path) {
  std::map<std::string, std::string> keys;
  bool inGroup = false, seenGroup = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string clean = trimmed(line);
    if (clean.empty() || clean[0] == '#') continue;
    if (clean[0] == '[') {
      // Other groups, such as those of an entry's extra actions, have a Name and an Exec of their
      // own, which must not be mixed with the main ones.
      inGroup = clean == "[Desktop Entry]";
      seenGroup = seenGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    auto equals = clean.find('=');
    if (equals == std::string::npos) continue;
    std::string key = trimmed(clean.substr(0, equals));
    // The first of two equal keys wins. Values are stored still escaped, and value() unescapes
    // them when they are read.
    if (!keys.count(key)) keys[key] = trimmed(clean.substr(equals + 1));
  }
  if (!seenGroup) return std::nullopt;

  auto value = [&](const std::string& key) -> std::string {
    auto found = keys.find(key);
    return found == keys.end() ? std::string() : unescaped(found->second);
  };
  auto truth = [&](const std::string& key) { return value(key) == "true"; };

  DesktopEntry entry;
  entry.id = id;
  entry.path = path;
  entry.name = value("Name");
  // The keys come best first, so the search stops at the first translation that is not empty;
  // without one the plain Name set above stays.
  for (const auto& locale : localeKeys()) {
    if (auto found = keys.find("Name[" + locale + "]"); found != keys.end() && !found->second.empty()) {
      entry.name = unescaped(found->second);
      break;
    }
  }
  entry.exec = value("Exec");
  entry.tryExec = value("TryExec");
  entry.workingFolder = value("Path");
  entry.startupWMClass = value("StartupWMClass");
  entry.application = value("Type") == "Application";

  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  std::vector<std::string> desktops = split(current ? current : "", ":");
  bool shown =
      entry.application && !truth("NoDisplay") && !truth("Hidden") && !entry.name.empty() && !entry.exec.empty();
  // The keys are tested for presence first, because a missing OnlyShowIn means every desktop,
  // while one that names none of the current desktops hides the entry.
  if (shown && keys.count("OnlyShowIn")) shown = intersects(value("OnlyShowIn"), desktops);
  if (shown && keys.count("NotShowIn")) shown = !intersects(value("NotShowIn"), desktops);
  // TryExec names a program that must be installed for the entry to be offered.
  if (shown && !entry.tryExec.empty()) shown = !programFile(entry.tryExec).empty();
  entry.shown = shown;
  if (truth("Hidden")) entry.application = false;  // Hidden means the entry was deleted
  return entry;
}

// Walks the value once, collecting a word in `current` until an unquoted blank ends it. Given a
// target with uri U and file F, `view %u` gives view and U, while `view %f` and plain `view` both
// give view and F. Without a target, both codes vanish.
std::optional<std::vector<std::string>> commandLine(const std::string& exec, const std::string& uri,
                                                    const std::string& file) {
  std::vector<std::string> args;
  std::string current;
  bool inWord = false, quoted = false, targeted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '"') {
        // The closing quote does not end the word: text directly after it is joined on, so a"b c"d
        // is the single word ab cd.
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() && std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
        // Within quotes a backslash is dropped only before a double quote, backtick, dollar sign
        // or backslash; before anything else it is kept. Percent codes are not looked at in here.
        current += exec[++i];
      } else {
        current += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) args.push_back(current), current.clear(), inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"') {
      quoted = true;
    } else if (c == '%' && i + 1 < exec.size()) {
      // Field codes stand for files, links, the icon, the name and the entry's own path; an
      // application started on its own gets none of them. "%%" is a percent sign.
      char code = exec[++i];
      if (code == '%') current += '%';
      if (!uri.empty() && (code == 'u' || code == 'U')) current += uri, targeted = true;
      if (!uri.empty() && (code == 'f' || code == 'F')) current += file.empty() ? uri : file, targeted = true;
    } else {
      current += c;
    }
  }
  // An opening quote that is never closed makes the whole value malformed.
  if (quoted) return std::nullopt;
  if (inWord) args.push_back(current);
  if (!uri.empty() && !targeted) args.push_back(file.empty() ? uri : file);
  // An argument that was only a field code is no argument at all.
  args.erase(std::remove(args.begin(), args.end(), std::string()), args.end());
  if (args.empty()) return std::nullopt;
  return args;
}

std::vector<std::string> DesktopEntries::folders() const {
  std::vector<std::string> list;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored in favour of the default under the home folder.
  list.push_back((dataHome && dataHome[0] == '/' ? std::string(dataHome) : homeFolder() + "/.local/share") +
                 "/applications");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  for (const auto& dir : split(dirs, ":")) {
    if (dir[0] != '/') continue;
    std::string folder = dir + "/applications";
    // A folder named twice keeps its first, more important place. all() also depends on this: it
    // keeps pointers into each folder's entries, which a second look at the same folder could
    // replace.
    if (std::find(list.begin(), list.end(), folder) == list.end()) list.push_back(folder);
  }
  return list;
}

const DesktopEntries::Folder& DesktopEntries::folder(const std::string& path) {
  // The first request for a path creates an empty record that is not listed. Records of other
  // paths added later do not move this one, as a map keeps its elements in place.
  Folder& known = folders_[path];
  // Entries come and go in the folder itself, which is looked at every time; the folders below it
  // change rarely and are looked at again after a moment, as one request asks many times.
  auto now = std::chrono::steady_clock::now();
  int64_t changed = changedTime(path);
  if (known.listed && changed == known.changed && now - known.looked < LOOK_AGAIN) return known;
  std::error_code error;
  // What is kept is the latest time of the whole tree: with 100 for the folder and 250 for one
  // below it, 250.
  for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error))
    if (it->is_directory(error)) changed = std::max(changed, changedTime(it->path().string()));
  if (known.listed && known.changed == changed && changed != 0) {
    known.looked = now;
    return known;
  }

  known = Folder{};
  // The time was taken before the files are read, so a change made during the reading can still
  // show at the next look.
  known.changed = changed;
  known.looked = now;
  error.clear();
  fs::recursive_directory_iterator it(path, error);
  // The record stays unlisted, so in() answers nothing and the next request tries again.
  if (error) return known;
  known.listed = true;
  for (fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error) || it->path().extension() != ".desktop") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string relative = it->path().lexically_relative(path).string();
    if (auto entry = parseDesktopEntry(text.str(), desktopId(relative), it->path().string()))
      known.entries.push_back(std::move(*entry));
  }
  // Directory order is arbitrary; sorting makes the first match the same on every reading.
  std::sort(known.entries.begin(), known.entries.end(),
            [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
  return known;
}

// The entries are copied while the lock is held, so the caller's list outlasts a later rereading.
std::optional<std::vector<DesktopEntry>> DesktopEntries::in(const std::string& path) {
  std::lock_guard hold(lock_);
  const Folder& found = folder(path);
  if (!found.listed) return std::nullopt;
  return found.entries;
}

// The pointers lead into the cache and hold only until a folder is looked at again, so the caller
// must keep the lock while using them. An id found in two folders appears twice, the more
// important folder's first.
std::vector<const DesktopEntry*> DesktopEntries::all() {
  std::vector<const DesktopEntry*> list;
  for (const auto& path : folders())
    for (const auto& entry : folder(path).entries) list.push_back(&entry);
  return list;
}

std::optional<DesktopEntry> DesktopEntries::byId(const std::string& id) {
  std::lock_guard hold(lock_);
  if (id.empty()) return std::nullopt;
  // The search ends at the first entry with the id even if it is no application. A Hidden entry in
  // the user's folder thus removes the system's entry of the same id.
  for (const DesktopEntry* entry : all())
    if (entry->id == id) return entry->application ? std::optional(*entry) : std::nullopt;
  return std::nullopt;
}

// Unlike byId(), this also returns entries that are not applications; of() checks that itself.
std::optional<DesktopEntry> DesktopEntries::byPath(const std::string& path) {
  std::lock_guard hold(lock_);
  for (const DesktopEntry* entry : all())
    if (entry->path == path) return *entry;
  // A file outside the folders (a launcher may start from any path) is read as it is.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return parseDesktopEntry(text.str(), desktopId(baseName(path)), path);
}

std::optional<DesktopEntry> DesktopEntries::of(pid_t pid, const std::string& gtkApplicationId,
                                               const std::string& instance, const std::string& className) {
  if (auto file = launchedFrom(pid))
    if (auto entry = byPath(*file); entry && entry->application) return entry;
  if (auto entry = byId(gtkApplicationId)) return entry;

  std::lock_guard hold(lock_);
  // The pointers are fetched only after byPath() and byId() are done, since either may reread a
  // folder and replace the entries they lead to.
  auto entries = all();
  auto firstOf = [&](auto&& matches) -> std::optional<DesktopEntry> {
    for (const DesktopEntry* entry : entries)
      if (entry->application && matches(*entry)) return *entry;
    return std::nullopt;
  };
  // StartupWMClass is compared exactly, and over all entries before any id is tried, as it is the
  // entry's own statement about its windows.
  for (const std::string& name : {className, instance}) {
    if (name.empty()) continue;
    if (auto entry = firstOf([&](const DesktopEntry& e) { return e.startupWMClass == name; })) return entry;
  }
  for (const std::string& name : {instance, className}) {
    if (name.empty()) continue;
    std::string wanted = lower(name);
    if (auto entry = firstOf([&](const DesktopEntry& e) { return lower(e.id) == wanted; })) return entry;
  }
  std::string executable = executableName(pid);
  if (executable.empty()) return std::nullopt;
  // The last resort compares file names only: an Exec of `/usr/bin/foo --new %U` matches the
  // executable foo. Values that cannot be split are passed over.
  return firstOf([&](const DesktopEntry& e) {
    auto command = commandLine(e.exec);
    return command && baseName(command->front()) == executable;
  });
}

std::string executableName(pid_t pid) {
  std::error_code error;
  auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (!error) {
    std::string name = target.filename().string();
    // An executable replaced while it runs is shown with this suffix.
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
      name.erase(name.size() - deleted.size());
    return name;
  }
  // The kernel cuts this name to 15 characters, so a longer program name comes back shortened.
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace qc
