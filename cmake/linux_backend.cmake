# The Linux desktop backend: AT-SPI over GIO's D-Bus (libatspi's headers give the role and state
# numbers), XCB with XTest for input and window lookups, Composite, Damage and MIT-SHM for pictures.
pkg_check_modules(LINUX_DESKTOP REQUIRED IMPORTED_TARGET gio-2.0 gobject-2.0 glib-2.0 xcb xcb-xtest
                  xcb-composite xcb-damage xcb-shm)
# Only the constants header of libatspi is used by the backend; the benchmark links the library for
# its one-call-at-a-time baseline. `atspi-2` alone does not bring gobject, hence both.
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
target_link_libraries(qc_core PUBLIC PkgConfig::LINUX_DESKTOP)
target_include_directories(qc_core PUBLIC ${ATSPI_INCLUDE_DIRS})
