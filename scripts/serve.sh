#!/usr/bin/env bash
# Runs the helper (the executable and its arguments) on this machine's desktop, or, when there is
# no usable one (no DISPLAY, or no accessibility bus), on a private headless desktop with the GTK
# widget factory, which is stopped again when the helper ends.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 EXECUTABLE [ARG...]" >&2; exit 2; }

# Whether the display in DISPLAY can be reached: a local display has its socket.
display_usable() {
  [ -n "${DISPLAY:-}" ] || return 1
  case "$DISPLAY" in
    :*)
      local number=${DISPLAY#:}
      number=${number%%.*}
      [ -S "/tmp/.X11-unix/X$number" ]
      ;;
    *) return 0 ;;
  esac
}

# Whether the session's accessibility bus answers.
accessibility_usable() {
  [ -n "${AT_SPI_BUS_ADDRESS:-}" ] && return 0
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ] || return 1
  command -v gdbus >/dev/null || return 1
  timeout 5 gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress >/dev/null 2>&1
}

if display_usable && accessibility_usable; then
  exec "$@"
fi

why="no DISPLAY"
[ -z "${DISPLAY:-}" ] || why="no accessibility bus on this session"
folder=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-desktop-XXXXXX")
trap '"$here/desktop.sh" stop "$folder/desktop" >/dev/null 2>&1 || true; rm -rf "$folder"' EXIT
trap 'exit 130' INT TERM
"$here/desktop.sh" start "$folder/desktop" --app >&2
while IFS='=' read -r name value; do
  [ -n "$name" ] && export "$name=$value"
done <"$folder/desktop/env"
unset AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY
cat >&2 <<MESSAGE
No usable desktop here ($why): serving a private headless one instead.
  display:      $DISPLAY (Xvfb, 1920x1080, headless: nothing is shown on a screen; screenshots
                are the way to see it)
  application:  the GTK widget factory, app id "gtk3-widget-factory"
  stopped when this helper ends; to run other programs on it, use the variables in
  $folder/desktop/env
MESSAGE
"$@"
