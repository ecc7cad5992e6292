#pragma once
// Runs the built executable (or another program) as a child for end-to-end tests.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/fd.h"

namespace qc {

struct Finished {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

using Environment = std::map<std::string, std::string>;

// The path of the built quorvane-control.
std::string helperPath();

// Runs program with args (argv[0] is the program), feeds it `input` and closes its standard input,
// and waits for it to end. `env` is added to (and overrides) this process's environment; a value
// of "\x01unset" removes the variable.
Finished runChild(const std::vector<std::string>& argv, const std::string& input, const Environment& env = {});

// The next line `fd` gives, without its "\n"; nothing when none comes within `seconds` or the
// input ended. `buffered` holds the bytes read past the lines taken so far.
std::optional<std::string> nextLine(int fd, std::string& buffered, double seconds);

// A running child whose standard input stays open: requests go in one line at a time.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const Environment& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void send(const std::string& bytes);
  // The next line of standard output without its "\n"; nothing when none comes within `seconds`
  // or the output ended.
  std::optional<std::string> line(double seconds = 10);
  // Sends `request` and a newline and answers the reply line (empty when none came).
  std::string ask(const std::string& request, double seconds = 10);
  void closeInput();
  // Waits for the child to end and answers its status.
  int wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  Fd in_, out_;
  std::string buffered_;
  int status_ = -1;
};

// A fresh temporary folder, removed with everything in it when the value goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);

}  // namespace qc
