#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time, starting from its corpus in
# fuzz/corpus/<target>/ (new inputs go to <build folder>/corpus/<target>/).
#   scripts/fuzz.sh [seconds per target, default 10] [target ...]
#   QC_FUZZ_PRESET   the CMake preset that builds them: fuzz (optimised, $out/, the default)
#                    or asan (the sanitizer suite's build, build-asan/, which ./test reuses)
# A crash, leak or sanitizer report stops that target, leaves the input as
# <build folder>/crash-<target>-*, and makes the script fail.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
shift || true
cd "$top"
preset=${QC_FUZZ_PRESET:-fuzz}
out=build-$preset
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in $out/fuzz/fuzz_*; do targets+=("$(basename "$program" | sed 's/^fuzz_//')"); done
fi
failed=()
for target in "${targets[@]}"; do
  found="$out/corpus/$target"
  mkdir -p "$found" "fuzz/corpus/$target"
  log="$out/fuzz-$target.log"
  if "$out/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
       -artifact_prefix="$out/crash-$target-" -print_final_stats=1 \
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
