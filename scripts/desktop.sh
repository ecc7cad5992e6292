#!/usr/bin/env bash
# A private headless desktop: a display server, a session bus of its own with the accessibility bus
# on it, and optionally the GTK 3 widget factory as the application to work on.
#
#   scripts/desktop.sh start FOLDER [--session KIND] [--app | --run PROGRAM [ARG...]]
#       starts it, with the widget factory (--app) or another program whose window is waited for;
#       FOLDER/env then holds NAME=value lines to run programs on it (with QUORVANE_APP_PID, the
#       application's process), FOLDER/pids what to stop
#   scripts/desktop.sh stop FOLDER
#       stops every process it started, by process id, and every program started on it since
#
# KIND is the session's window system:
#   x11     (the default) Xvfb; applications run with GDK_BACKEND=x11
#   mutter  GNOME's compositor headless under Wayland (--virtual-monitor 1920x1080) with its
#           Xwayland (DISPLAY and XAUTHORITY in FOLDER/env, for X11-only applications), and PipeWire
#           and WirePlumber for its screen casts; applications run with GDK_BACKEND=wayland
#   kwin    KDE's compositor headless under Wayland (kwin_wayland --virtual), from a plain copy of its
#           binary inside FOLDER: the packaged one carries file capabilities a container may refuse
#           to execute (the copy's name must end in kwin_wayland, which KWin reads as its own)
#   sway    sway headless (wlroots' headless backend, pixman renderer) with its IPC socket
#           (SWAYSOCK in FOLDER/env). sway refuses to run as root: started by root, the whole
#           desktop runs as the ordinary user quorvane-session (made here when missing, with no
#           login and no home) through setpriv, with HOME inside FOLDER; QUORVANE_SESSION_USER in
#           FOLDER/env names the user to run programs on it as
# Another Wayland family adds a case to start_compositor (and its packages to packages.txt).
#
# Nothing lands in the real home: the runtime, cache, config and data folders are inside FOLDER and
# settings live in memory. The session bus activates only the accessibility bus, so no portal or
# settings daemon is started behind our back.
set -euo pipefail

# How long each step may take before the start is given up.
DEADLINE_SECONDS=30
# How long the application may take to show its window: LibreOffice's first start in a new profile
# takes over 30 seconds on a busy machine.
APP_DEADLINE_SECONDS=120

usage() {
  echo "usage: $0 start FOLDER [--session x11|mutter|kwin|sway] [--app | --run PROGRAM [ARG...]] | stop FOLDER" >&2
  exit 2
}

die() {
  echo "desktop: $*" >&2
  exit 1
}

# The state of a process that exists (a zombie counts as gone).
alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# Ends one process: TERM, a grace period, then KILL.
end() {
  local pid=$1 tries
  alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for tries in $(seq 1 100); do
    alive "$pid" || return 0
    sleep 0.02
  done
  kill -KILL "$pid" 2>/dev/null || true
  for tries in $(seq 1 100); do
    alive "$pid" || return 0
    sleep 0.02
  done
}

