#pragma once
// The agents' Unix-domain socket as both ends use it: its address, dialling it, and the newline
// framing of the lines that travel over it.

#include <sys/un.h>

#include <functional>
#include <optional>
#include <string>

#include "base/fd.h"
#include "base/lines.h"

namespace qc {

// The address of SOCKET; nothing when the path does not fit the platform's address structure.
std::optional<sockaddr_un> address();

// A descriptor connected to SOCKET, or an empty Fd when nobody answers there or the one answering
// runs as another user. No time-out, no retry.
Fd dial();

// Reads fd until it ends or fails and calls `body` with each complete line, in order, without its
// newline. A carriage return before the newline stays in the line; a line that is not valid UTF-8
// arrives as ""; bytes after the last newline are dropped, and so is a line longer than `longest`
// (base/lines.h), without a word.
void lines(int fd, const std::function<void(const std::string&)>& body, size_t longest = LONGEST_LINE);

// Writes the line and "\n" to the socket fd; a peer that has gone is passed over in silence.
void send(const std::string& line, int fd);

}  // namespace qc
