/*
 * Runs the simulated status bar and lets a client drive it over a Unix socket. One thread accepts
 * connections and each client gets its own thread, which reads request lines and passes them to
 * the main loop, where answer works on the bar and the alerts; the reply is written back from the
 * client's thread. A click refers to the menu of the last open request, so open must come first.
 * When the loop ends, run shuts the listener and the clients down and joins their threads.
 */
#include "platform/sim/sim_ui.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <future>

#include "base/lines.h"
#include "base/unix_socket.h"
#include "base/write_all.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Holds the bar jointly with SimUi, so either may be destroyed first; what is set here is read
// later when a request is answered.
class SimStatusItem : public StatusItem {
 public:
  explicit SimStatusItem(std::shared_ptr<SimUi::Bar> bar) : bar_(std::move(bar)) {}
  void show(const StatusLook& look) override { bar_->look = look; }
  void menu(std::function<std::vector<MenuItem>()> build) override { bar_->build = std::move(build); }

 private:
  std::shared_ptr<SimUi::Bar> bar_;
};

Json lookJson(const StatusLook& look) {
  return {{"description", look.description},
          {"tooltip", look.tooltip},
          {"tint", look.tint ? Json(*look.tint) : Json(nullptr)},
          {"disabled", look.disabled}};
}

Json menuJson(const std::vector<MenuItem>& items) {
  Json list = Json::array();
  for (const MenuItem& item : items) {
    if (item.separator) {
      list.push_back({{"separator", true}});
      continue;
    }
    // As on a desktop that enables items by their actions: an item with neither action nor
    // submenu is shown disabled.
    bool enabled = item.enabled && !item.header && (item.action || !item.items.empty());
    // An item with a title and an action gives {"title": ..., "enabled": true, "symbol": null};
    // the members added below appear only when they apply. State is absent for an item that has
    // none, which differs from "off".
    Json entry = {
        {"title", item.title}, {"enabled", enabled}, {"symbol", item.symbol ? Json(*item.symbol) : Json(nullptr)}};
    if (item.state) entry["state"] = *item.state ? "on" : "off";
    if (item.header) entry["header"] = true;
    if (!item.items.empty()) entry["items"] = menuJson(item.items);
    list.push_back(std::move(entry));
  }
  return list;
}

// The item at `path` in `items`, following submenus; nothing when the path names none.
const MenuItem* itemAt(const std::vector<MenuItem>& items, const Json& path) {
  const std::vector<MenuItem>* level = &items;
  const MenuItem* found = nullptr;
  if (!path.is_array() || path.empty()) return nullptr;
  // Each index picks from the level the previous one opened: [2, 0] is the first item in the
  // submenu of the third. Separators count as positions, just as they do in the list menuJson
  // writes. A negative, fractional or too large index ends the search.
  for (const Json& index : path) {
    if (!index.is_number_unsigned() || index.get<size_t>() >= level->size()) return nullptr;
    found = &(*level)[index.get<size_t>()];
    level = &found->items;
  }
  return found;
}

Json error(const std::string& text) { return {{"error", text}}; }
}  // namespace

std::unique_ptr<StatusItem> SimUi::statusItem() {
  // Kept apart from the look, so the menu can be opened as soon as the item exists, even before it
  // has shown anything.
  bar_->made = true;
  return std::make_unique<SimStatusItem>(bar_);
}

size_t SimUi::alert(const Alert& alert) {
  std::vector<std::string> buttons = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
  // Read again first, so answers edited in the file since the last request are used.
  desktop_->refresh();
  Json answers = desktop_->with([](SimWorld& world) { return world.file.value("answers", Json::object()); });
  // The list holds at least "OK" by now, so this cannot wrap below zero. An answer naming no
  // button leaves this choice; with two buttons of the same title the later one wins.
  size_t chosen = buttons.size() - 1;  // the person takes the last button unless told otherwise
  if (answers.is_object())
    if (auto given = answers.find(alert.message); given != answers.end() && given->is_string())
      for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == given->get<std::string>()) chosen = i;
  Json shown = {{"message", alert.message},
                {"informative", alert.informative},
                {"buttons", buttons},
                {"answer", buttons[chosen]}};
  alerts_.push_back(shown);
  // Also on standard error: an alert shown just before the application quits is seen there.
  std::fprintf(stderr, "the simulated desktop shows an alert: %s\n", shown.dump().c_str());
  return chosen;
}