# The processes started on the desktop that it did not list itself: programs run with its
# variables, also those that left its process group and session (started by `open` with setsid).
# Each carries the desktop's runtime folder in its environment from the start.
strays() {
  local folder=$1 environ pid listed ancestor
  listed=" $(awk '{print $2}' "$folder/pids" | tr '\n' ' ') "
  # Whoever runs this stop is none, though it may carry the desktop's variables (a program that
  # took them up, and the `sh -c` of its system()): ended, it would take the folder away mid-stop.
  local stat fields
  ancestor=$$
  while [[ $ancestor =~ ^[0-9]+$ ]] && [ "$ancestor" -gt 1 ]; do
    listed+="$ancestor "
    stat=$(cat "/proc/$ancestor/stat" 2>/dev/null) || break
    read -ra fields <<<"${stat##*) }"  # after the name, which may hold spaces: state, parent, …
    ancestor=${fields[1]:-0}
  done
  # One grep over every process's environment: two processes for each one took minutes on a
  # loaded machine.
  for environ in $(grep -lzxF "XDG_RUNTIME_DIR=$folder/runtime" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" != "$$" ] && [ "$pid" != "$BASHPID" ] || continue
    [[ $listed == *" $pid "* ]] && continue
    echo "$pid"
  done
  return 0
}

stop() {
  local folder=$1 name pid
  [ -f "$folder/pids" ] || return 0
  # What was started on the desktop goes first, all together and then one by one, while the
  # buses and the display it talks to are still there.
  local found
  found=$(strays "$folder")
  for pid in $found; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $found; do end "$pid"; done
  # Last started, first stopped: the application before the buses it talks on, the display last.
  tac "$folder/pids" | while read -r name pid; do
    [[ $pid =~ ^[0-9]+$ ]] && end "$pid"
  done
  rm -f "$folder/pids"
}

note() { echo "$1 $2" >>"$folder/pids"; }

# Polls a command until it succeeds or the deadline passes.
until_ok() {
  local what=$1
  shift
  local end=$((SECONDS + DEADLINE_SECONDS))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || die "$what did not come up"
    sleep 0.02
  done
}

# The process id behind a name on a bus.
owner_pid() {
  local address=$1 name=$2
  gdbus call --address "$address" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}

a11y_call() {
  gdbus call --address "$A11Y" --dest "$1" --object-path "$2" --method "$3" "${@:4}"
}

# Whether the application with process id $1 has a frame that is showing on the accessibility
# desktop. Its bus name, once found, is kept in APP_BUS (each call of gdbus is a process).
APP_BUS=
app_showing() {
  local pid=$1 children ref frames path state low
  if [ -z "$APP_BUS" ]; then
    children=$(a11y_call org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
      org.a11y.atspi.Accessible.GetChildren) || return 1
    for ref in $(grep -o "'[^']*', objectpath" <<<"$children" | cut -d"'" -f2); do
      if [ "$(owner_pid "$A11Y" "$ref")" = "$pid" ]; then
        APP_BUS=$ref
        break
      fi
    done
    [ -n "$APP_BUS" ] || return 1
  fi
  frames=$(a11y_call "$APP_BUS" /org/a11y/atspi/accessible/root org.a11y.atspi.Accessible.GetChildren) || return 1
  for path in $(grep -o "objectpath '[^']*'" <<<"$frames" | cut -d"'" -f2); do
    state=$(a11y_call "$APP_BUS" "$path" org.a11y.atspi.Accessible.GetState) || continue
    low=$(sed -n 's/^(\[uint32 \([0-9]*\),.*/\1/p' <<<"$state")
    # Bit 25 of the first word is SHOWING.
    [ -n "$low" ] && (((low >> 25) & 1)) && return 0
  done
  return 1
}

# Starts the Wayland compositor of $session on the session bus (its Wayland socket in the runtime
# folder) and sets WAYLAND_DISPLAY; what it needs first (PipeWire) is started here too.
start_compositor() {
  local deadline
  case $session in
    mutter)
      # Its screen casts go out as PipeWire streams: the server and its session manager first.
      pipewire >"$folder/pipewire.log" 2>&1 &
      note pipewire $!
      deadline=$((SECONDS + DEADLINE_SECONDS))
      until [ -S "$XDG_RUNTIME_DIR/pipewire-0" ]; do
        [ "$SECONDS" -lt "$deadline" ] || die "PipeWire did not start: $(tail -3 "$folder/pipewire.log")"
        sleep 0.02
      done
      wireplumber >"$folder/wireplumber.log" 2>&1 &
      note wireplumber $!
      WAYLAND_DISPLAY=wayland-0
      mutter --headless --wayland --wayland-display="$WAYLAND_DISPLAY" --virtual-monitor 1920x1080 \
        >"$folder/compositor.log" 2>&1 &
      note compositor $!
      local compositor=$!
      # Ready once its remote-desktop service is on the bus (the socket comes before it).
      deadline=$((SECONDS + DEADLINE_SECONDS))
      until gdbus introspect --session --dest org.gnome.Mutter.RemoteDesktop \
        --object-path /org/gnome/Mutter/RemoteDesktop >/dev/null 2>&1; do
        alive "$compositor" || die "mutter ended: $(tail -3 "$folder/compositor.log")"
        [ "$SECONDS" -lt "$deadline" ] || die "mutter did not come up"
        sleep 0.05
      done
      # Its Xwayland, for X11-only applications: mutter names the display in its log and keeps the
      # display's key in a file of the runtime folder.
      until DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$folder/compositor.log" | head -1) &&
        [ -n "$DISPLAY" ]; do
        [ "$SECONDS" -lt "$deadline" ] || die "mutter did not start Xwayland: $(tail -3 "$folder/compositor.log")"
        sleep 0.05
      done
      XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
      [ -n "$XAUTHORITY" ] || die "mutter gave Xwayland no key file"
      export DISPLAY XAUTHORITY
      ;;
    kwin)
      export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
      mkdir -p "$folder/bin"
      cp "$(command -v kwin_wayland)" "$folder/bin/kwin_wayland"
      WAYLAND_DISPLAY=wayland-0
      "$folder/bin/kwin_wayland" --virtual --socket "$WAYLAND_DISPLAY" --width 1920 --height 1080 --no-lockscreen \
        >"$folder/compositor.log" 2>&1 &
      note compositor $!
      await_socket $! kwin
      # Ready once its scripting (which the helper lists windows with) is on the bus.
      until_ok "KWin's scripting" gdbus introspect --session --dest org.kde.KWin --object-path /Scripting
      ;;
    sway)
      export XDG_CURRENT_DESKTOP=sway
      mkdir -p "$folder/config/sway"
      printf 'output HEADLESS-1 resolution 1920x1080\n' >"$folder/config/sway/config"
      WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$folder/config/sway/config" >"$folder/compositor.log" 2>&1 &
      note compositor $!
      local compositor=$!
      # sway takes the first free socket name; its IPC socket follows.
      deadline=$((SECONDS + DEADLINE_SECONDS))
      until WAYLAND_DISPLAY=$(cd "$XDG_RUNTIME_DIR" && ls wayland-? 2>/dev/null | head -1) && [ -n "$WAYLAND_DISPLAY" ] &&
        SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -1) && [ -n "$SWAYSOCK" ]; do
        alive "$compositor" || die "sway ended: $(tail -3 "$folder/compositor.log")"
        [ "$SECONDS" -lt "$deadline" ] || die "sway did not come up"
        sleep 0.05
      done
      export SWAYSOCK
      ;;
    *) die "unknown session $session" ;;
  esac
  export WAYLAND_DISPLAY
}

