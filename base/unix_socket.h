#pragma once
// Unix-domain stream sockets by path, as the agents' socket and the simulated status bar use them.

#include <sys/un.h>

#include <optional>
#include <string>

#include "base/fd.h"

namespace qc {

// The address of `path`; nothing when the path is empty or does not fit the platform's address
// structure (a cut path would name another file, perhaps another program's socket).
std::optional<sockaddr_un> unixAddress(const std::string& path);

// A descriptor connected to the socket at `path`, or an empty Fd when nobody answers there.
Fd connectUnix(const std::string& path);

// Binds a socket at `path` (which must not exist), makes the file 0600 and listens; an empty Fd when
// any step fails, and then no file is left behind.
Fd listenUnix(const std::string& path, int backlog);

}  // namespace qc
