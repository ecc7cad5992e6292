#pragma once
// Writing a whole byte string to a descriptor.

#include <string_view>

namespace qc {

// Writes every byte, each write going on where the last one stopped, and answers whether all were
// written. Stops quietly at the first write that fails (a peer that has gone): with `socket` the
// writes carry MSG_NOSIGNAL, so even a process that does not ignore SIGPIPE is not ended by one.
bool writeAll(int fd, std::string_view bytes, bool socket = false);

}  // namespace qc
