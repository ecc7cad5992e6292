#pragma once
// The runtime's child processes: a one-shot call read to its end, and the long-running process
// watched by a thread of its own. Every descriptor and every child is owned by an object, and every
// child is reaped by its owner.

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/fd.h"

namespace qc {

// How a runtime process is started. Arguments are handed over as they are, never through a shell;
// the environment is this process's own with PATH set for the runtime (runtimePath).
struct Launch {
  std::string executable;
  std::vector<std::string> arguments;  // after the executable itself
  std::string folder;                  // the working directory
};

// The PATH a runtime gets: the usual places of user-installed tools first, then `own` (this
// process's PATH), or the system folders when it has none.
std::string runtimePath(const char* own);

struct Pipe {
  Fd read, write;
};
// A new pipe whose ends are closed on exec; nothing when the system refuses one.
std::optional<Pipe> makePipe();

// Runs the call with standard input on the null device and standard output and error sharing one
// pipe, reads the pipe to its end and then waits for the exit; the exit status is not looked at.
// Nothing when it cannot be launched.
std::optional<std::string> runToEnd(const Launch& launch);

// A long-running child: standard input the given descriptor, standard output the null device,
// standard error watched. A thread of its own hands each piece of error output to `data` as it
// arrives and calls `ended` once when the child has ended (after the output that was waiting).
class Watched {
 public:
  struct Handlers {
    std::function<void(std::string_view chunk)> data;
    std::function<void()> ended;
  };

  // Nothing when it cannot be launched.
  static std::shared_ptr<Watched> launch(const Launch& launch, int input, Handlers handlers);
  // Kills a child that is still running and waits for the watcher: the handlers never run after.
  ~Watched();
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

  // True until the child has ended and been reaped.
  bool running() const;
  // Asks the child to stop (SIGTERM) without waiting; nothing once it has ended.
  void terminate();
  // Waits until the child has ended.
  void wait();

 private:
  Watched(pid_t pid, Fd handle, Fd errors, Handlers handlers);
  void watch();
  void signal(int number);

  pid_t pid_;
  Fd handle_;  // a process descriptor: signals never reach another process that took the id
  Fd errors_;
  Handlers handlers_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::thread watcher_;
};

}  // namespace qc
