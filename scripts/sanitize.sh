#!/usr/bin/env bash
# Builds the whole suite with a sanitizer preset (asan: AddressSanitizer + UndefinedBehaviorSanitizer,
# tsan: ThreadSanitizer) and runs it. Every sanitized process, the helper started by the tests
# included, writes its reports to a folder of its own; any report there fails the run, even one
# from a child whose exit status no test looked at.
#   scripts/sanitize.sh [--build-only | --run-only] asan|tsan [ctest arguments ...]
# --build-only builds and runs nothing; --run-only runs what an earlier build made.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=1 run=1
case "${1:-}" in
  --build-only) run=0; shift ;;
  --run-only) build=0; shift ;;
esac
case "${1:-}" in
  asan | tsan) preset=$1 ;;
  *) echo "usage: $0 [--build-only | --run-only] asan|tsan [ctest arguments ...]" >&2; exit 2 ;;
esac
shift
cd "$top"
if [ "$build" = 1 ]; then
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
fi
[ "$run" = 1 ] || exit 0
reports="$top/build-$preset/reports"
rm -rf "$reports"
mkdir -p "$reports"
common="log_path=$reports/report:print_stacktrace=1"
export ASAN_OPTIONS="$common:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="$common:halt_on_error=1"
export TSAN_OPTIONS="$common:halt_on_error=0:second_deadlock_stack=1:suppressions=$top/tests/tsan.supp"
export LSAN_OPTIONS="$common"
status=0
# The load test measures the server's memory across rounds, which the sanitizers' own bookkeeping
# blurs, and is the slowest test by far under them; it runs in the plain suite. The tests on the
# real Linux desktops (labels linux…, wayland_e2e) stay out of the ThreadSanitizer run: GLib, GTK
# and AT-SPI are not built with it, so it cannot see their own locking and reports races inside
# them; AddressSanitizer runs them.
# The real applications' tests (label linux_apps) are slow and exercise the applications more than
# the helper, and the package test (label package) installs the plain build's package into /usr:
# both run once, in the plain suite.
skip=(-LE '^(linux_apps|package)$')
[ "$preset" = tsan ] && skip=(-LE '^(linux|package|wayland)')
ctest --preset "$preset" -j "$(nproc)" -E '^Load\.' "${skip[@]}" "$@" || status=$?
if compgen -G "$reports/report*" >/dev/null; then
  echo "$preset: sanitizer reports:" >&2
  for report in "$reports"/report*; do
    echo "== $report" >&2
    head -n 60 "$report" >&2
  done
  exit 1
fi
exit $status
