// The status menu, rebuilt from one snapshot of the shared state each time it opens.

#include <algorithm>
#include <numeric>

#include "access/references.h"
#include "base/clock.h"
#include "menu/menu.h"
#include "menu/wording.h"
#include "platform/platform.h"
#include "process/globals.h"
#include "recording/kept.h"
#include "route/menu_section.h"
#include "protocol/sessions.h"

namespace qc {

namespace {
// What the menu shows of the shared state, taken in one job on `work`.
struct Snapshot {
  std::vector<Session> agents;  // by connection time, earliest first
  std::vector<KeptRecording> kept;
  size_t remembered = 0;
  Words words;  // the machine's words, which a backend may change only on `work`
};

// Copies everything out in a single job, so the agents, recordings and counts in one menu belong
// to the same moment and the menu can be built afterwards without going back to `work` for them.
Snapshot snapshot() {
  return work.sync([] {
    Snapshot taken;
    for (const auto& [fd, session] : *sessions) taken.agents.push_back(session);
    // The sessions are keyed by descriptor, which says nothing about age, hence the sort; equal
    // times keep the map's order.
    std::stable_sort(taken.agents.begin(), taken.agents.end(),
                     [](const Session& a, const Session& b) { return a.since < b.since; });
    taken.kept = kept();
    taken.remembered = references().byRef.size();
    taken.words = machine().words();
    return taken;
  });
}

void header(std::vector<MenuItem>& menu, const std::string& title) {
  MenuItem item;
  item.title = title;
  item.header = true;
  menu.push_back(std::move(item));
}

// "1 recording", "2 recordings".
std::string plural(size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Paused wins over the count, though currentMenu() still lists the connected agents below this
// line.
std::string agentsLine(size_t count) {
  if (paused) return "Paused: agents are refused";
  if (count == 0) return "No agent is connected";
  if (count == 1) return "1 agent is connected";
  return std::to_string(count) + " agents are connected";
}

// An agent last active 130 seconds ago and connected for two hours reads "using <app>, 2 min ago,
// connected 2 h ago"; the leading spaces indent it under the count.
std::string agentLine(const Session& agent, double at) {
  std::string doing = agent.app.empty() ? "has not used an app yet" : "using " + agent.app + ", " + ago(agent.last, at);
  return "    " + doing + ", connected " + ago(agent.since, at);
}
}  // namespace

void add(std::vector<MenuItem>& menu, const std::string& title, std::function<void()> action,
         std::optional<std::string> symbol) {
  MenuItem item;
  item.title = title;
  item.action = std::move(action);
  item.symbol = std::move(symbol);
  menu.push_back(std::move(item));
}

// Builds the list from top to bottom, so the order of the calls is the order on screen. The
// actions capture `this` and run after this method has returned, so the Menu must outlive the
// items; the snapshot is local and must not be captured by reference.
std::vector<MenuItem> Menu::currentMenu() {
  std::vector<MenuItem> menu;
  const Snapshot taken = snapshot();
  // One reading of the clock for all agents, so that their ages can be compared with each other.
  const double at = now();

  if (Route::shared().available()) routeSection(menu);

  header(menu, "Agents");
  if (capturing_) add(menu, "Capturing a window now", nullptr, "record.circle");
  add(menu, agentsLine(taken.agents.size()), nullptr);
  for (const Session& agent : taken.agents) add(menu, agentLine(agent, at), nullptr);
  // Both items call the same pause(), which flips the flag; only the title and symbol depend on
  // the state at the time of building.
  if (paused)
    add(
        menu, "Resume", [this] { pause(); }, "play.circle");
  else
    add(
        menu, "Pause", [this] { pause(); }, "pause.circle");
  if (!taken.agents.empty())
    add(
        menu, "Disconnect All", [this] { disconnect(); }, "xmark.circle");

  header(menu, "Stored on " + titled(taken.words.thisMachine));
  if (taken.kept.empty()) {
    add(menu, "No recordings are kept", nullptr);
  } else {
    // The int64_t start value sets the type the sum is kept in; a plain 0 would narrow it to int
    // at each step. Two recordings of 750 000 bytes give "2 recordings kept, 1.5 MB of …".
    int64_t bytes = std::accumulate(taken.kept.begin(), taken.kept.end(), int64_t{0},
                                    [](int64_t sum, const KeptRecording& each) { return sum + each.bytes; });
    add(menu, plural(taken.kept.size(), "recording") + " kept, " + size(bytes) + " of " + size(KEPT_BYTES) + " allowed",
        nullptr);
    add(
        menu, "Show Recordings in " + taken.words.fileManager, [this] { reveal(); }, "folder");
    add(
        menu, "Delete All Recordings…", [this] { deleteRecordings(); }, "trash");
  }
  if (taken.remembered == 0) {
    add(menu, "Nothing is remembered of any window", nullptr);
  } else {
    add(menu, plural(taken.remembered, "thing") + " remembered from windows", nullptr);
    add(
        menu, "Clear Cache", [this] { forget(); }, "eraser");
  }

  header(menu, "Permissions");
  // The qc:: is needed because Menu::accessibility() hides the function of that name here. This
  // check does not prompt; the person is asked only on choosing the item below.
  if (qc::accessibility().trusted())
    add(menu, "Accessibility: allowed", nullptr, "checkmark.circle");
  else
    add(
        menu, "Allow Accessibility…", [this] { accessibility(); }, "accessibility");
  if (capture().allowed())
    add(menu, "Screen Recording: allowed", nullptr, "checkmark.circle");
  else
    add(
        menu, "Allow Screen Recording…", [this] { recording(); }, "record.circle");

  MenuItem separator;
  separator.separator = true;
  menu.push_back(std::move(separator));
  // The line is left out when BY holds nothing.
  if (BY) add(menu, *BY, nullptr);
  add(
      menu, "Quit " + NAME, [this] { quit(); }, "power");
  return menu;
}

}  // namespace qc
