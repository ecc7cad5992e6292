#pragma once
// Chromium, and the programs built on it (Chrome and its kin, Electron and CEF applications), fill
// their accessibility trees from the start when started with --force-renderer-accessibility;
// otherwise only once woken (see LinuxDesktop::wakeChromium), so a first read may come too early.
// What the helper starts gets the switch.

#include <string>
#include <vector>

namespace qc {

inline constexpr const char* RENDERER_ACCESSIBILITY = "--force-renderer-accessibility";

// `command` (a program and its arguments, as a desktop entry's Exec splits) with the switch added
// after the program when that program is Chromium-based and the switch is not there yet; a leading
// `env NAME=value…` is looked through. A program is Chromium-based when it has a Chromium browser's
// launcher name, or when its file (links followed) sits beside Chromium's resource pack
// chrome_100_percent.pak, which Electron and CEF applications ship too.
std::vector<std::string> withRendererAccessibility(std::vector<std::string> command);

}  // namespace qc
