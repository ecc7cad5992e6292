#include "server/socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include "base/lines.h"
#include "base/text.h"
#include "base/unix_socket.h"
#include "base/write_all.h"
#include "process/globals.h"

namespace qc {

std::optional<sockaddr_un> address() { return unixAddress(SOCKET); }

Fd dial() {
  Fd fd = connectUnix(SOCKET);
  // Only an instance run by this same user is spoken to: anyone else listening there would read the
  // agent's requests and could answer them.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (fd && (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()))
    return Fd();
  return fd;
}

void lines(int fd, const std::function<void(const std::string&)>& body, size_t longest) {
  readLines(
      fd, [&](std::string_view line) { body(isValidUtf8(line) ? std::string(line) : std::string()); },
      Framing{longest, false});
}

void send(const std::string& line, int fd) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes.append(line).push_back('\n');
  writeAll(fd, bytes, /*socket=*/true);
}

}  // namespace qc
