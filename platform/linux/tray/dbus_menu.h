#pragma once
// The status item's menu as a com.canonical.dbusmenu object, the form a tray host reads: built
// from the menu model each time the host is about to show it, actions run on the main loop after
// the host's "clicked" event is answered. An item keeps its id (the root is 0) from one build to the
// next while it stays in the menu under the same title, so a click from a host that read the menu
// before lines were added or removed still reaches the item the person saw; ids are never reused.
// The revision moves, and LayoutUpdated is sent, only when a build differs from the one before.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop_ui.h"

namespace qc {

class DbusMenu {
 public:
  // Registers the object at `path` on `bus`; throws std::runtime_error when it cannot.
  DbusMenu(GDBusConnection* bus, const std::string& path);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  void builder(std::function<std::vector<MenuItem>()> build);

 private:
  struct Entry {
    const MenuItem* item = nullptr;  // nothing for the root
    std::vector<int32_t> children;
  };
  static void call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                   const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* property(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                            const gchar* name, GError** error, gpointer self);
  void handle(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
  // Builds the menu again; true when it differs from what the host was last told of.
  bool rebuild();
  void changed();
  void number(const std::vector<MenuItem>& items, int32_t parent, const std::string& place,
              std::map<std::string, int32_t>& ids);
  GVariant* layout(int32_t id, int32_t depth, const std::vector<std::string>& names) const;
  GVariant* properties(int32_t id, const std::vector<std::string>& names) const;
  // Runs the item's action later; false when `id` names no item with an action.
  bool click(int32_t id);

  GDBusConnection* bus_;
  std::string path_;
  guint registration_ = 0;
  std::function<std::vector<MenuItem>()> build_;
  std::vector<MenuItem> items_;  // the model as last built
  std::map<int32_t, Entry> entries_;
  std::map<std::string, int32_t> ids_;  // each item's place (its parents' and its own title) → its id
  int32_t next_ = 1;
  std::string shown_;  // the last build, printed, as the host was told of it
  uint32_t revision_ = 0;
  bool built_ = false;
};

}  // namespace qc
