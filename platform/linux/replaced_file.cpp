#include "platform/linux/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "base/fd.h"
#include "base/write_all.h"

namespace qc {

std::optional<std::string> readRegularFile(const std::string& path, size_t longest) {
  // Non-blocking: a pipe put at the path would otherwise hold the open until someone writes.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || size_t(info.st_size) > longest)
    return std::nullopt;
  std::string text;
  char chunk[4096];
  for (;;) {
    ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(chunk, size_t(got));
    if (text.size() > longest) return std::nullopt;
  }
}

std::optional<std::string> replaceFile(const std::string& path, std::string_view text) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::random_device random;
  std::string fresh;
  Fd fd;
  // A name nobody else uses: a clash (or a link someone placed there) only makes another try.
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    fresh = folder + "." + name + "." + std::to_string(random()) + ".new";
    fd.reset(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd && errno != EEXIST) return std::string(std::strerror(errno));
  }
  if (!fd) return std::string("no new file could be made beside it");
  bool written = writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  int error = errno;
  fd.reset();
  // rename replaces whatever is at the path, a link included, and never what a link points to.
  if (written && ::rename(fresh.c_str(), path.c_str()) == 0) return std::nullopt;
  error = written ? errno : error;
  ::unlink(fresh.c_str());
  return std::string(std::strerror(error ? error : EIO));
}

}  // namespace qc
