#pragma once
// Starting a program on its own: in a session of its own, with its standard streams on /dev/null,
// never through a shell. The call returns once the program runs (or could not be started); the
// process is reaped by a thread of its own when it ends.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qc {

struct Detached {
  std::vector<std::string> command;          // the program (looked up on PATH) and its arguments
  std::map<std::string, std::string> added;  // variables added to this process's environment
  // Variables whose value is the started process's own id (known only once it exists).
  std::vector<std::string> ownPid;
  std::string folder;  // where it starts; empty: here
};

// Nothing once the program runs, else why it could not be started.
std::optional<std::string> startDetached(const Detached& what);

}  // namespace qc
