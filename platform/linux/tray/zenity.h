#pragma once
// Alerts and the folder picker as zenity dialogs: zenity runs as a child process from its argv
// (no shell), found on PATH, while the main loop keeps going. Without zenity, or when it cannot
// show a dialog, nobody can choose: an alert takes the answer that changes nothing and the picker
// cancels, and standard error says why.

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_ui.h"

namespace qc {

// The arguments after "zenity" that show `alert`.
std::vector<std::string> zenityAlertArguments(const Alert& alert);

// The index of the button the person chose.
size_t zenityAlert(const Alert& alert);

// The chosen folder; nothing when the person cancels.
std::optional<std::string> zenityFolder();

}  // namespace qc
