#pragma once
// The remote connection: a script runtime shipped in the bundle links this computer to remote
// agents. Route owns the runtime's long-running process, writes its configuration module from the
// person's choices, lists the accounts the runtime reports and keeps those choices in the settings
// file. The menu calls it on the main thread; all runtime work runs on its own queue.

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "base/serial_queue.h"
#include "route/child_process.h"

namespace qc {

struct Account {
  std::string alias, kind, mode;
  bool operator==(const Account&) const = default;
};

// The accounts of the runtime's listing: one per line whose first three words (separated by spaces)
// are alias, kind and a mode word (read, draft or act).
std::vector<Account> parseAccounts(const std::string& output);

// Whether an account's mode may be set: an alias beginning with "-" would reach the runtime's
// command line as an option, so it is refused.
bool settableAlias(const std::string& alias);

struct Link {
  std::string title;
  std::string address;  // an https address
  bool operator==(const Link&) const = default;
};

class Route {
 public:
  // The one instance, for the bundle this executable runs from and SUPPORT; made on first use and
  // never released.
  static Route& shared();

  // A controller for the bundle whose contents (Helpers/, Resources/) are in `contents`, keeping its
  // files in `support` (tests make their own). Without contents the runtime is not available.
  Route(const std::string& contents, const std::string& support);
  // Lets the queued work finish and stops a runtime that is still running.
  ~Route();
  Route(const Route&) = delete;
  Route& operator=(const Route&) = delete;

  // Settings and edition (settings.cpp, edition.cpp).
  bool available() const;
  std::vector<std::string> chosen(const std::string& key) const;
  bool on(const std::string& key) const;
  bool wanted() const;
  std::vector<Link> links() const;

  // The runtime process (process.cpp).
  std::string status();
  void connect(bool on);
  void resume();
  void apply();
  void toggle(const std::string& key, const std::string& item);
  void flip(const std::string& key);
  void end();
  // Whether the runtime last launched is still running.
  bool running();
  // Waits until the runtime work queued so far has run.
  void settle();

  // Accounts (accounts.cpp).
  std::vector<Account> accounts();
  void mode(const std::string& alias, const std::string& mode);

  // Where the files are.
  const std::string& workFolder() const { return folder; }
  const std::string& settingsFile() const { return kept; }
  std::string logFile() const;

 private:
  // The settings file as an object; an empty one when it is missing or not an object.
  nlohmann::json settings() const;
  void keep(const std::string& key, nlohmann::json value);
  std::optional<std::string> wording(const std::string& key) const;
  std::string device() const;

  void write();
  static std::string quoted(const std::string& text);

  void start();
  // Lines of the runtime's error output: the status they give, and the log.
  void heard(const std::vector<std::string>& lines);
  void stopped();
  // Appends lines, each with its line end, to the log.
  void log(const std::string& logged);

  std::string run(const std::vector<std::string>& arguments);
  void refresh();
  std::string entry() const;

  std::mutex lock;                 // guards child, held, said, listed
  SerialQueue runtimeJobs;         // the runtime's starts, stops and queries, one at a time, off the caller's thread
  std::shared_ptr<Watched> child;  // the runtime last launched; replaced by the next launch
  Fd held;                         // its standard input, held open and never written to
  std::string said;                // the last status sentence the runtime's output gave
  std::vector<Account> listed;     // the accounts of the last listing
  const std::string node;          // the runtime executable
  const std::string control;       // the runtime's package folder
  const std::string edition;       // the edition file
  const std::string folder;        // the work folder: the runtime's working directory
  const std::string kept;          // the settings file
  const std::string support;
};

}  // namespace qc
