#!/usr/bin/env bash
# The Debian package as a user meets it: built from the build folder given, checked by lintian,
# installed with dpkg into the real /usr, the installed helper answering on stdio, its tray
# application started from the installed desktop entry on a headless desktop and reached with the
# installed `connect` (which starts it again once it has quit), then removed leaving no file behind.
# Root only: it skips (status 77) otherwise, and when the package is already installed here. The
# package is removed whatever step fails.
#   tests/scripts/package_test.sh BUILD_FOLDER
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_FOLDER}" && pwd)
package=quorvane-control
installed_exe=/usr/bin/$package
entry=/usr/share/applications/$package.desktop

skip() {
  echo "SKIP: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing a package into /usr needs root; run the suite as root to test the package"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
  skip "$package is installed on this machine already; this test installs and removes it, so it leaves yours alone"
fi
for tool in cpack dpkg-shlibdeps lintian gio gdbus; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/packages.txt lists it)" >&2; exit 1; }
done

# What the steps below change of the environment, the clean-up puts back.
path=$PATH
work=$(mktemp -d)
desk=$work/desk
we_installed=
# Every process of the installed helper that runs with this test's folders: found by its
# executable and environment, ended by process id.
ours() {
  local proc pid
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    [[ "$(readlink "$proc/exe" 2>/dev/null)" == "$installed_exe"* ]] || continue
    { tr '\0' '\n' <"$proc/environ"; } 2>/dev/null | grep -qxF "HOME=$work/home" && echo "$pid"
  done
  return 0
}
cleanup() {
  local pid
  PATH=$path
  for pid in $(ours); do kill -KILL "$pid" 2>/dev/null || true; done
  "$top/scripts/desktop.sh" stop "$desk" || true
  if [ -n "$we_installed" ]; then dpkg -r "$package" >/dev/null || echo "could not remove $package" >&2; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.err; do
    [ -s "$log" ] || continue
    echo "--- $log:" >&2
    cat "$log" >&2
  done
  exit 1
}

# Polls a command for up to ten seconds.
within() {
  local end=$((SECONDS + 10))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# The package, from the build folder as it stands (its staging and output in our folder).
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.err" 2>&1 || fail "cpack"
deb=$(ls "$work/deb/$package"_*.deb)
lintian --tag-display-limit 0 --fail-on error "$deb" >"$work/lintian.err" 2>&1 || fail "lintian finds errors"
grep -E '^[EW]: ' "$work/lintian.err" || true

dpkg-deb -I "$deb" >"$work/control"
grep -q '^ Depends: .*libc6' "$work/control" || fail "the dependencies are not computed from the linked libraries"
# Nothing runs at install but dpkg's own work: no maintainer scripts.
dpkg-deb -e "$deb" "$work/control.d"
scripts=$(ls "$work/control.d" | grep -vxE 'control|md5sums' || true)
[ -z "$scripts" ] || fail "the package carries maintainer scripts: $scripts"

snapshot() { find /usr /etc /opt /var/lib/dpkg/info -xdev 2>/dev/null | LC_ALL=C sort; }
snapshot >"$work/before"
we_installed=yes
dpkg -i "$deb" >"$work/dpkg.err" 2>&1 || fail "dpkg -i"
for file in "$installed_exe" "$entry" /usr/share/$package/Info.plist /usr/share/$package/Resources/menubar.png \
  /usr/share/icons/hicolor/scalable/apps/$package.svg; do
  [ -e "$file" ] || fail "$file is not installed"
done

# The installed helper on stdio, with --stdio and with no argument at all.
mkdir -p "$work/home"
for args in --stdio ""; do
  reply=$(echo '{"id":1,"method":"hello"}' | env -i PATH=/usr/bin:/bin HOME="$work/home" \
    $package $args 2>"$work/stdio.err") || fail "$package $args ended with $?"
  [[ "$reply" == '{"id":1,"result":{"system":"linux",'* ]] || fail "hello with '$args': $reply"
done

# A headless desktop with a session bus; the tray application started as the applications menu
# starts it, from its desktop entry.
"$top/scripts/desktop.sh" start "$desk" >"$work/desktop.err" 2>&1 || fail "the headless desktop did not start"
set -a
# shellcheck disable=SC1091
. "$desk/env"
set +a
# The installed helper before any other copy on PATH.
export HOME=$work/home PATH=/usr/bin:$PATH
unset QUORVANE_CONTROL_DESKTOP
socket="$XDG_DATA_HOME/Quorvane Control/control.sock"
gio launch "$entry" >"$work/launch.err" 2>&1 || fail "gio launch of the desktop entry"

tray_pid() { ours | head -1; }
item_of() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames | grep -q "org.kde.StatusNotifierItem-$1-1"
}
started() { pid=$(tray_pid) && [ -n "$pid" ] && [ -S "$socket" ] && item_of "$pid"; }
# The tray application running: its arguments, its status item's title.
check_tray() {
  local how=$1
  within started || fail "the tray application started $how does not serve with a status item"
  [ "$(tr '\0' ' ' <"/proc/$pid/cmdline")" = "$installed_exe tray " ] ||
    [ "$(tr '\0' ' ' <"/proc/$pid/cmdline")" = "$package tray " ] ||
    fail "the tray application started $how runs as: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
  title=$(gdbus call --session --dest "org.kde.StatusNotifierItem-$pid-1" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Title)
  [[ "$title" == *"Quorvane Control"* ]] || fail "the status item's title: $title"
}
check_tray "from the desktop entry"
# GIO's launcher of desktop entries marks what it starts with the process id.
{ tr '\0' '\n' <"/proc/$pid/environ"; } | grep -qx "GIO_LAUNCHED_DESKTOP_FILE_PID=$pid" ||
  fail "the tray application was not started from its desktop entry"

# The installed relay reaches it: this agent is one of its sessions.
ask() {
  printf '%s\n' '{"id":1,"method":"hello"}' '{"id":2,"method":"sessions"}' |
    $package connect 2>"$work/connect.err"
}
replies=$(ask) || fail "connect ended with $?"
grep -q '^{"id":1,"result":{"system":"linux",' <<<"$replies" || fail "hello through connect: $replies"
grep -q '^{"id":2,"result":\[{' <<<"$replies" || fail "sessions through connect: $replies"

# Quit, the relay starts it again from the installation.
kill -TERM "$pid"
within test ! -e "/proc/$pid" -a ! -e "$socket" || fail "the tray application did not quit on SIGTERM"
replies=$(ask) || fail "connect without a running tray ended with $?"
grep -q '^{"id":2,"result":\[{' <<<"$replies" || fail "connect did not start the tray application: $replies"
check_tray "by connect"
kill -TERM "$pid"
within test ! -e "/proc/$pid" || fail "the tray application started by connect did not quit"
"$top/scripts/desktop.sh" stop "$desk"

# Removed, nothing of it is left.
dpkg -r "$package" >"$work/dpkg.err" 2>&1 || fail "dpkg -r"
we_installed=
dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed' && fail "dpkg still lists $package"
snapshot >"$work/after"
left=$(LC_ALL=C comm -13 "$work/before" "$work/after" | while read -r path; do
  # Files another package brought in meanwhile (this machine may install packages) are theirs.
  dpkg -S "$path" >/dev/null 2>&1 || echo "$path"
done)
[ -z "$left" ] || fail "files left behind after dpkg -r: $left"
echo "ok"
