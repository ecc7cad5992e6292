# ICU for the Unicode rules of typed text: case mapping, user-perceived characters, white space.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(qc_core PUBLIC PkgConfig::ICU)
