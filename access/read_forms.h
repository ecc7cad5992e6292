#pragma once
// The forms of `read` beyond the tree and the flat list: `"filter": "visible"` keeps only what
// shows in the window, and `"changes": true` answers only what changed since the same agent's last
// read of the same window in the same form. Layered over `read`, on `work`.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json_value.h"
#include "platform/accessibility.h"
#include "request/requests.h"

namespace qc {

// What one agent's last reads were, one per window and form, the most recent first.
class ReadsSeen {
 public:
  // How many windows and forms are remembered per agent; older ones are answered in full again.
  static constexpr size_t KEPT = 4;

  struct Entry {
    std::string in;  // the reference of the entry that holds it; "" at the top
    Json members;    // everything but "children"
  };
  struct Seen {
    std::string app;
    Element window;
    std::string form;
    std::vector<std::string> order;  // references in tree order
    std::unordered_map<std::string, Entry> entries;
  };

  // The last read of this window in this form, or null.
  Seen* find(const std::string& app, const Element& window, const std::string& form);
  // Remembers a read, forgetting the oldest past KEPT.
  void keep(Seen seen);

 private:
  std::vector<Seen> seen_;
};

// The "read" command with every form; `seen` is the asking agent's.
Json readIn(const ReadRequest& request, ReadsSeen& seen);

// The entries of a tree whose boxes (window points) meet the window's W × H, with the entries
// that hold them; a top-level menu bar stays.
Json visibleOnly(const Json& entries, double width, double height);

// What changed from `before` to `now` (both flattened reads): {"added", "removed", "changed"}.
// `entries` is the read `now` was made from, so that added entries come whole.
Json changesFrom(const ReadsSeen::Seen& before, const ReadsSeen::Seen& now, const Json& entries);

}  // namespace qc
