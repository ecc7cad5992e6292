/*
 * Serves a menu over D-Bus to a tray host. A builder function supplies the items; a rebuild
 * numbers them, indexes them by id and compares the printed layout with the last one, signalling
 * the host when they differ. Requests are then answered from that index, whose entries point into
 * the kept items, so the two must be replaced together. Clicks are queued to run after the reply.
 */
#include "platform/linux/tray/dbus_menu.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/linux/dbus/glib_handles.h"
#include "platform/linux/dbus/glib_loop.h"

namespace qc {

namespace {
// Must equal the interface name in the XML below, as the change signal is sent under it.
constexpr const char* INTERFACE = "com.canonical.dbusmenu";
constexpr const char* XML = R"xml(<node><interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout"><arg type="i" direction="in"/><arg type="i" direction="in"/>
    <arg type="as" direction="in"/><arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/></method>
  <method name="GetGroupProperties"><arg type="ai" direction="in"/><arg type="as" direction="in"/>
    <arg type="a(ia{sv})" direction="out"/></method>
  <method name="GetProperty"><arg type="i" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <method name="Event"><arg type="i" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="in"/><arg type="u" direction="in"/></method>
  <method name="EventGroup"><arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/></method>
  <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
  <method name="AboutToShowGroup"><arg type="ai" direction="in"/><arg type="ai" direction="out"/>
    <arg type="ai" direction="out"/></method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
  <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  <signal name="ItemActivationRequested"><arg type="i"/><arg type="u"/></signal>
</interface></node>)xml";

GDBusInterfaceInfo* interfaceInfo() {
  // Parsed once and kept for the life of the process, as GDBus keeps the interface of a live object.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(XML, nullptr);
  // The XML declares a single interface, so the first is the one wanted.
  return node->interfaces[0];
}

// A dbusmenu label takes "_" as the mark of an access key; a title's own underscores are doubled.
std::string label(const std::string& title) {
  // For example, "my_file" becomes "my__file", which a host shows with one underscore.
  std::string out;
  for (char c : title) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// The menu's named symbols as freedesktop icon names, which a tray host looks up in its icon theme.
// A symbol without a fitting icon shows no image.
constexpr std::pair<const char*, const char*> ICONS[] = {
    {"accessibility", "preferences-desktop-accessibility"},
    {"arrow.up.forward.square", "web-browser"},
    {"camera", "camera-web"},
    {"checkmark.circle", "emblem-ok"},
    {"chevron.left.forwardslash.chevron.right", "text-x-script"},
    {"eraser", "edit-clear"},
    {"folder", "folder"},
    {"hand.raised", "security-medium"},
    {"link", "network-connect"},
    {"macwindow.on.rectangle", "window-new"},
    {"mic", "audio-input-microphone"},
    {"pause.circle", "media-playback-pause"},
    {"play.circle", "media-playback-start"},
    {"power", "application-exit"},
    {"record.circle", "media-record"},
    {"trash", "user-trash"},
    {"xmark.circle", "process-stop"},
};

// Null, for no symbol or an unlisted one, makes the caller leave the icon property out. A found
// name points into the constant table and needs no freeing.
const char* iconName(const std::optional<std::string>& symbol) {
  if (!symbol) return nullptr;
  for (const auto& [name, icon] : ICONS)
    if (*symbol == name) return icon;
  return nullptr;
}

// "&s" lends a pointer into the array without copying; each string is copied here, so the result
// may outlive the variant.
std::vector<std::string> strings(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const gchar* each = nullptr;
  while (g_variant_iter_next(&iter, "&s", &each)) out.emplace_back(each);
  return out;
}
}  // namespace

DbusMenu::DbusMenu(GDBusConnection* bus, const std::string& path) : bus_(bus), path_(path) {
  // The null third entry is the property setter: the interface declares its properties as
  // read-only.
  static const GDBusInterfaceVTable table{call, property, nullptr, {}};
  GError* raw = nullptr;
  registration_ = g_dbus_connection_register_object(bus_, path_.c_str(), interfaceInfo(), &table, this, nullptr, &raw);
  ErrorPtr error(raw);
  // Throwing from the constructor means the destructor does not run, so an id of 0 is never
  // unregistered.
  if (registration_ == 0) throw std::runtime_error(error ? error->message : "the menu cannot be registered");
}

// The registration holds a bare pointer to this object, so it has to go when the object does.
DbusMenu::~DbusMenu() { g_dbus_connection_unregister_object(bus_, registration_); }

// Nothing is built here. The old items and their ids stay in place until the next rebuild, so a
// click on a menu still on screen finds its item.
void DbusMenu::builder(std::function<std::vector<MenuItem>()> build) {
  build_ = std::move(build);
  // Built again when next asked for; the host hears of it then, if what it shows differs.
  built_ = false;
}

// The number goes up before the signal, which carries the new value, the same one GetLayout
// reports. Parent 0 names the root, so the host takes the whole layout as changed, and the null
// destination broadcasts the signal.
void DbusMenu::changed() {
  ++revision_;
  g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), INTERFACE, "LayoutUpdated",
                                g_variant_new("(ui)", revision_, 0), nullptr);
}

