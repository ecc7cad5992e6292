/*
 * Holds the table of connected agents and the pause flag, and turns the table into a JSON list
 * ordered by connection time.
 */
#include "protocol/sessions.h"
#include "base/json_value.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qc {

WorkState<std::map<int32_t, Session>> sessions("the agents' sessions");
std::atomic<bool> paused{false};

namespace {
int64_t wholeSeconds(double date) { return static_cast<int64_t>(std::trunc(date)); }
}  // namespace

ReadsSeen& readsOf(Session* asking) {
  if (asking) return asking->reads;
  static ReadsSeen standardInput;  // standard input's agent has no session
  return standardInput;
}

Json connected() {
  std::vector<const Session*> listed;
  for (const auto& [fd, session] : *sessions) listed.push_back(&session);
  // The map iterates by key, so agents with equal connection times stay in key order.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Session* a, const Session* b) { return a->since < b->since; });
  Json result = Json::array();
  // An agent that has not yet named an app reports 0 as "last" instead of the DISTANT_PAST marker.
  for (const Session* session : listed)
    result.push_back({{"since", wholeSeconds(session->since)},
                      {"app", session->app},
                      {"last", session->last == DISTANT_PAST ? 0 : wholeSeconds(session->last)}});
  return result;
}

}  // namespace qc
