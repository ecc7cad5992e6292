// The runtime's long-running process: started at launch and on connect, restarted whenever a
// choice changes, stopped at quit; what it writes on its error output becomes the menu's status.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/lines.h"
#include "base/text.h"
#include "route/files.h"
#include "route/route.h"

namespace qc {

namespace {
constexpr const char* SIGN_IN = "sign in to";
constexpr off_t LOG_BYTES = 200000;  // a larger log is started afresh
// A line of error output longer than this is dropped whole: it cannot be told apart from a
// runaway, and a link in its tail would otherwise be logged without the phrase before it.
constexpr size_t LONGEST_ERROR_LINE = 64 * 1024;

// The lines `feed` hands to its body, gathered: the runtime's lines are heard a chunk at a time.
std::vector<std::string> gathered(const std::function<void(const LineCutter::Body&)>& feed) {
  std::vector<std::string> lines;
  feed([&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// Whether the line holds the sign-in phrase, in any letter case.
bool signIn(std::string_view line) {
  std::string lower(line);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find(SIGN_IN) != std::string::npos;
}

// The line without control characters (C0 but the tab, DEL, C1): escape sequences and carriage
// returns could rewrite what a terminal shows of the log.
std::string printable(std::string_view line) {
  std::string kept;
  kept.reserve(line.size());
  for (size_t at = 0; at < line.size(); ++at) {
    const auto byte = static_cast<unsigned char>(line[at]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) continue;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && at + 1 < line.size() && static_cast<unsigned char>(line[at + 1]) <= 0x9F &&
        static_cast<unsigned char>(line[at + 1]) >= 0x80) {
      ++at;
      continue;
    }
    kept += line[at];
  }
  return kept;
}
}  // namespace

Route::~Route() {
  settle();
  std::shared_ptr<Watched> last;
  {
    std::lock_guard guard(lock);
    last = std::move(child);
  }
  last.reset();  // outside the lock: this waits for the watcher, whose handlers take it
}

bool Route::running() {
  std::shared_ptr<Watched> last;
  {
    std::lock_guard guard(lock);
    last = child;
  }
  return last && last->running();
}

void Route::settle() {
  runtimeJobs.sync([] {});
}

std::string Route::status() {
  std::string sentence;
  {
    std::lock_guard guard(lock);
    sentence = said;
  }
  if (wanted()) return sentence.empty() ? "Connecting…" : sentence;
  return wording("firstRun").value_or("This computer is not connected");
}

void Route::start() {
  // The runtime is killed when the thread that forked it ends (Watched::launch): only this queue's
  // thread, which lives as long as Route, may start it.
  if (!runtimeJobs.onQueue()) {
    std::fprintf(stderr, "the remote connection's runtime was started off its queue\n");
    std::abort();
  }
  {
    std::lock_guard guard(lock);
    if (child && child->running()) return;
  }
  Launch launch{
      node, {control + "/mcp.mjs", folder, "--cloud", "--first-run", "--with-app", "--edition", edition}, folder};
  auto input = makePipe();
  Fd released;
  {
    std::lock_guard guard(lock);
    released = std::exchange(held, input ? std::move(input->write) : Fd());
  }
  released.reset();
  {
    std::lock_guard guard(lock);
    said.clear();
  }
  // The process and its watcher belong to this Route and are gone before it, so the handlers may
  // refer to it directly.
  // The output is taken a line at a time, however the writes cut it; what is left when the process
  // ends is a line too. Both handlers run on the watcher's thread.
  std::shared_ptr<Watched> launched;
  auto cutter = std::make_shared<LineCutter>(Framing{.longest = LONGEST_ERROR_LINE, .lastUnended = true});
  if (input)
    launched = Watched::launch(
        launch, input->read.get(),
        {[this, cutter](std::string_view chunk) { heard(gathered([&](auto& body) { cutter->add(chunk, body); })); },
         [this, cutter] {
           heard(gathered([&](auto& body) { cutter->end(body); }));
           stopped();
         }});
  std::shared_ptr<Watched> previous;
  {
    std::lock_guard guard(lock);
    if (launched)
      previous = std::exchange(child, launched);
    else
      said = "The runtime could not be started";
  }
}

void Route::heard(const std::vector<std::string>& lines) {
  std::string all, logged;
  for (const std::string& line : lines) {
    std::string text = printable(repairUtf8(line));
    if (text.empty()) continue;
    all += text + "\n";
    if (!signIn(text)) logged += text + "\n";  // sign-in lines carry one-time links
  }
  if (all.empty()) return;
  // The phrases of all the lines together, the last row that matches winning. The status is
  // set before the lines are logged, so whoever sees a line in the log sees its status too.
  std::optional<std::string> sentence;
  if (signIn(all)) sentence = "Waiting for you to sign in, in your browser";
  if (all.find("is reachable") != std::string::npos)
    sentence = wording("connected").value_or("This computer is connected");
  if (all.find("refused this computer") != std::string::npos) sentence = "The connection was refused";
  if (all.find("could not connect") != std::string::npos) sentence = "Could not connect; trying again";
  if (sentence) {
    std::lock_guard guard(lock);
    said = std::move(*sentence);
  }
  if (!logged.empty()) log(logged);
}

void Route::stopped() {
  std::lock_guard guard(lock);
  said.clear();
}

void Route::log(const std::string& logged) {
  if (!makeFolders(support)) return;  // another user's folder receives nothing
  std::string path = logFile();
  struct stat found {};
  if (::stat(path.c_str(), &found) == 0 && found.st_size > LOG_BYTES) ::unlink(path.c_str());
  appendFile(path, logged);
}

void Route::connect(bool on) {
  keep("connect", on);
  if (on) {
    runtimeJobs.async([this] {
      refresh();
      start();
    });
  } else {
    runtimeJobs.async([this] {
      std::shared_ptr<Watched> running;
      {
        std::lock_guard guard(lock);
        running = child;
      }
      if (running) running->terminate();
    });
  }
}

void Route::resume() {
  // A kill between writing and renaming leaves these behind; nothing else ever removes them.
  removeLeftovers(kept);
  removeLeftovers(folder + "/quorvane.config.ts");
  if (!available()) return;
  runtimeJobs.async([this] {
    refresh();
    if (wanted()) start();
  });
}

void Route::apply() {
  runtimeJobs.async([this] {
    std::shared_ptr<Watched> running;
    {
      std::lock_guard guard(lock);
      running = child;
    }
    if (running) {
      running->terminate();
      running->wait();
    }
    refresh();
    if (wanted()) start();
  });
}

void Route::toggle(const std::string& key, const std::string& item) {
  auto list = chosen(key);
  auto found = std::find(list.begin(), list.end(), item);
  if (found != list.end())
    list.erase(found);
  else
    list.push_back(item);
  keep(key, list);
  apply();
}

void Route::flip(const std::string& key) {
  keep(key, !on(key));
  apply();
}

void Route::end() {
  std::shared_ptr<Watched> running;
  {
    std::lock_guard guard(lock);
    running = child;
  }
  if (running) running->terminate();
}

}  // namespace qc
