#!/usr/bin/env bash
# Builds the benchmarks, runs every program in build/bench one after another, and prints one
# table: each figure against its floor, measured in the same run, and their ratio.
#   scripts/bench.sh [build folder, default build]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
"$top/scripts/build.sh" "$dir" >&2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failed=0
for program in "$top/$dir"/bench/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  echo "running $name" >&2
  if ! "$program" | sed -n "s/^\(.*ratio.*\)$/$name\t\1/p" >>"$out"; then
    echo "$name failed" >&2
    failed=1
  fi
done
# Each ratio line: "<what>  <figure> us   floor <floor>  <figure> us   ratio <r>"; lines of
# another form that give a ratio are shown as they are.
printf '%-26s %-48s %12s  %-36s %12s %8s\n' program measured "us" floor "floor us" ratio
awk -F'\t' '{
  line = $2
  if (!match(line, /^.* [0-9.]+ us   floor /)) { printf "%-26s %s\n", $1, line; next }
  head = substr(line, 1, RLENGTH - length("   floor "))
  rest = substr(line, RLENGTH + 1)
  n = split(head, h, " "); figure = h[n - 1]
  what = head; sub(/ +[0-9.]+ us$/, "", what)
  match(rest, / +[0-9.]+ us   ratio +[0-9.]+$/)
  floor = substr(rest, 1, RSTART - 1); tail = substr(rest, RSTART)
  m = split(tail, t, " "); ratio = t[m]; floorus = t[1]
  printf "%-26s %-48s %12s  %-36s %12s %8s\n", $1, what, figure, floor, floorus, ratio
}' "$out"
exit $failed
