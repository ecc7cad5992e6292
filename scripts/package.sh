#!/usr/bin/env bash
# Builds the Debian package from this checkout: installs what is missing, builds an optimised
# helper without tests or benchmarks into build-package/ and leaves the package there
# (build-package/quorvane-control_<version>_<arch>.deb); its path is the last line printed.
#   scripts/package.sh [CMake options ...]   e.g. -DQC_RUNTIME_PACKAGE=/path/to/control
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$top/build-package
"$top/scripts/deps.sh"
# Debian's hardening: fortified functions, read-only relocations bound at start. The optimiser's
# extra warnings of a Release build do not stop a package: the checked builds are the others.
"$top/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DQC_TESTS=OFF -DQC_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF \
  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" "$@"
rm -f "$dir"/quorvane-control_*.deb
(cd "$dir" && cpack -G DEB >&2)
ls "$dir"/quorvane-control_*.deb
