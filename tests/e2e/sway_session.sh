#!/usr/bin/env bash
# A sway headless session of the tests' own, with XWayland and a Wayland "TV" (foot running cat
# into ROOT/tv.txt), in a folder ROOT with a runtime folder of its own (ROOT/run), so nothing
# reaches the user's own desktop. sway refuses to run as root: run as root (CI), the session and
# what runs in it are an unprivileged user's, created when missing.
#
# Sourced (by wayland_desktop.sh): sway_session_prepare ROOT, then sway_session_start, with the
# helpers run, start and wait_for. Run as a command (by bench_server_vs_lircd):
#   sway_session.sh ROOT
# starts the session, writes the pids of sway and the TV to ROOT/session-ready once the TV is open,
# and keeps the session until it is ended (SIGTERM), when it ends what it started.

test_user=irdesk-wayland-test
as_user=()
pids=()
wayland=(WAYLAND_DISPLAY=wayland-1 XDG_CURRENT_DESKTOP=sway)

# A command as the session's user, in ROOT, with only the environment given.
run() {
  (cd "$root" && exec "${as_user[@]}" env -i HOME="$root" XDG_RUNTIME_DIR="$root/run" PATH=/usr/bin:/bin "$@")
}
start() {  # log-file command... : in the background, its pid (the command's own) in pids
  local log=$1
  shift
  (cd "$root" && exec "${as_user[@]}" env -i HOME="$root" XDG_RUNTIME_DIR="$root/run" PATH=/usr/bin:/bin "$@") \
    >"$root/$log" 2>&1 &
  pids+=($!)
}
wait_for() {  # seconds test-command...
  local tries=$(($1 * 10))
  shift
  while [ $tries -gt 0 ]; do
    "$@" && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

# ROOT (made already) readable by the session's user, with its runtime folder; as_user set.
sway_session_prepare() {
  root=$1
  if [ "$(id -u)" -eq 0 ]; then
    id "$test_user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$test_user" ||
      { echo "cannot create the test user $test_user"; return 1; }
    as_user=(setpriv --reuid="$test_user" --regid="$test_user" --clear-groups)
  fi
  chmod 755 "$root"
  mkdir -p -m 700 "$root/run"
  [ ${#as_user[@]} -eq 0 ] || chown -R "$test_user:" "$root"
}

# sway, then the TV in it; sway_pid, tv_pid and swaysock set. XWayland's display comes to
# ROOT/x-display.
sway_session_start() {
  cat >"$root/sway.cfg" <<EOF
xwayland enable
# An X11 window asking to be active (_NET_ACTIVE_WINDOW) is, as on X11 desktops; the default marks it urgent.
focus_on_window_activation focus
exec sh -c 'echo \$DISPLAY > $root/x-display'
EOF
  start sway.log env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$root/sway.cfg"
  sway_pid=${pids[-1]}
  wait_for 10 test -S "$root/run/wayland-1" || { echo "sway did not start: $(tail -5 "$root/sway.log")"; return 1; }
  swaysock=$(ls "$root"/run/sway-ipc.*.sock)
  start foot.log "${wayland[@]}" foot --title TV sh -c "stty -icanon -echo; exec cat > $root/tv.txt"
  tv_pid=${pids[-1]}
  wait_for 10 test -e "$root/tv.txt" || { echo "foot did not start: $(tail -3 "$root/foot.log")"; return 1; }
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  [ $# -eq 1 ] || { echo "usage: sway_session.sh ROOT"; exit 2; }
  command -v sway >/dev/null || { echo "sway is not installed"; exit 77; }
  ended() {
    for pid in "${pids[@]}" ${sleeper:-}; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    exit 0
  }
  trap ended TERM INT
  sway_session_prepare "$1" && sway_session_start || exit 1
  echo "$sway_pid $tv_pid" >"$root/session-ready"
  while :; do
    sleep 1000 &
    sleeper=$!
    wait $sleeper
  done
fi