// Returns whether the host would see a difference. The comparison covers the printed layout, so an
// item whose action alone has changed is taken over without a signal.
bool DbusMenu::rebuild() {
  // Replacing the items leaves the old entries pointing at freed ones, so the entries are cleared
  // straight after, before anything reads them.
  items_ = build_ ? build_() : std::vector<MenuItem>{};
  entries_.clear();
  // Entry 0 is the root. It has no item, which is how other methods tell it apart.
  entries_[0] = Entry{};
  std::map<std::string, int32_t> ids;
  // Looks ids up in the previous map while filling a new one, so the member is replaced only
  // afterwards.
  number(items_, 0, "", ids);
  // Places no longer in the menu are forgotten; their ids are not given out again.
  ids_ = std::move(ids);
  built_ = true;
  // Depth -1 with no names gives the complete tree with its full properties, so a change at any
  // level shows in the text.
  VariantPtr whole = owned(layout(0, -1, {}));
  GCharPtr printed(g_variant_print(whole.get(), FALSE));
  if (shown_ == printed.get()) return false;
  shown_ = printed.get();
  changed();
  return true;
}

// Gives each item an id that survives rebuilds. The key is the path of titles plus a count among
// equal siblings: two items "Open" side by side get keys ending in 0 and 1. Adding a differently
// titled sibling leaves both ids alone, while renaming an item gives it and its whole submenu new
// ids, because their keys begin with its own.
void DbusMenu::number(const std::vector<MenuItem>& items, int32_t parent, const std::string& place,
                      std::map<std::string, int32_t>& ids) {
  std::map<std::string, int> seen;  // items of the same title among these siblings, so far
  for (const auto& item : items) {
    // The control character keeps separators from being counted together with an item titled
    // "separator".
    const std::string title = item.separator ? std::string("\x01separator") : item.title;
    const std::string key = place + '\x1f' + title + '\x1e' + std::to_string(seen[title]++);
    auto known = ids_.find(key);
    const int32_t id = known != ids_.end() ? known->second : next_++;
    ids[key] = id;
    // Stored before the recursion, which appends to this entry's children; assigning it afterwards
    // would wipe them. The pointer leads into the kept items and holds until the next rebuild
    // replaces them.
    entries_[id] = Entry{&item, {}};
    entries_[parent].children.push_back(id);
    number(item.items, id, key, ids);
  }
}

// Answers a floating variant for the caller to take over. An empty name list asks for everything.
// The id must be known, since the lookup throws otherwise; callers check it or take it from the
// entries.
GVariant* DbusMenu::properties(int32_t id, const std::vector<std::string>& names) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  auto add = [&](const char* name, GVariant* value) {
    if (names.empty() || std::find(names.begin(), names.end(), name) != names.end())
      g_variant_builder_add(&props, "{sv}", name, value);
    else
      owned(value);  // not asked for: released here
  };
  const Entry& entry = entries_.at(id);
  if (!entry.item) {
    add("children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&props);
  }
  const MenuItem& item = *entry.item;
  if (item.separator) {
    add("type", g_variant_new_string("separator"));
    return g_variant_builder_end(&props);
  }
  add("label", g_variant_new_string(label(item.title).c_str()));
  // Items without an action carry information only, and headers are never chosen; a submenu's
  // own item opens it.
  const bool chosen = item.enabled && !item.header && (item.action || !item.items.empty());
  // Sent only when false, because hosts take an absent "enabled" as true. An item with a title but
  // neither action nor submenu is therefore sent as disabled.
  if (!chosen) add("enabled", g_variant_new_boolean(FALSE));
  if (const char* icon = iconName(item.symbol)) add("icon-name", g_variant_new_string(icon));
  // Absent and false differ: no state means no check mark at all, while false sends a toggle that
  // is off.
  if (item.state) {
    add("toggle-type", g_variant_new_string("checkmark"));
    add("toggle-state", g_variant_new_int32(*item.state ? 1 : 0));
  }
  if (!item.items.empty()) add("children-display", g_variant_new_string("submenu"));
  return g_variant_builder_end(&props);
}

// Depth 0 stops at the item itself, a negative depth goes all the way down, and a positive one
// shrinks by one per level. With depth 1 the root lists its direct children, and each of those has
// an empty child list.
GVariant* DbusMenu::layout(int32_t id, int32_t depth, const std::vector<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (depth != 0)
    for (int32_t child : entries_.at(id).children)
      g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1, names));
  // Building the tuple takes over the floating properties and ends the children builder, so
  // neither is released here.
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

// True means the action was queued, not that it has run. Unknown ids, the root, items without an
// action and disabled items are refused.
bool DbusMenu::click(int32_t id) {
  auto found = entries_.find(id);
  if (found == entries_.end() || !found->second.item || !found->second.item->action || !found->second.item->enabled)
    return false;
  // The host gets its answer first: an action may put up a dialog or end the loop.
  idle(found->second.item->action);
  return true;
}

