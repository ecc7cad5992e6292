#include "server/serve.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include "base/clock.h"
#include "base/folders.h"
#include "base/unix_socket.h"
#include "base/failure.h"
#include "process/globals.h"
#include "protocol/handle.h"
#include "protocol/sessions.h"
#include "server/socket.h"

namespace qc {

namespace {
constexpr int BACKLOG = 8;

// One agent, from accept to its end.
void converse(int fd) {
  // The session stays where it is in the map (and so may be pointed to) until it is erased below.
  Session* session = work.sync([fd] {
    Session& made = (*sessions)[fd];
    made.since = now();
    return &made;
  });
  // The reply is written here, off `work`, so a slow reader holds up only its own connection.
  lines(fd, [fd, session](const std::string& line) {
    std::optional<std::string> reply;
    try {
      reply = handle(line, session);
    } catch (const std::exception&) {
      // Only running out of memory gets here; the line goes unanswered like any unusable line.
    }
    if (reply) send(*reply, fd);
  });
  // The session goes before the descriptor: its number cannot be handed to a new connection while
  // the old session still holds it.
  work.sync([fd] { sessions->erase(fd); });
  ::close(fd);
}

void acceptForever(int listener) {
  while (true) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: a pause, so the loop does not spin while they are short.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    try {
      std::thread(converse, fd).detach();
    } catch (const std::system_error&) {
      ::close(fd);  // no thread to serve it: the agent sees its connection end
    }
  }
}
}  // namespace

void serve() {
  // Another user's folder, or a link, would let them take the socket and answer the agents.
  if (auto why = ownFolder(SUPPORT)) fail(*why);
  if (Fd other = dial()) fail(NAME + " is already running");
  ::unlink(SOCKET.c_str());

  Fd listener = listenUnix(SOCKET, BACKLOG);
  if (!listener) fail(NAME + " could not listen at " + SOCKET);
  // The listener lives as long as the process.
  std::thread(acceptForever, listener.release()).detach();
}

}  // namespace qc
