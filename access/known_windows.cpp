/*
 * Caches, per application id, the window a lookup found, so that later requests can reuse it while
 * the platform's window state is unchanged. `keep` stores an entry, `kept` compares its stored
 * state with a fresh one and drops it on a mismatch, and `title` fills in the title on first need.
 * The mutex guards the map but is let go during calls to the platform, so entries are looked up
 * again afterwards.
 */
#include "access/known_windows.h"

#include "access/attributes.h"

namespace qc {

KnownWindows& knownWindows() {
  static KnownWindows windows;
  return windows;
}

void KnownWindows::samePlatform() {
  // Elements belong to the platform that made them: another one learns everything anew.
  if (learntFrom_ == &platform()) return;
  known_.clear();
  learntFrom_ = &platform();
}

// The caller must hold `lock_`, and the pointer is good only until the lock is released, since
// another call may then erase the entry.
KnownWindows::Known* KnownWindows::entry(const std::string& id) {
  samePlatform();
  auto found = known_.find(id);
  return found == known_.end() ? nullptr : &found->second;
}

std::optional<Target> KnownWindows::kept(const std::string& id) {
  int32_t pid = 0;
  uint64_t state = 0;
  {
    std::lock_guard hold(lock_);
    const Known* known = entry(id);
    if (!known) return std::nullopt;
    pid = known->app.pid;
    state = known->state;
  }
  const std::optional<uint64_t> now = accessibility().windowsState(pid);
  std::lock_guard hold(lock_);
  Known* known = entry(id);
  if (!known) return std::nullopt;
  // A state that could not be read counts as changed, and so does another pid, as the entry may
  // have been replaced while unlocked.
  if (now && *now == state && known->app.pid == pid) return known->target;
  known_.erase(id);
  return std::nullopt;
}

std::optional<RunningApp> KnownWindows::app(const std::string& id) {
  std::lock_guard hold(lock_);
  const Known* known = entry(id);
  return known ? std::optional(known->app) : std::nullopt;
}

void KnownWindows::keep(const RunningApp& app, const Target& found, uint64_t state) {
  std::lock_guard hold(lock_);
  samePlatform();
  // Replacing the entry also drops its title, so the next `title` call reads it from the
  // application.
  known_.insert_or_assign(found.id, Known{app, found, state, std::nullopt});
}

std::optional<std::string> KnownWindows::title(const Target& found) {
  {
    std::lock_guard hold(lock_);
    if (const Known* known = entry(found.id); known && known->target.window == found.window && known->title)
      return *known->title;
  }
  AxRead answer = accessibility().attribute(found.window, "AXTitle");
  if (vanished(answer.error)) return std::nullopt;
  std::string read = answer.ok() ? textOf(answer.value).value_or("") : "";
  std::lock_guard hold(lock_);
  if (Known* known = entry(found.id); known && known->target.window == found.window) known->title = read;
  return read;
}

void KnownWindows::forget(const std::string& id) {
  std::lock_guard hold(lock_);
  samePlatform();
  known_.erase(id);
}

}  // namespace qc