// GDBus calls a plain function; the pointer given at registration leads back to the object.
void DbusMenu::call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<DbusMenu*>(self)->handle(method, parameters, invocation);
}

// Each path ends in one reply, a value or an error, since the caller waits for it and an
// invocation can be answered just once.
void DbusMenu::handle(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  auto unknown = [&](int32_t id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "there is no menu item %d", id);
  };
  // Click events skip the rebuild: their ids belong to the menu the host is showing, and building
  // first could drop the item that was clicked.
  if (method != "Event" && method != "EventGroup" && !built_) rebuild();
  if (method == "GetLayout") {
    gint32 parent = 0, depth = -1;
    GVariant* rawNames = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &rawNames);
    // The owned temporary lasts to the end of this statement, long enough for the names to be
    // copied out.
    auto names = strings(owned(rawNames).get());
    if (!entries_.count(parent)) return unknown(parent);
    // The revision is read after any rebuild above, so it belongs to the layout sent with it.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", revision_, layout(parent, depth, names)));
  } else if (method == "GetGroupProperties") {
    GVariant *rawIds = nullptr, *rawNames = nullptr;
    g_variant_get(parameters, "(@ai@as)", &rawIds, &rawNames);
    VariantPtr ids = owned(rawIds);
    auto names = strings(owned(rawNames).get());
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gsize count = 0;
    // The pointer leads into the variant's own data, so the variant is kept in a named owner while
    // the ids are read.
    const gint32* each = static_cast<const gint32*>(g_variant_get_fixed_array(ids.get(), &count, sizeof(gint32)));
    // No ids asks for every item.
    std::vector<int32_t> wanted(each, each + count);
    if (wanted.empty())
      for (const auto& [id, entry] : entries_) wanted.push_back(id);
    // Unknown ids are passed over rather than failing the request: asking for 0 and a missing 99
    // answers 0 alone.
    for (int32_t id : wanted)
      if (entries_.count(id)) g_variant_builder_add(&out, "(i@a{sv})", id, properties(id, names));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    if (!entries_.count(id)) return unknown(id);
    // Filtering by the one name leaves at most one property in the dictionary; a missing one gives
    // null below and an error reply.
    VariantPtr props = owned(properties(id, {name}));
    GVariant* value = g_variant_lookup_value(props.get(), name, nullptr);
    if (!value)
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "menu item %d has no property %s", id, name);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    // The lookup returned a reference of its own and the reply took another, so this one has to be
    // given back.
    g_variant_unref(value);
  } else if (method == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    // The two nulls skip the event's data and timestamp. The event name is lent by the parameters
    // and not freed.
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    // Other kinds of event are acknowledged and have no effect; the click is tried only for
    // "clicked".
    if (std::string(event) == "clicked" && !click(id))
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "menu item %d cannot be chosen", id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (method == "EventGroup") {
    GVariantIter* raw = nullptr;
    g_variant_get(parameters, "(a(isvu))", &raw);
    // An iterator unpacked this way is allocated on the heap, so it is handed to an owner that
    // frees it.
    VariantIterPtr iter(raw);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* event = nullptr;
    // A refused click does not stop the rest. With clicks on 3, which has an action, and an
    // unknown 99, the first is queued and the reply lists 99.
    while (g_variant_iter_next(iter.get(), "(i&svu)", &id, &event, nullptr, nullptr))
      if (std::string(event) == "clicked" && !click(id)) g_variant_builder_add(&errors, "i", id);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
  } else if (method == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    // Only the whole menu is rebuilt, when it opens; its submenus come with it.
    const bool update = id == 0 && rebuild();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", update));
  } else if (method == "AboutToShowGroup") {
    GVariant* rawIds = nullptr;
    g_variant_get(parameters, "(@ai)", &rawIds);
    VariantPtr ids = owned(rawIds);
    gsize count = 0;
    const gint32* each = static_cast<const gint32*>(g_variant_get_fixed_array(ids.get(), &count, sizeof(gint32)));
    GVariantBuilder updated, errors;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // However often 0 is listed, the menu is rebuilt once, and it is reported as updated if its
    // layout changed. A list without 0 rebuilds nothing at this point.
    if (std::find(each, each + count, 0) != each + count && rebuild()) g_variant_builder_add(&updated, "i", 0);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updated, &errors));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method.c_str());
  }
}

// The answers are the same for each menu, so the object pointer goes unused. GDBus expects a null
// result to come with the error set, as in the last case.
GVariant* DbusMenu::property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                             GError** error, gpointer) {
  const std::string asked = name;
  if (asked == "Version") return g_variant_new_uint32(3);
  if (asked == "TextDirection") return g_variant_new_string("ltr");
  if (asked == "Status") return g_variant_new_string("normal");
  if (asked == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
  return nullptr;
}

}  // namespace qc
