/*
 * Reads, replaces and appends files for the remote connection, and clears away what an interrupted
 * replacement left. Failures show only as an empty or false result, or not at all. replaceFile and
 * removeLeftovers share one naming scheme, the path plus a dot and six characters, so a change to
 * one must be made in the other.
 */
#include "route/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/fd.h"
#include "base/folders.h"

namespace qc {

std::optional<std::string> readWhole(const std::string& path, bool followLink) {
  // Without blocking on the open, and only a regular file: a pipe left at the path would otherwise
  // hold the reader until someone wrote to it, and a device would never end.
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW)));
  if (!file) return std::nullopt;
  struct stat found {};
  if (::fstat(file.get(), &found) != 0 || !S_ISREG(found.st_mode)) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  while (true) {
    ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // A failure part way drops what was read, so a piece is never taken for the whole; an empty
    // file still gives an empty string.
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(got));
  }
}

bool makeFolders(const std::string& path) {
  // Silent, like every file operation of the connection.
  return !ownFolder(path);
}

namespace {
bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  // One write may take only part: if 4 of 10 bytes go, the next starts at byte 4 with 6 left.
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}
}  // namespace

void replaceFile(const std::string& path, const std::string& bytes) {
  std::string temporary = path + ".XXXXXX";
  Fd file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file) return;
  // Flushed before the rename, or a system crash could leave the name on a partial file.
  bool written = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
  file.reset();
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

void removeLeftovers(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  // For "/a/b.json" this gives "/a" and "b.json.", so a leftover's name has 7 + 6 = 13 characters.
  const std::string folder = path.substr(0, slash), base = path.substr(slash + 1) + ".";
  Fd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate and
  // `opened` stays usable for fstatat and unlinkat.
  const int copy = opened ? ::fcntl(opened.get(), F_DUPFD_CLOEXEC, 0) : -1;
  DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!dir) {
    if (copy >= 0) ::close(copy);
    return;
  }
  std::vector<std::string> leftovers;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // mkostemp's six letters and digits after the name and a dot.
    if (name.size() != base.size() + 6 || name.compare(0, base.size(), base) != 0) continue;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
      continue;
    struct stat found {};
    if (::fstatat(opened.get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(found.st_mode))
      leftovers.push_back(name);
  }
  ::closedir(dir);
  for (const auto& name : leftovers) ::unlinkat(opened.get(), name.c_str(), 0);
}

void appendFile(const std::string& path, const std::string& bytes) {
  // O_NONBLOCK keeps a pipe at the path from holding up the open until a reader comes.
  Fd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  struct stat found {};
  if (!file || ::fstat(file.get(), &found) != 0 || !S_ISREG(found.st_mode)) return;
  writeAll(file.get(), bytes);
}

}  // namespace qc
