#include "base/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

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