std::optional<std::string> SimUi::pickFolder() {
  desktop_->refresh();
  Json pick = desktop_->with([](SimWorld& world) { return world.file.value("pick", Json(nullptr)); });
  if (pick.is_string()) return pick.get<std::string>();
  return std::nullopt;
}

SimUi::Reply SimUi::answer(const std::string& line) {
  Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  const std::string* verb = request.is_object() ? stringMember(request, "do") : nullptr;
  if (!verb) return {error("a request of the simulated status bar is an object with \"do\"")};
  if (*verb == "status") {
    if (!bar_->look) return {error("there is no status item yet")};
    return {lookJson(*bar_->look)};
  }
  if (*verb == "open") {
    if (!bar_->made) return {error("there is no status item yet")};
    // Built anew on each open and kept, so the paths of later clicks match the list the client was
    // sent.
    bar_->opened = bar_->build ? bar_->build() : std::vector<MenuItem>{};
    return {menuJson(bar_->opened)};
  }
  if (*verb == "click") {
    const MenuItem* item = itemAt(bar_->opened, request.value("path", Json()));
    if (!item || !item->action) return {error("no item with an action at that path of the last opened menu")};
    item->action();
    return {{{"ok", true}}};
  }
  if (*verb == "alerts") return {alerts_};
  if (*verb == "quit") return {{{"ok", true}}, true};
  return {error("the simulated status bar cannot " + *verb)};
}

void SimUi::serveClient(int fd) {
  readLines(fd, [&](std::string_view line) {
    // This runs on the client's thread, while the bar and alerts belong to the main loop; hence
    // the request is answered there and only its result comes back. An exception while answering
    // becomes an error reply and the connection goes on.
    Reply reply;
    try {
      reply = loop_.call([&] { return answer(std::string(line)); });
    } catch (const std::future_error&) {
      return;  // the loop has ended: nothing answers any more
    } catch (const std::exception& failed) {
      reply.json = error(failed.what());
    }
    writeAll(fd, reply.json.dump() + "\n", /*socket=*/true);
    // Quitting only after the reply is out: the process may end as soon as the loop does.
    if (reply.thenQuit) loop_.post(quitting_);
  });
}

void SimUi::listen(const std::string& path) {
  // A successful connection means another process still serves this path. Otherwise a socket file
  // left behind is removed, since binding to an existing path fails.
  if (connectUnix(path)) {
    std::fprintf(stderr, "the simulated status bar at %s is in use; this one is not served there\n", path.c_str());
    return;
  }
  ::unlink(path.c_str());
  listener_ = listenUnix(path, 8);
  if (!listener_) {
    std::fprintf(stderr, "the simulated status bar cannot listen at %s\n", path.c_str());
    return;
  }
  socketPath_ = path;
  acceptor_ = std::thread([this] {
    while (true) {
      int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the listener was shut down
      }
      // The descriptor and its thread are registered under one lock, so stopListening finds both
      // or neither.
      std::lock_guard lock(clientsMutex_);
      clients_.insert(fd);
      clientThreads_.emplace_back([this, fd] {
        serveClient(fd);
        std::lock_guard lock(clientsMutex_);
        // Forgotten before it is closed, and under the lock: the number may be reused at once, and
        // stopListening must not shut down a stranger's descriptor.
        clients_.erase(fd);
        ::close(fd);
      });
    }
  });
}

void SimUi::stopListening() {
  if (!listener_) return;
  ::shutdown(listener_.get(), SHUT_RDWR);  // wakes the accept thread
  // Once the accept thread has ended no client can be added, so the set taken below is complete.
  acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(clientsMutex_);
    // Reading ends; a reply being written still goes out (the Quit item answers before the end).
    for (int fd : clients_) ::shutdown(fd, SHUT_RD);
    // Moved out so that the joins happen without the lock, which each client thread needs in order
    // to finish.
    threads.swap(clientThreads_);
  }
  for (auto& thread : threads) thread.join();
  listener_.reset();
  ::unlink(socketPath_.c_str());
}

void SimUi::run(std::function<void()> launched, std::function<void()> quitting) {
  // Without a handler of the caller's, a quit request simply ends the loop.
  quitting_ = quitting ? std::move(quitting) : [this] { quit(); };
  if (auto path = desktop_->with([](SimWorld& world) { return world.ui; }); path && !path->empty()) listen(*path);
  loop_.post(std::move(launched));
  loop_.run();
  stopListening();
}

}  // namespace qc
