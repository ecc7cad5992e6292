# The Linux tray: a StatusNotifierItem and its dbusmenu over GIO's D-Bus, dialogs through zenity
# (found on PATH at run time, not linked).
pkg_check_modules(TRAY REQUIRED IMPORTED_TARGET gio-2.0 glib-2.0 spng)
target_link_libraries(qc_core PUBLIC PkgConfig::TRAY)
