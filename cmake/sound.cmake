# The Linux backend's sound for recordings: the PulseAudio client library, which speaks to
# PulseAudio and to PipeWire's PulseAudio server alike.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(qc_core PUBLIC PkgConfig::PULSE)
