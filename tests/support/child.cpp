/*
 * Starts programs with their standard streams on pipes and exchanges bytes or lines with them.
 * runChild feeds a program all its input and collects everything until it ends, while a Child
 * stays open for a dialogue. Both use the same spawning code and environment merge, and the line
 * reader serves sockets as well as pipes. Helpers for temporary folders and whole files complete
 * the set.
 */
#include "tests/support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qc {

namespace {
// A child that ends without reading all its input must fail the write, not end the test program.
const bool PIPE_SIGNAL_IGNORED = [] {
  ::signal(SIGPIPE, SIG_IGN);
  // An ignored signal stays ignored across exec, so the spawned programs start with SIGPIPE
  // ignored too.
  return true;
}();
std::vector<std::string> mergedEnvironment(const Environment& extra) {
  std::map<std::string, std::string> all;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    // Split at the first "=", so "A=b=c" gives A the value "b=c".
    if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : extra) {
    // This marker value removes an inherited variable, which an empty value would not do.
    if (value == "\x01unset")
      all.erase(name);
    else
      all[name] = value;
  }
  std::vector<std::string> list;
  for (const auto& [name, value] : all) list.push_back(name + "=" + value);
  return list;
}

// The pointers aim into `strings`, which must stay alive and unchanged while the list is used. The
// closing null is how exec finds the end.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (auto& s : strings) list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

pid_t spawn(const std::vector<std::string>& argv, const Environment& env, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 stay open across exec, while the pipe ends themselves are
  // close-on-exec and vanish in the child.
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = mergedEnvironment(env);
  auto argp = pointers(args);
  auto envp = pointers(vars);
  pid_t pid = -1;
  // The error number is returned, not left in errno.
  int failed = posix_spawnp(&pid, argv.at(0).c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
  return pid;
}

void pipeOf(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  // Close-on-exec is set as the pipe is created, so a child spawned by another thread cannot
  // inherit an end and hold the stream open.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
}

std::string drain(int fd) {
  std::string text;
  char chunk[65536];
  while (true) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // The end comes only when every copy of the writing end is closed, including those held by the
    // child's own children.
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

// Exit code 3 stays 3; an end by SIGKILL, signal 9, gives 137, as shells report it.
int statusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }
}  // namespace

std::string helperPath() { return QC_HELPER_PATH; }

Finished runChild(const std::vector<std::string>& argv, const std::string& input, const Environment& env) {
  Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
  pipeOf(inRead, inWrite);
  pipeOf(outRead, outWrite);
  pipeOf(errRead, errWrite);
  pid_t pid = spawn(argv, env, inRead.get(), outWrite.get(), errWrite.get());
  // These copies must go before the draining starts: with a writing end still open here, drain
  // would never see the end.
  inRead.reset();
  outWrite.reset();
  errWrite.reset();
  // Input, output and errors move at the same time. A pipe holds a limited amount, so doing them
  // in turn could leave the child blocked on one and this process on another.
  std::thread feeder([&] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t wrote = ::write(inWrite.get(), input.data() + done, input.size() - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    // Tells the child that its input is over; a program that reads to the end would otherwise
    // never finish.
    inWrite.reset();
  });
  Finished finished;
  std::thread errors([&] { finished.err = drain(errRead.get()); });
  finished.out = drain(outRead.get());
  errors.join();
  feeder.join();
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  finished.status = statusOf(raw);
  return finished;
}

Child::Child(const std::vector<std::string>& argv, const Environment& env) {
  Fd inRead, outWrite;
  pipeOf(inRead, in_);
  pipeOf(out_, outWrite);
  // Standard error is shared with the test program, so the child's messages appear in the test's
  // output.
  pid_ = spawn(argv, env, inRead.get(), outWrite.get(), STDERR_FILENO);
}

Child::~Child() {
  // A status of zero or more means wait() has already reaped the child, and its process id may by
  // now belong to another process.
  if (pid_ > 0 && status_ < 0) {
    in_.reset();
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
  }
}

void Child::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(in_.get(), bytes.data() + done, bytes.size() - done);
    // A failed write is not reported; a caller notices it by the missing reply.
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

std::optional<std::string> Child::line(double seconds) { return nextLine(out_.get(), buffered_, seconds); }

// What follows the newline stays in `buffered`: "a\nb" gives "a" and keeps "b". Each descriptor
// therefore needs its own buffer, passed again on every call.
std::optional<std::string> nextLine(int fd, std::string& buffered, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    auto newline = buffered.find('\n');
    if (newline != std::string::npos) {
      std::string found = buffered.substr(0, newline);
      buffered.erase(0, newline + 1);
      return found;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Checked after the buffer, so a line already received is returned even with no time left.
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    // A timeout or an interruption goes back to the deadline check.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffered.append(chunk, static_cast<size_t>(got));
  }
}

std::string Child::ask(const std::string& request, double seconds) {
  send(request + "\n");
  return line(seconds).value_or("");
}

void Child::closeInput() { in_.reset(); }

int Child::wait() {
  if (status_ >= 0) return status_;
  // Closed before waiting, so that a child reading to the end of its input can finish.
  in_.reset();
  int raw = 0;
  ::waitpid(pid_, &raw, 0);
  status_ = statusOf(raw);
  return status_;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qc-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` then holds the real path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have made the folder read-only, and its entries could not be removed then. Errors
  // are ignored, as a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& text) {
  // Written beside and renamed, so a reader never sees half a file.
  std::string temporary = path + ".writing";
  {
    // The block closes the stream, so all the text is written out before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(temporary, path);
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace qc
