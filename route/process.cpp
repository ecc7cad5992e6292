// The runtime's long-running process: started at launch and on connect, restarted whenever a
// choice changes, stopped at quit; what it writes on its error output becomes the menu's status.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "route/files.h"
#include "route/route.h"
#include "base/text.h"

namespace {
constexpr const char* SIGN_IN = "sign in to";
constexpr off_t LOG_BYTES = 200000;  // a larger log is started afresh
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
  {
    std::lock_guard guard(lock);
    if (child && child->running()) return;
  }
  Launch launch{node,
                {control + "/mcp.mjs", folder, "--cloud", "--first-run", "--with-app", "--edition", edition},
                folder};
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
  std::shared_ptr<Watched> launched;
  if (input)
    launched = Watched::launch(launch, input->read.get(),
                               {[this](std::string_view chunk) { heard(chunk); }, [this] { stopped(); }});
  std::shared_ptr<Watched> previous;
  {
    std::lock_guard guard(lock);
    if (launched)
      previous = std::exchange(child, launched);
    else
      said = "The runtime could not be started";
  }
}

void Route::heard(std::string_view chunk) {
  std::string text = repairUtf8(chunk);
  if (text.empty()) return;
  log(text);
  std::optional<std::string> sentence;
  if (text.find(SIGN_IN) != std::string::npos) sentence = "Waiting for you to sign in, in your browser";
  if (text.find("is reachable") != std::string::npos)
    sentence = wording("connected").value_or("This computer is connected");
  if (text.find("refused this computer") != std::string::npos) sentence = "The connection was refused";
  if (text.find("could not connect") != std::string::npos) sentence = "Could not connect; trying again";
  if (!sentence) return;
  std::lock_guard guard(lock);
  said = std::move(*sentence);
}

void Route::stopped() {
  std::lock_guard guard(lock);
  said.clear();
}

void Route::log(const std::string& text) {
  std::string logged;
  for (const auto& line : split(text, "\n")) {
    if (line.find(SIGN_IN) != std::string::npos) continue;  // sign-in lines carry one-time links
    if (!logged.empty()) logged += '\n';
    logged += line;
  }
  if (logged.empty()) return;
  logged += '\n';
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
