#include "server/socket.h"

#include "base/lines.h"
#include "base/unix_socket.h"
#include "base/write_all.h"
#include "process/globals.h"

std::optional<sockaddr_un> address() { return unixAddress(SOCKET); }

Fd dial() { return connectUnix(SOCKET); }

void lines(int fd, const std::function<void(const std::string&)>& body) {
  readLines(fd, [&](std::string_view line) { body(validUtf8(line) ? std::string(line) : std::string()); });
}

void send(const std::string& line, int fd) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes.append(line).push_back('\n');
  writeAll(fd, bytes, /*socket=*/true);
}
