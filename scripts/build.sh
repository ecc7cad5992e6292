#!/usr/bin/env bash
# Configures and builds into build/ (or the folder and options given).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
cd "$top"
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
