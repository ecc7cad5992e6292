/*
 * Lists, ages out and deletes the recordings of one folder. Listing goes through one scan that
 * filters by name form and file type, and removal goes by name relative to the same open
 * descriptor, so a deletion acts on the folder that was listed even if its path changes meanwhile.
 * The files still being written come from the shared `recording` table, read anew for each removal
 * pass.
 */
#include "recording/kept.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "access/references.h"
#include "base/clock.h"
#include "base/fd.h"
#include "base/folders.h"
#include "input/pointer.h"
#include "base/failure.h"
#include "base/text.h"
#include "process/globals.h"
#include "recording/recorder.h"
#include "base/json_value.h"

namespace qc {

namespace {
struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folder opened without following a link, for listing and removing by name inside it.
Fd openRecordings(const std::string& folder) {
  return Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Removes one recording: a file, never a folder, and a link itself rather than what it points at.
bool remove(int folder, const std::string& name) { return ::unlinkat(folder, name.c_str(), 0) == 0; }

void newestFirst(std::vector<KeptRecording>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const KeptRecording& a, const KeptRecording& b) { return a.at > b.at; });
}

std::vector<KeptRecording> entriesOf(int folder) {
  std::vector<KeptRecording> found;
  // fdopendir takes the descriptor it is given: a copy, so the folder stays open for removing.
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  std::unique_ptr<DIR, DirClose> dir(copy >= 0 ? ::fdopendir(copy) : nullptr);
  if (!dir) {
    // fdopendir owns the descriptor only when it succeeds, so after a failure the copy must be
    // closed here.
    if (copy >= 0) ::close(copy);
    return found;
  }
  ::rewinddir(dir.get());  // the copy shares its reading position with the original
  while (dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (!isRecordingFile(name)) continue;
    struct stat info {};
    // Without following links, a link reports its own type and fails S_ISREG. A file that vanished
    // since readdir is skipped too.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    found.push_back({name, static_cast<int64_t>(info.st_size),
                     static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9});
  }
  return found;
}
}  // namespace

bool isRecordingFile(const std::string& name) {
  // yyyyMMdd-HHmmss-<id>.mp4, as recordingName makes them; the id may be empty.
  constexpr size_t STAMP = 16;
  // The shortest name is 20 characters, the 16 of the stamp and ".mp4" around an empty id.
  // Checking this first keeps the comparison and the indexing below in range.
  if (name.size() < STAMP + 4 || name.compare(name.size() - 4, 4, ".mp4") != 0) return false;
  // Only digits and dashes are checked, not the calendar: 99999999-999999-.mp4 passes.
  for (size_t at = 0; at < STAMP; ++at) {
    const bool dash = at == 8 || at == 15;
    if (dash ? name[at] != '-' : (name[at] < '0' || name[at] > '9')) return false;
  }
  return name.find('/') == std::string::npos;
}

std::vector<KeptRecording> entries(const std::string& folder) {
  Fd opened = openRecordings(folder);
  return opened ? entriesOf(opened.get()) : std::vector<KeptRecording>{};
}

int64_t pruneFolder(const std::string& folder, const std::set<std::string>& running, int64_t limit, double now) {
  struct Staying {
    KeptRecording entry;
    bool running;
  };
  Fd opened = openRecordings(folder);
  if (!opened) return 0;
  std::vector<Staying> staying;
  int64_t total = 0;
  for (KeptRecording& entry : entriesOf(opened.get())) {
    // `running` holds full paths, so `folder` must be spelled as in them; a trailing slash would
    // match nothing and leave running files unprotected.
    const bool isRunning = running.count(folder + "/" + entry.name) > 0;
    // A file aged exactly KEPT_SECONDS stays, as does one dated in the future, whose age is
    // negative.
    if (!isRunning && now - entry.at > KEPT_SECONDS) {
      remove(opened.get(), entry.name);  // gone or not, it no longer counts
      continue;
    }
    total += entry.bytes;
    staying.push_back({std::move(entry), isRunning});
  }
  std::stable_sort(staying.begin(), staying.end(),
                   [](const Staying& a, const Staying& b) { return a.entry.at < b.entry.at; });
  for (const Staying& file : staying) {
    // A total equal to the limit still removes a file. With limit 100 and files of 60, 50 and 40
    // bytes, oldest first, 150 drops to 90 and the loop stops.
    if (total < limit) break;
    // Its bytes still count, so the total may end at or above the limit when running files alone
    // reach it.
    if (file.running) continue;
    remove(opened.get(), file.entry.name);
    total -= file.entry.bytes;
  }
  return total;
}

int64_t prune() {
  std::set<std::string> running;
  for (const auto& [name, recorder] : *recording) running.insert(recorder->path);
  return pruneFolder(RECORDINGS, running, KEPT_BYTES, now());
}

std::optional<std::string> recordingsRefused() { return notOwnFolder(RECORDINGS, /*missingIsOwn=*/true); }

std::vector<KeptRecording> kept() {
  if (recordingsRefused()) return {};
  auto list = entries(RECORDINGS);
  newestFirst(list);
  return list;
}

int64_t deleteRecordings() {
  if (auto why = recordingsRefused()) fail(*why);
  std::set<std::string> running;
  // Base names here, unlike the full paths in prune, because they are compared with directory
  // entries.
  for (const auto& [name, recorder] : *recording) running.insert(baseName(recorder->path));
  Fd opened = openRecordings(RECORDINGS);
  int64_t removed = 0;
  // A missing folder passes the refusal check but cannot be opened, so the answer is 0 rather than
  // a failure.
  if (!opened) return removed;
  auto list = entriesOf(opened.get());
  newestFirst(list);
  for (const KeptRecording& item : list)
    if (!running.count(item.name) && remove(opened.get(), item.name)) ++removed;
  return removed;
}

Json storage() {
  // kept() answers an empty list for a refused folder, so the refusal is raised here first.
  if (auto why = recordingsRefused()) fail(*why);
  Json list = Json::array();
  int64_t bytes = 0;
  for (const KeptRecording& item : kept()) {
    bytes += item.bytes;
    list.push_back({{"name", item.name}, {"bytes", item.bytes}, {"at", static_cast<int64_t>(std::trunc(item.at))}});
  }
  return {{"folder", RECORDINGS},
          {"bytes", bytes},
          {"limit", KEPT_BYTES},
          {"elements", static_cast<int64_t>(references().byRef.size())},
          {"recordings", std::move(list)}};
}

Json clear(const ClearRequest& request) {
  // `what` must hold a value by now; anything but Recordings clears the cache.
  if (*request.what == ClearRequest::What::Recordings) return {{"removed", deleteRecordings()}};
  // Counted before forgetting, since the answer reports how many references went.
  const auto count = static_cast<int64_t>(references().byRef.size());
  // The numbering of references goes on, so later references never repeat earlier ones.
  forgetReferences();
  pointer->clear();
  return {{"removed", count}};
}

}  // namespace qc
