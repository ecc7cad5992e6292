/*
 * Exports a status item and its menu on the bus, answers a tray host's property reads, and
 * announces the item to each watcher that appears. show() stores the new look and repaints before
 * it emits signals that carry no data, so a host that reads back on a signal gets the new state
 * through property(). The constructor exports both objects before it asks for the bus name and
 * watches for a host, so they are in place by the time a host is told of them. The GLib callbacks
 * that use the item hold it as a raw pointer, so the destructor has to end the watch and the
 * registration.
 */
#include "platform/linux/tray/tray_item.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "platform/linux/dbus/glib_handles.h"

namespace qc {

namespace {
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* XML = R"xml(<node><interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
  <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewToolTip"/>
  <signal name="NewStatus"><arg type="s"/></signal>
</interface></node>)xml";

// Parsed on first use and kept for the life of the process, because the interface returned is
// owned by the node.
GDBusInterfaceInfo* interfaceInfo() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(XML, nullptr);
  return node->interfaces[0];
}
}  // namespace

// The process id keeps names of different processes apart: process 4242 asks for
// "org.kde.StatusNotifierItem-4242-1". A throw leaves nothing behind, since the name and the watch
// are taken only after the last check and the members built so far destroy themselves.
TrayItem::TrayItem(GDBusConnection* bus, std::string id)
    : busRef_(G_DBUS_CONNECTION(g_object_ref(bus))),
      bus_(bus),
      id_(std::move(id)),
      busName_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1") {
  // The empty third slot is the property setter; every property in the XML is read-only.
  static const GDBusInterfaceVTable table{call, property, nullptr, {}};
  menu_ = std::make_unique<DbusMenu>(bus_, MENU_PATH);
  GError* raw = nullptr;
  registration_ = g_dbus_connection_register_object(bus_, ITEM_PATH, interfaceInfo(), &table, this, nullptr, &raw);
  ErrorPtr error(raw);
  if (registration_ == 0) throw std::runtime_error(error ? error->message : "the tray item cannot be registered");
  owner_ = g_bus_own_name_on_connection(bus_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                        nullptr);
  // A watcher seen now or later (a panel that starts after us) is told of the item each time.
  watch_ = g_bus_watch_name_on_connection(bus_, WATCHER, G_BUS_NAME_WATCHER_FLAGS_NONE, watcherAppeared,
                                          watcherVanished, this, nullptr);
}

// The watch ends first, as its callbacks use this object. The menu goes while the connection is
// still held: busRef_ is the first member declared, so it is released last.
TrayItem::~TrayItem() {
  g_bus_unwatch_name(watch_);
  g_bus_unown_name(owner_);
  menu_.reset();
  g_dbus_connection_unregister_object(bus_, registration_);
}

// Runs again for each new owner of the watcher's name, so a restarted panel gets the item too.
// Clearing toldNoHost_ lets a later disappearance be reported once more. The reply handler is
// given no pointer to the item, so a reply that comes after the item is destroyed does no harm.
void TrayItem::watcherAppeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self) {
  auto* item = static_cast<TrayItem*>(self);
  item->toldNoHost_ = false;
  g_dbus_connection_call(
      bus, owner, "/StatusNotifierWatcher", WATCHER, "RegisterStatusNotifierItem",
      g_variant_new("(s)", item->busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* raw = nullptr;
        VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        ErrorPtr error(raw);
        if (error) std::fprintf(stderr, "the tray host refused the status item: %s\n", error->message);
      },
      nullptr);
}

// GLib also calls this soon after the watch starts if nobody owns the name, so a session without a
// tray gets the message at startup. The flag keeps it to one message until a watcher appears.
void TrayItem::watcherVanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* item = static_cast<TrayItem*>(self);
  if (item->toldNoHost_) return;
  item->toldNoHost_ = true;
  std::fprintf(stderr,
               "no tray host is running (nothing owns %s on the session bus): the status item is not shown, "
               "agents are still served on the socket\n",
               WATCHER);
}

void TrayItem::show(const StatusLook& look) {
  // An empty pixmaps_ forces the first paint even when the look equals the default one. The PNG is
  // compared by its path, not by its contents.
  const bool icon = look.icon.png != look_.icon.png || look.icon.drawn.rgba != look_.icon.drawn.rgba ||
                    look.tint != look_.tint || look.disabled != look_.disabled || pixmaps_.empty();
  // The description counts here too because property() puts it in the tooltip's second text. A
  // change of description alone sends NewToolTip and NewTitle, but no NewIcon.
  const bool tooltip = look.tooltip != look_.tooltip || look.description != look_.description;
  const bool title = look.description != look_.description;
  // Stored only after the comparisons above, which need the old look, and before the signals,
  // which make hosts read the new one.
  look_ = look;
  if (icon) pixmaps_ = trayPixmaps(look_);
  if (icon) emit("NewIcon");
  if (tooltip) emit("NewToolTip");
  if (title) emit("NewTitle");
}

// Broadcast to every listener, without arguments; NewStatus, declared with a string, could not be
// sent this way.
void TrayItem::emit(const char* signal) {
  g_dbus_connection_emit_signal(bus_, nullptr, ITEM_PATH, INTERFACE, signal, nullptr, nullptr);
}

GVariant* TrayItem::pixmaps() const {
  GVariantBuilder out;
  // The full type is given up front so that an empty list, as before the first show(), still ends
  // as a valid array.
  g_variant_builder_init(&out, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& each : pixmaps_)
    g_variant_builder_add(&out, "(ii@ay)", each.size, each.size,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, each.argb.data(), each.argb.size(), 1));
  return g_variant_builder_end(&out);
}

// Returns a new value for GDBus to take over, or null with `error` set for an unknown name.
GVariant* TrayItem::property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                             GError** error, gpointer self) {
  const auto* item = static_cast<TrayItem*>(self);
  const std::string asked = name;
  if (asked == "Category") return g_variant_new_string("ApplicationStatus");
  if (asked == "Id") return g_variant_new_string(item->id_.c_str());
  // The accessibility description names the item and its state, as a tray's title should.
  if (asked == "Title") return g_variant_new_string(item->look_.description.c_str());
  if (asked == "Status") return g_variant_new_string("Active");
  if (asked == "WindowId") return g_variant_new_int32(0);
  if (asked == "IconName" || asked == "OverlayIconName" || asked == "AttentionIconName")
    return g_variant_new_string("");
  if (asked == "IconPixmap") return item->pixmaps();
  if (asked == "ToolTip") {
    const auto& look = item->look_;
    // Left empty when both texts are equal, so the tooltip doesn't say the same thing twice.
    const std::string more = look.description != look.tooltip ? look.description : "";
    return g_variant_new("(s@a(iiay)ss)", "", item->pixmaps(), look.tooltip.c_str(), more.c_str());
  }
  if (asked == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (asked == "Menu") return g_variant_new_object_path(MENU_PATH);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
  return nullptr;
}

// One empty reply fits all four methods, since none declares an output; without it the caller
// would wait for its timeout.
void TrayItem::call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer) {
  // The item is all menu: clicks and scrolls on the icon itself do nothing, the host opens the menu.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace qc
