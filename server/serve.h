#pragma once
// The socket server of menu-bar mode: any number of agents, one connection each.

// Makes SUPPORT (0700), refuses to start when another instance answers on SOCKET, replaces a stale
// socket file, listens on SOCKET (0600) and starts the accept thread. Throws a Failure ("… is
// already running", "… could not listen at …") or the folder's std::system_error.

namespace qc {

void serve();

}  // namespace qc
