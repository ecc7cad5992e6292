#!/usr/bin/env bash
# A private headless Wayland session of KWin or sway, with a session bus of its own, the
# accessibility bus, and optionally the GTK 3 widget factory (GDK_BACKEND=wayland).
#
#   scripts/wayland_desktop.sh start FOLDER kwin|sway [--app | --run PROGRAM [ARG...]]
#       FOLDER/env then holds NAME=value lines to run programs on it (QUORVANE_APP_PID the
#       application's process; QUORVANE_SESSION_USER the user the session runs as), FOLDER/pids
#       what to stop
#   scripts/wayland_desktop.sh stop FOLDER
#       stops every process it started, by process id, and every program started on it since
#
# sway refuses to run as root: started by root, the whole session runs as the ordinary user
# `quorvane-session` (made here when missing, with no login and no home), through setpriv; programs
# meant to use the session run as that user too (`setpriv --reuid … --regid … --clear-groups`).
# KWin's packaged binary carries file capabilities a container may refuse to execute: a plain copy
# inside FOLDER runs (its name must end in kwin_wayland, which KWin reads as its own).
set -euo pipefail

DEADLINE_SECONDS=30
SESSION_USER=quorvane-session

here=$(cd "$(dirname "$0")" && pwd)

# The shared parts of the X desktop's script: alive, end, strays, stop, note, until_ok, owner_pid,
# a11y_call, app_showing.
# shellcheck source=desktop.sh
QUORVANE_DESKTOP_LIBRARY=1 source "$here/desktop.sh"
usage() {
  echo "usage: $0 start FOLDER kwin|sway [--app | --run PROGRAM [ARG...]] | stop FOLDER" >&2
  exit 2
}

session() {
  local folder=$1 kind=$2
  shift 2
  local app=("$@")
  trap 'status=$?; [ "$status" -eq 0 ] || stop "$folder"' EXIT
  mkdir -p -m 0700 "$folder/runtime" "$folder/cache" "$folder/config" "$folder/data" "$folder/services" "$folder/home"
  unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER DISPLAY SWAYSOCK
  export GDK_BACKEND=wayland QT_QPA_PLATFORM=wayland GSETTINGS_BACKEND=memory XDG_SESSION_TYPE=wayland
  export XDG_RUNTIME_DIR=$folder/runtime XDG_CACHE_HOME=$folder/cache XDG_CONFIG_HOME=$folder/config
  export XDG_DATA_HOME=$folder/data HOME=$folder/home

  session_bus "$folder"

  local deadline
  case $kind in
    kwin)
      export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
      # Picked up by kbuildsycoca5: KWin reads its trust of a client from the desktop file of the
      # client's executable (the helper writes its own there, see platform/linux/kwin/kwin_trust.h).
      mkdir -p "$XDG_DATA_HOME/applications"
      mkdir -p "$folder/bin"
      cp "$(command -v kwin_wayland)" "$folder/bin/kwin_wayland"
      "$folder/bin/kwin_wayland" --virtual --socket wayland-1 --width 1920 --height 1080 --no-lockscreen \
        --no-global-shortcuts >"$folder/compositor.log" 2>&1 &
      ;;
    sway)
      export XDG_CURRENT_DESKTOP=sway
      mkdir -p "$folder/config/sway"
      printf 'output HEADLESS-1 resolution 1920x1080\n' >"$folder/config/sway/config"
      WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$folder/config/sway/config" >"$folder/compositor.log" 2>&1 &
      ;;
  esac
  local compositor=$!
  note compositor "$compositor"
  export WAYLAND_DISPLAY=wayland-1
  deadline=$((SECONDS + DEADLINE_SECONDS))
  until [ -S "$XDG_RUNTIME_DIR/wayland-1" ] || { [ "$kind" = sway ] && [ -S "$XDG_RUNTIME_DIR/wayland-0" ]; }; do
    alive "$compositor" || die "$kind ended: $(tail -5 "$folder/compositor.log")"
    [ "$SECONDS" -lt "$deadline" ] || die "$kind did not open its socket"
    sleep 0.05
  done
  [ -S "$XDG_RUNTIME_DIR/wayland-1" ] || WAYLAND_DISPLAY=wayland-0
  if [ "$kind" = sway ]; then
    until ls "$XDG_RUNTIME_DIR"/sway-ipc.* >/dev/null 2>&1; do
      [ "$SECONDS" -lt "$deadline" ] || die "sway did not open its IPC socket"
      sleep 0.05
    done
    export SWAYSOCK
    SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.* | head -1)
  fi
  {
    for name in WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR XDG_CACHE_HOME XDG_CONFIG_HOME \
      XDG_DATA_HOME HOME GSETTINGS_BACKEND GDK_BACKEND QT_QPA_PLATFORM XDG_SESSION_TYPE XDG_CURRENT_DESKTOP; do
      printf '%s=%s\n' "$name" "${!name}"
    done
    [ -z "${SWAYSOCK:-}" ] || printf 'SWAYSOCK=%s\n' "$SWAYSOCK"
    printf 'QUORVANE_A11Y_BUS=%s\nQUORVANE_SESSION_USER=%s\n' "$A11Y" "$(id -un)"
  } >"$folder/env"
  [ ${#app[@]} -eq 0 ] || start_app "$folder" "${app[@]}"
}

start_session() {
  local folder=$1 kind=$2
  shift 2
  case $kind in kwin | sway) ;; *) usage ;; esac
  mkdir -p "$folder"
  folder=$(cd "$folder" && pwd)
  [ ! -e "$folder/pids" ] || die "$folder already holds a running desktop; stop it first"
  : >"$folder/pids"
  if [ "$(id -u)" = 0 ] && [ "$kind" = sway ]; then
    id "$SESSION_USER" >/dev/null 2>&1 ||
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$SESSION_USER"
    chown "$SESSION_USER:" "$folder" "$folder/pids"
    setpriv --reuid="$SESSION_USER" --regid="$SESSION_USER" --clear-groups -- "$0" session "$folder" "$kind" "$@" ||
      { stop "$folder"; exit 1; }
  else
    session "$folder" "$kind" "$@"
  fi
}

case "${1:-}" in
  start)
    [ $# -ge 3 ] || usage
    where=$2 kind=$3
    shift 3
    case "${1:-}" in
      "") start_session "$where" "$kind" ;;
      --app) start_session "$where" "$kind" gtk3-widget-factory ;;
      --run)
        [ $# -ge 2 ] || usage
        shift
        start_session "$where" "$kind" "$@"
        ;;
      *) usage ;;
    esac
    ;;
  session) session "${@:2}" ;;
  stop)
    [ $# -eq 2 ] || usage
    stop "$2"
    ;;
  *) usage ;;
esac
