/*
 * Makes stream sockets at a file path, for either end of a connection. Both functions turn the
 * path into an address first and answer an empty Fd at the first step that fails.
 */
#include "base/unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace qc {

std::optional<sockaddr_un> unixAddress(const std::string& path) {
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  // A path as long as the array is refused too, as its closing zero must fit; that zero comes from
  // where{}.
  if (path.empty() || path.size() >= sizeof where.sun_path) return std::nullopt;
  std::memcpy(where.sun_path, path.data(), path.size());
  return where;
}

Fd connectUnix(const std::string& path) {
  auto where = unixAddress(path);
  if (!where) return Fd();
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*where), sizeof *where) != 0) return Fd();
  return fd;
}

Fd listenUnix(const std::string& path, int backlog) {
  auto where = unixAddress(path);
  if (!where) return Fd();
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // A failed bind made no file, so whatever is at the path is left alone.
  if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*where), sizeof *where) != 0) return Fd();
  // The mode is set before listening: until then nobody can connect, whatever the umask gave.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), backlog) != 0) {
    ::unlink(path.c_str());
    return Fd();
  }
  return fd;
}

}  // namespace qc
