#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each for a bounded time, starting
# from its corpus in fuzz/corpus/<target>/ (new inputs go to build-fuzz/corpus/<target>/).
#   scripts/fuzz.sh [seconds per target, default 10] [target ...]
# A crash, leak or sanitizer report stops that target, leaves the input as
# build-fuzz/crash-<target>-*, and makes the script fail.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
shift || true
cd "$top"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in build-fuzz/fuzz/fuzz_*; do targets+=("$(basename "$program" | sed 's/^fuzz_//')"); done
fi
failed=()
for target in "${targets[@]}"; do
  found="build-fuzz/corpus/$target"
  mkdir -p "$found" "fuzz/corpus/$target"
  log="build-fuzz/fuzz-$target.log"
  if "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
       -artifact_prefix="build-fuzz/crash-$target-" -print_final_stats=1 \
       "$found" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: clean, ${runs:-?} runs in ${seconds}s"
  else
    echo "fuzz $target: FAILED (log: $log)"
    tail -n 40 "$log"
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ]
