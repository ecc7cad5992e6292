// The runtime's command-line calls: bringing it in line with the configuration, listing the remote
// accounts that may use this computer, and setting what each may do.

#include "route/route.h"
#include "base/text.h"

namespace qc {

namespace {
bool modeWord(const std::string& word) { return word == "read" || word == "draft" || word == "act"; }
}  // namespace

std::vector<Account> parseAccounts(const std::string& output) {
  std::vector<Account> found;
  for (const auto& line : split(output, "\n")) {
    auto words = split(line, " ");
    if (words.size() < 3 || !modeWord(words[2])) continue;
    found.push_back({words[0], words[1], words[2]});
  }
  return found;
}

std::string Route::entry() const { return control + "/node_modules/@quorvane/harness/dist/cli/bin.js"; }

std::string Route::run(const std::vector<std::string>& arguments) {
  auto output = runToEnd({node, arguments, folder});
  return output ? repairUtf8(*output) : std::string();
}

void Route::refresh() {
  write();
  run({entry(), "computer-control", "connect"});
  run({entry(), "computer-control", "sync"});
  auto found = parseAccounts(run({entry(), "computer-control", "accounts"}));
  std::lock_guard guard(lock);
  listed = std::move(found);
}

std::vector<Account> Route::accounts() {
  std::lock_guard guard(lock);
  return listed;
}

bool settableAlias(const std::string& alias) { return !alias.empty() && alias.front() != '-'; }

void Route::mode(const std::string& alias, const std::string& mode) {
  if (!settableAlias(alias)) return;  // it would reach the runtime's command line as an option
  runtimeJobs.async([this, alias, mode] {
    run({entry(), "computer-control", "mode", alias, mode});
    refresh();
  });
}

}  // namespace qc
