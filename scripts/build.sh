#!/usr/bin/env bash
# Configures and builds into build/ (or the folder and options given). A compiler warning fails the
# build: the tree builds clean with GCC 12 and clang 14 under -Wall -Wextra. A newer compiler that
# warns of more can still build it: add -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF after the folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
cd "$top"
cmake -S . -B "$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >/dev/null
cmake --build "$dir"
