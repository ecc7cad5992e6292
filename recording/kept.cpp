#include "recording/kept.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "access/references.h"
#include "base/clock.h"
#include "input/pointer.h"
#include "base/failure.h"
#include "process/globals.h"
#include "recording/recorder.h"

namespace {
struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Removes an entry of the folder, a sub-folder with everything in it; links are removed, never
// followed.
bool remove(const std::string& path) {
  std::error_code error;
  return std::filesystem::remove_all(path, error) > 0 && !error;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void newestFirst(std::vector<KeptRecording>& list) {
  std::stable_sort(list.begin(), list.end(), [](const KeptRecording& a, const KeptRecording& b) { return a.at > b.at; });
}
}  // namespace

std::vector<KeptRecording> entries(const std::string& folder) {
  std::vector<KeptRecording> found;
  std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
  if (!dir) return found;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::lstat((folder + "/" + name).c_str(), &info) != 0) continue;
    found.push_back({name, static_cast<int64_t>(info.st_size),
                     static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9});
  }
  return found;
}

int64_t pruneFolder(const std::string& folder, const std::set<std::string>& running, int64_t limit, double now) {
  struct Staying {
    KeptRecording entry;
    bool running;
  };
  std::vector<Staying> staying;
  int64_t total = 0;
  for (KeptRecording& entry : entries(folder)) {
    const std::string path = folder + "/" + entry.name;
    const bool isRunning = running.count(path) > 0;
    if (!isRunning && now - entry.at > KEPT_SECONDS) {
      remove(path);  // gone or not, it no longer counts
      continue;
    }
    total += entry.bytes;
    staying.push_back({std::move(entry), isRunning});
  }
  std::stable_sort(staying.begin(), staying.end(),
                   [](const Staying& a, const Staying& b) { return a.entry.at < b.entry.at; });
  for (const Staying& file : staying) {
    if (total < limit) break;
    if (file.running) continue;
    remove(folder + "/" + file.entry.name);
    total -= file.entry.bytes;
  }
  return total;
}

int64_t prune() {
  std::set<std::string> running;
  for (const auto& [name, recorder] : recording) running.insert(recorder->url);
  return pruneFolder(RECORDINGS, running, KEPT_BYTES, now());
}

std::vector<KeptRecording> kept() {
  auto list = entries(RECORDINGS);
  newestFirst(list);
  return list;
}

int64_t deleteRecordings() {
  std::set<std::string> running;
  for (const auto& [name, recorder] : recording) running.insert(baseName(recorder->url));
  int64_t removed = 0;
  for (const KeptRecording& item : kept())
    if (!running.count(item.name) && remove(RECORDINGS + "/" + item.name)) ++removed;
  return removed;
}

Json storage() {
  Json list = Json::array();
  int64_t bytes = 0;
  for (const KeptRecording& item : kept()) {
    bytes += item.bytes;
    list.push_back({{"name", item.name}, {"bytes", item.bytes}, {"at", static_cast<int64_t>(std::trunc(item.at))}});
  }
  return {{"folder", RECORDINGS},
          {"bytes", bytes},
          {"limit", KEPT_BYTES},
          {"elements", static_cast<int64_t>(refs.size())},
          {"recordings", std::move(list)}};
}

Json clear(const Json& params) {
  const std::string* what = stringMember(params, "what");
  if (what && *what == "recordings") return {{"removed", deleteRecordings()}};
  if (what && *what == "cache") {
    const auto count = static_cast<int64_t>(refs.size());
    // The numbering of references goes on, so later references never repeat earlier ones.
    forgetReferences();
    pointer.clear();
    return {{"removed", count}};
  }
  fail("`what` is recordings or cache");
}