# Waits until the compositor with process id $1 (named $2) has opened its Wayland socket.
await_socket() {
  local deadline=$((SECONDS + DEADLINE_SECONDS))
  until [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]; do
    alive "$1" || die "$2 ended: $(tail -3 "$folder/compositor.log")"
    [ "$SECONDS" -lt "$deadline" ] || die "$2 did not open its Wayland socket"
    sleep 0.05
  done
}

# The user a sway desktop runs as when root starts it.
SESSION_USER=quorvane-session

start() {
  folder=$1
  shift
  local app=("$@")
  mkdir -p "$folder"
  folder=$(cd "$folder" && pwd)
  [ ! -e "$folder/pids" ] || die "$folder already holds a running desktop; stop it first"
  : >"$folder/pids"
  # A start that fails half-way stops what it had started.
  trap 'status=$?; [ "$status" -eq 0 ] || stop "$folder"' EXIT
  mkdir -p -m 0700 "$folder/runtime" "$folder/cache" "$folder/config" "$folder/data" "$folder/services"

  # Everything started from here on sees only this desktop (and says so in its environment).
  unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER DISPLAY XAUTHORITY
  export GSETTINGS_BACKEND=memory
  export XDG_RUNTIME_DIR=$folder/runtime XDG_CACHE_HOME=$folder/cache XDG_CONFIG_HOME=$folder/config
  export XDG_DATA_HOME=$folder/data
  if [ "$session" = x11 ]; then
    export GDK_BACKEND=x11 XDG_SESSION_TYPE=x11
  else
    export GDK_BACKEND=wayland XDG_SESSION_TYPE=wayland
  fi
  if [ "$session" = sway ]; then
    mkdir -p -m 0700 "$folder/home"
    export HOME=$folder/home
  fi
  local names=(DISPLAY XAUTHORITY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR XDG_CACHE_HOME XDG_CONFIG_HOME
    XDG_DATA_HOME GSETTINGS_BACKEND GDK_BACKEND XDG_SESSION_TYPE XDG_CURRENT_DESKTOP SWAYSOCK)

  if [ "$session" = x11 ]; then
    # The display: Xvfb picks a free number and writes it to the descriptor we give it.
    : >"$folder/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$folder/display" \
      >"$folder/xvfb.log" 2>&1 &
    note xvfb $!
    local deadline=$((SECONDS + DEADLINE_SECONDS))
    until grep -q '^[0-9]\+$' "$folder/display" 2>/dev/null; do
      alive "$(tail -1 "$folder/pids" | cut -d' ' -f2)" || die "Xvfb ended: $(tail -3 "$folder/xvfb.log")"
      [ "$SECONDS" -lt "$deadline" ] || die "Xvfb did not choose a display"
      sleep 0.01
    done
    export DISPLAY=":$(head -1 "$folder/display")"
  fi

  # The session bus, with a service folder that holds only the accessibility bus.
  local launcher
  launcher=$(sed -n 's/^Exec=//p' /usr/share/dbus-1/services/org.a11y.Bus.service 2>/dev/null | head -1)
  [ -n "$launcher" ] || launcher=/usr/libexec/at-spi-bus-launcher
  printf '[D-BUS Service]\nName=org.a11y.Bus\nExec=%s\n' "$launcher" >"$folder/services/org.a11y.Bus.service"
  cat >"$folder/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$folder/runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$folder/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

  : >"$folder/bus"
  dbus-daemon --config-file="$folder/session.conf" --nofork --print-address=3 3>"$folder/bus" \
    >"$folder/dbus.log" 2>&1 &
  note session-bus $!
  deadline=$((SECONDS + DEADLINE_SECONDS))
  until [ -s "$folder/bus" ] && grep -q . "$folder/bus"; do
    [ "$SECONDS" -lt "$deadline" ] || die "the session bus did not start"
    sleep 0.01
  done
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$folder/bus")

  # Asking for the accessibility bus's address starts it; then toolkit accessibility is turned on,
  # as a screen reader would.
  A11Y=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress | sed "s/^('\(.*\)',)$/\1/")
  [ -n "$A11Y" ] || die "the accessibility bus did not start"
  note bus-launcher "$(owner_pid "$DBUS_SESSION_BUS_ADDRESS" org.a11y.Bus)"
  note a11y-bus "$(owner_pid "$A11Y" org.freedesktop.DBus)"
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
  until_ok "the accessibility registry" a11y_call org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
    org.a11y.atspi.Accessible.GetChildren
  note registry "$(owner_pid "$A11Y" org.a11y.atspi.Registry)"

  [ "$session" = x11 ] || start_compositor

  {
    for name in "${names[@]}"; do
      if [ -n "${!name:-}" ]; then printf '%s=%s\n' "$name" "${!name}"; fi
    done
    printf 'QUORVANE_A11Y_BUS=%s\n' "$A11Y"
    [ "$session" != sway ] || printf 'HOME=%s\nQUORVANE_SESSION_USER=%s\n' "$HOME" "$(id -un)"
  } >"$folder/env"

  if [ ${#app[@]} -gt 0 ]; then
    command -v "${app[0]}" >/dev/null || die "${app[0]} is not installed"
    setsid "${app[@]}" </dev/null >"$folder/app.log" 2>&1 &
    local pid=$!
    note app "$pid"
    deadline=$((SECONDS + APP_DEADLINE_SECONDS))
    until app_showing "$pid"; do
      alive "$pid" || die "${app[0]} ended: $(tail -3 "$folder/app.log")"
      [ "$SECONDS" -lt "$deadline" ] || die "${app[0]} did not show its window"
      sleep 0.02
    done
    printf 'QUORVANE_APP_PID=%s\n' "$pid" >>"$folder/env"
  fi
}

session=x11
case "${1:-}" in
  start)
    [ $# -ge 2 ] || usage
    where=$2
    shift 2
    if [ "${1:-}" = --session ]; then
      [ $# -ge 2 ] || usage
      session=$2
      shift 2
      case $session in x11 | mutter | kwin | sway) ;; *) usage ;; esac
    fi
    if [ "$session" = sway ] && [ "$(id -u)" = 0 ]; then
      id "$SESSION_USER" >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$SESSION_USER"
      mkdir -p "$where"
      chown "$SESSION_USER:" "$where"
      setpriv --reuid="$SESSION_USER" --regid="$SESSION_USER" --clear-groups -- test -w "$where" ||
        die "$SESSION_USER cannot reach $where: every folder above it must let others pass (chmod o+x)"
      exec setpriv --reuid="$SESSION_USER" --regid="$SESSION_USER" --clear-groups -- "$0" start "$where" --session sway "$@"
    fi
    case "${1:-}" in
      "") start "$where" ;;
      --app) start "$where" gtk3-widget-factory ;;
      --run)
        [ $# -ge 2 ] || usage
        shift
        start "$where" "$@"
        ;;
      *) usage ;;
    esac
    ;;
  stop)
    [ $# -eq 2 ] || usage
    stop "$2"
    ;;
  *) usage ;;
esac
