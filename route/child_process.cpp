#include "route/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/close_range.h>
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qc {

namespace {
// Where tools a person installs live, ahead of the application's own PATH.
#ifdef __APPLE__
constexpr const char* PATH_FIRST = "/opt/homebrew/bin:/usr/local/bin:";
#else
constexpr const char* PATH_FIRST = "/usr/local/bin:";
#endif

// Called through syscall: some C libraries declare these without C linkage, or not at all.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSignal(int handle, int number) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, handle, number, nullptr, 0));
}

std::vector<std::string> runtimeEnvironment() {
  std::vector<std::string> variables;
  const char* own = nullptr;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "PATH=", 5) == 0)
      own = *entry + 5;
    else
      variables.emplace_back(*entry);
  }
  variables.push_back("PATH=" + runtimePath(own));
  return variables;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> list;
  list.reserve(strings.size() + 1);
  for (auto& text : strings) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// What each standard stream of the child is: a descriptor of ours, or the null device.
struct Streams {
  int input = -1, output = -1, errors = -1;  // -1: the null device
};

// Starts the child; -1 when it cannot be started.
//
// Forked by hand rather than with posix_spawn, to tie the child's life to this process: the kernel
// kills it when the thread that forked it ends (PR_SET_PDEATHSIG), which covers this process being
// killed with SIGKILL, when nothing of ours runs to stop it. So the thread that starts a runtime
// must live as long as the runtime should: Route starts the long-running one on its `runtimeJobs`
// thread, which ends only in Route's destructor, after the child has been killed; one-shot calls
// are waited for by the thread that starts them. Between fork and exec the child makes only
// async-signal-safe calls, on what was prepared before the fork.
pid_t spawn(const Launch& launch, Streams streams) {
  std::vector<std::string> argv{launch.executable};
  argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> variables = runtimeEnvironment();
  auto argp = pointers(argv);
  auto envp = pointers(variables);
  const char* executable = launch.executable.c_str();
  const char* folder = launch.folder.c_str();
  const int targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  const int sources[] = {streams.input, streams.output, streams.errors};
  auto report = makePipe();  // the child's errno when it could not start the program
  if (!report) return -1;
  const pid_t parent = ::getpid();

  // No handler of ours may run in the child: signals wait until the child has set its own mask.
  sigset_t all, had;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &had);
  pid_t pid = ::fork();
  if (pid == 0) {
    int failed = 0;
#ifdef __linux__
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failed = errno;
#endif
    // This process may have ended before the line above: then nobody would kill the child.
    if (!failed && ::getppid() != parent) ::_exit(127);
    // The sources are moved above the standard streams first, so that setting one cannot close
    // another that is still to be used.
    int moved[3];
    for (int i = 0; i < 3 && !failed; ++i) {
      moved[i] = sources[i] >= 0 ? ::fcntl(sources[i], F_DUPFD_CLOEXEC, 3)
                                 : ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      if (moved[i] < 0) failed = errno;
    }
    for (int i = 0; i < 3 && !failed; ++i)
      if (::dup2(moved[i], targets[i]) < 0) failed = errno;
    if (!failed && ::chdir(folder) != 0) failed = errno;
    if (!failed) {
#ifdef __linux__
      // Nothing else of ours (sockets, other children's pipes) reaches the runtime.
      ::syscall(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
      // This process ignores SIGPIPE and its threads may block signals; the runtime starts clean.
      struct sigaction standard {};
      standard.sa_handler = SIG_DFL;
      ::sigaction(SIGPIPE, &standard, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(executable, argp.data(), envp.data());
      failed = errno;
    }
    ssize_t written = ::write(report->write.get(), &failed, sizeof failed);
    (void)written;
    ::_exit(127);
  }
  pthread_sigmask(SIG_SETMASK, &had, nullptr);
  if (pid < 0) return -1;
  report->write.reset();
  int failed = 0;
  ssize_t got;
  do {
    got = ::read(report->read.get(), &failed, sizeof failed);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

// A child of a one-shot call, reaped when its owner goes.
class Reaped {
 public:
  explicit Reaped(pid_t pid) : pid_(pid) {}
  ~Reaped() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Reaped(const Reaped&) = delete;
  Reaped& operator=(const Reaped&) = delete;

 private:
  pid_t pid_;
};
}  // namespace

std::string runtimePath(const char* own) { return std::string(PATH_FIRST) + (own && *own ? own : "/usr/bin:/bin"); }

std::optional<Pipe> makePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{Fd(ends[0]), Fd(ends[1])};
}

std::optional<std::string> runToEnd(const Launch& launch) {
  auto output = makePipe();
  if (!output) return std::nullopt;
  pid_t pid = spawn(launch, {-1, output->write.get(), output->write.get()});
  if (pid < 0) return std::nullopt;
  Reaped child(pid);
  output->write.reset();  // so the end of the child's output is the end of the pipe
  std::string bytes;
  char chunk[65536];
  while (true) {
    ssize_t got = ::read(output->read.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  output->read.reset();  // a child still writing gets an error instead of blocking our wait
  return bytes;
}

std::shared_ptr<Watched> Watched::launch(const Launch& launch, int input, Handlers handlers) {
  auto errors = makePipe();
  if (!errors) return nullptr;
  pid_t pid = spawn(launch, {input, -1, errors->write.get()});
  if (pid < 0) return nullptr;
  // The child cannot be reaped before this, so the id still names it.
  Fd handle(pidfdOpen(pid));
  if (!handle) {
    ::kill(pid, SIGKILL);
    Reaped gone(pid);
    return nullptr;
  }
  std::shared_ptr<Watched> made(new Watched(pid, std::move(handle), std::move(errors->read), std::move(handlers)));
  made->watcher_ = std::thread([raw = made.get()] { raw->watch(); });
  return made;
}

Watched::Watched(pid_t pid, Fd handle, Fd errors, Handlers handlers)
    : pid_(pid), handle_(std::move(handle)), errors_(std::move(errors)), handlers_(std::move(handlers)) {}

Watched::~Watched() {
  if (running()) signal(SIGKILL);
  if (watcher_.joinable()) watcher_.join();
}

bool Watched::running() const {
  std::lock_guard guard(mutex_);
  return !ended_;
}

void Watched::signal(int number) {
  // The descriptor keeps naming this child even after it has been reaped, so a signal never
  // reaches a process that reused the id.
  pidfdSignal(handle_.get(), number);
}

void Watched::terminate() {
  if (running()) signal(SIGTERM);
}

void Watched::wait() {
  std::unique_lock guard(mutex_);
  changed_.wait(guard, [this] { return ended_; });
}

void Watched::watch() {
  char chunk[65536];
  bool reading = true;
  auto readOnce = [&] {
    ssize_t got = ::read(errors_.get(), chunk, sizeof chunk);
    if (got > 0)
      handlers_.data(std::string_view(chunk, static_cast<size_t>(got)));
    else if (got == 0 || errno != EINTR)
      reading = false;  // the end of the stream
  };
  while (true) {
    pollfd ready[2] = {{handle_.get(), POLLIN, 0}, {reading ? errors_.get() : -1, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready[1].revents) readOnce();
    if (ready[0].revents) {
      // Output written before the end is waiting in the pipe: hand it over first. The bound keeps a
      // descendant that goes on writing from holding up the end.
      for (int more = 0; reading && more < 16; ++more) {
        pollfd waiting{errors_.get(), POLLIN, 0};
        if (::poll(&waiting, 1, 0) <= 0) break;
        readOnce();
      }
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  handlers_.ended();
  {
    std::lock_guard guard(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

}  // namespace qc
