#!/usr/bin/env bash
# The helper started as ./run starts it, on a machine without a desktop: it brings up a headless
# one with the widget factory, answers `apps` and `read` for it, and leaves nothing behind: not
# even an application that `open` started in a session of its own.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
helper=${1:?usage: $0 HELPER}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- replies:" >&2
  cat "$work/out" >&2 || true
  echo "--- standard error:" >&2
  cat "$work/err" >&2 || true
  exit 1
}

printf '%s\n' \
  '{"id":1,"method":"hello"}' \
  '{"id":2,"method":"apps"}' \
  '{"id":3,"method":"read","params":{"app":"gtk3-widget-factory"}}' \
  '{"id":4,"method":"read","params":{"app":"gtk3-widget-factory","filter":"interactive"}}' \
  '{"id":5,"method":"open","params":{"app":"org.xfce.mousepad"}}' |
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS -u WAYLAND_DISPLAY \
    XDG_RUNTIME_DIR="$work/nothing" TMPDIR="$work" \
    "$top/scripts/serve.sh" "$helper" --stdio >"$work/out" 2>"$work/err" || fail "the helper ended with $?"

[ "$(wc -l <"$work/out")" -eq 5 ] || fail "five replies expected"
grep -q '^{"id":1,"result":{"system":"linux",' "$work/out" || fail "hello"
grep -q '"needs":\[{"name":"Accessibility","ok":true,' "$work/out" || fail "accessibility on the headless desktop"
grep '^{"id":2,' "$work/out" | grep -q '{"id":"gtk3-widget-factory","name":"Widget Factory"}' || fail "apps"
grep '^{"id":3,' "$work/out" | grep -q '"role":"window"' || fail "read: the window"
grep '^{"id":3,' "$work/out" | grep -q '"role":"checkbox","name":"checkbutton"' || fail "read: check boxes"
grep '^{"id":4,' "$work/out" | grep -q '"role":"button"' || fail "read, interactive: buttons"
grep -q '^{"id":5,"result":null}$' "$work/out" || fail "open"
grep -q 'headless' "$work/err" || fail "the message about the headless desktop"
grep -q 'display: *:[0-9]' "$work/err" || fail "the display in the message"
# Everything it started is gone with it: no process runs with the desktop's folders any more.
folder=$(find "$work" -maxdepth 1 -name 'quorvane-desktop-*' | head -1)
[ -z "$folder" ] || fail "the desktop's folder $folder is left behind"
for environment in /proc/[0-9]*/environ; do
  if { tr '\0' '\n' <"$environment"; } 2>/dev/null | grep -q "^XDG_RUNTIME_DIR=$work/quorvane-desktop-"; then
    fail "process ${environment//[^0-9]/} of the headless desktop is still running"
  fi
done
echo "ok"
