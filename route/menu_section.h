#pragma once
// The status menu's "This Computer" section: the connection's state, connecting and disconnecting,
// the edition's links, and what remote agents may use. It holds no state: it is built from Route
// each time the menu opens, and its actions call Route.

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_ui.h"
#include "route/route.h"

namespace qc {

// Appends the section to `menu`; the status menu calls it first, and only while route.available().
void routeSection(std::vector<MenuItem>& menu, Route& route = Route::shared());

// The Apps submenu's names: the allowed apps in stored order, then every other running ordinary
// app by name (byte order), never this application itself.
std::vector<std::string> appNames(const std::vector<std::string>& chosen);

// Asks the person for a folder; nothing when they cancel.
std::optional<std::string> pick();

// "Add a Folder…": a picked folder joins the list under `key` unless it is in it already.
void addFolder(Route& route, const std::string& key);

// `path` with the home folder written as "~".
std::string abbreviated(const std::string& path);

}  // namespace qc
