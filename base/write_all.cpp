/*
 * Repeats send or write until the bytes are out, since one call may take only part of them.
 */
#include "base/write_all.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qc {

bool writeAll(int fd, std::string_view bytes, bool socket) {
  size_t done = 0;
  while (done < bytes.size()) {
    const char* from = bytes.data() + done;
    size_t left = bytes.size() - done;
    ssize_t wrote = socket ? ::send(fd, from, left, MSG_NOSIGNAL) : ::write(fd, from, left);
    // A signal came before any byte was taken, so the same bytes are tried again.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace qc
