#include "base/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/fd.h"

namespace qc {

void createFolders(const std::string& path) {
  // Each missing component in turn, from the top, so every folder made here gets the same mode.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string part = path.substr(0, end);
    if (!part.empty() && part.back() != '/') {
      if (::mkdir(part.c_str(), 0700) == 0) {
        ::chmod(part.c_str(), 0700);  // the umask may have taken bits away
      } else if (errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot create the folder " + path);
      }
    }
    if (end == std::string::npos) break;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw std::system_error(ENOTDIR, std::generic_category(), "cannot create the folder " + path);
}

namespace {
std::string refused(const std::string& folder, const std::string& why) {
  return "the folder " + folder + " cannot be used: " + why +
         "; remove or rename it so that a folder of this user's own is made there";
}

// Opens a folder without following a link; the sentence saying why it cannot be used otherwise.
std::optional<std::string> openFolder(const std::string& folder, Fd& fd, struct stat& info) {
  fd.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    if (::lstat(folder.c_str(), &info) == 0)
      return refused(folder, S_ISLNK(info.st_mode) ? "it is a link" : "it is not a folder");
    return refused(folder, std::system_category().message(error));
  }
  if (::fstat(fd.get(), &info) != 0) return refused(folder, std::system_category().message(errno));
  return std::nullopt;
}
}  // namespace

std::optional<std::string> notOwnFolder(const std::string& path, bool missingIsOwn) {
  struct stat info {};
  if (missingIsOwn && ::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return std::nullopt;
  // The folder above: nobody else may rename or replace what is in it. A shared folder with the
  // sticky bit (such as /tmp) lets each user rename only their own entries.
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string above = path.substr(0, slash);
    Fd fd;
    if (auto why = openFolder(above, fd, info)) return why;
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return refused(above, "another user owns it");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
      return refused(above, "other users may change what is in it");
  }
  Fd fd;
  if (auto why = openFolder(path, fd, info)) return why;
  if (info.st_uid != ::geteuid()) return refused(path, "another user owns it");
  // Ours, but open to others (made by hand, or by an older version): closed to them.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
    return refused(path, "others may enter it and it cannot be closed to them");
  return std::nullopt;
}

std::optional<std::string> ownFolder(const std::string& path) {
  // A link or a file in the way makes creating fail; the check below says why in its own words.
  try {
    createFolders(path);
  } catch (const std::system_error& error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
      if (auto why = notOwnFolder(path)) return why;
    return std::string(error.what());
  }
  return notOwnFolder(path);
}

}  // namespace qc
