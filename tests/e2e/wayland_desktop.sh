#!/usr/bin/env bash
# The real irdesk on Wayland desktops, with irsim as the receiver: under sway's headless back end
# (which offers the foreign-toplevel, virtual-keyboard and virtual-pointer protocols), with Wayland
# programs that record what they get (foot running cat into a file, wev printing its key events)
# and an X11 one under sway's XWayland (xev); and under weston's headless back end, which offers
# none of the protocols.
#
# sway refuses to run as root: run as root (CI), the compositors, the recorders and irdesk run as
# an unprivileged user of the test's own, created when missing (sway_session.sh). Everything lives
# in a folder of the test's own, with a runtime folder of its own, so nothing reaches the user's
# own desktop. Last under sway, the compositor is ended while irdesk runs.
#
# usage: wayland_desktop.sh IRDESK IRSIM
set -uo pipefail
irdesk_binary=$1
irsim_binary=$2

if ! command -v sway >/dev/null; then
  echo "SKIP: sway is not installed (Debian sway; scripts/setup.sh installs it): no Wayland compositor to test under"
  exit 77
fi
for tool in foot wev weston Xwayland xev swaymsg setpriv python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: run scripts/setup.sh"; exit 1; }
done

root=$(mktemp -d /tmp/irdesk-wayland.XXXXXX)
source "$(dirname "${BASH_SOURCE[0]}")/sway_session.sh"
sway_session_prepare "$root" || { echo "FAIL: $root cannot be made the session's"; exit 1; }
cp "$irdesk_binary" "$root/irdesk"
cp "$irsim_binary" "$root/irsim"
[ ${#as_user[@]} -eq 0 ] || chown "$test_user:" "$root/irdesk" "$root/irsim"

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  [ "${failed:-0}" = 0 ] && rm -rf "$root"
}
trap cleanup EXIT

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# CPU seconds (user + system) a process has used.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"
}

codes='[Codes]
Max=7
0=000101110110101100011100001;Red
1=000101110110101100011100010;Next
2=000101110110101100011100100;Vol
3=000101110110101100011101000;Guide
4=000101110110101100011110000;Sel
5=000101110110101100011110001;Green
6=000101110110101100011110010;Menu
7=000101110110101100011110100;Info
'
# irsim's script: a press of the button named, then a wait (400 ms unless given).
press() { printf 'press %s\nwait %s\n' "$(grep ";$1\$" <<<"$codes" | sed 's/^[0-9]*=//; s/;.*//')" "${2:-400}"; }
script() {  # press-name[:wait]... : the presses in a row, then 6 s of quiet
  local item
  for item in "$@"; do press "${item%%:*}" "$([[ $item == *:* ]] && echo "${item#*:}")"; done
  echo "wait 6000"
}

# irdesk with the receiver script given, and the environment given besides; its pid in irdesk_pid.
start_irdesk() {  # name script env...
  local name=$1 script=$2
  shift 2
  printf 'wait 500\n%s\n' "$script" >"$root/$name.irsim"
  [ ${#as_user[@]} -eq 0 ] || chown "$test_user:" "$root/$name.irsim"
  start "irsim-$name.log" ./irsim --name "wl-$name" --timeout 30 "$name.irsim"
  wait_for 5 test -S "$root/run/irdesk/wl-$name.sock" || fail "$name: irsim did not serve"
  start "irdesk-$name.log" "$@" IRDESK_SIMULATOR="wl-$name" ./irdesk
  irdesk_pid=${pids[-1]}
}
stop_irdesk() {
  kill "$irdesk_pid" 2>/dev/null
  wait "$irdesk_pid" 2>/dev/null
}
# The focused window's title in sway's tree.
focused_title() {
  run SWAYSOCK="$swaysock" swaymsg -t get_tree -r | python3 -c '
import json, sys
def walk(node):
    if node.get("focused"): print(node.get("name")); return True
    return any(walk(child) for child in node.get("nodes", []) + node.get("floating_nodes", []))
walk(json.load(sys.stdin))'
}
sway_do() { run SWAYSOCK="$swaysock" swaymsg "$@" >/dev/null; }

# --- sway: the protocols are there ------------------------------------------------------------------
sway_session_start || { fail "$(tail -5 "$root/sway.log")"; exit 1; }
start wev.log "${wayland[@]}" stdbuf -oL wev
wait_for 10 grep -q "xdg_toplevel" "$root/wev.log" || fail "wev did not start: $(tail -3 "$root/wev.log")"
sway_do '[app_id="wev"] focus'

# Red: focus delivery to the Wayland TV (wev is in front). Next: a global chord, to what is in
# front (wev, put there again while irdesk waits). Vol: post delivery, which is focus delivery
# on Wayland. Guide: a posted click at the TV, twice: said once to be impossible. Sel: only in
# the map of the program foot (the TV's app_id), so it acts only with foot in front. Green: a
# global click where the pointer is (put over wev meanwhile).
cat >"$root/Settings.ini" <<EOF
$codes[Actions]
Red=key X, focus
Next=key Shift+Y, global
Vol=key Z
Guide=click
Green=click, global
[Actions.terminal]
Program=foot
Sel=key Q
EOF
start_irdesk sway "$(script Red:2500 Next:800 Vol Guide Guide Sel:1500 Green:600)" "${wayland[@]}"
wait_for 10 grep -q "^Red:0" "$root/irdesk-sway.log" || fail "no press of Red reached irdesk"
wait_for 3 grep -q x "$root/tv.txt" || fail "the focus key did not reach the Wayland TV: '$(cat "$root/tv.txt")'"
[ "$(focused_title)" = TV ] || fail "the focus key did not bring the TV to the front: $(focused_title) is"
sway_do '[app_id="wev"] focus'
wait_for 10 grep -q "sym: Y" "$root/wev.log" || fail "the global chord did not reach wev, in front"
wait_for 10 grep -q z "$root/tv.txt" || fail "the posted key did not reach the Wayland TV as focus delivery"
wait_for 10 grep -q q "$root/tv.txt" || fail "the map of foot (its app_id) did not act with the TV in front"
sway_do '[app_id="wev"] focus'
wev_middle=$(run SWAYSOCK="$swaysock" swaymsg -t get_tree -r | python3 -c '
import json, sys
def walk(node):
    if node.get("app_id") == "wev":
        r = node["rect"]; print(r["x"] + r["width"] // 2, r["y"] + r["height"] // 2); return True
    return any(walk(child) for child in node.get("nodes", []) + node.get("floating_nodes", []))
walk(json.load(sys.stdin))')
sway_do seat seat0 cursor set $wev_middle
wait_for 10 grep -q "button: 272.*pressed" "$root/wev.log" || fail "the global click did not reach wev, under the pointer"
[ "$(tr -d 'xzq' <"$root/tv.txt")" = "" ] || fail "the TV got other keys: '$(od -c "$root/tv.txt")'"
grep -q "sym: [xzq]" "$root/wev.log" && fail "wev got a key meant for the TV"
sleep 1  # the irsim script's idle wait has begun
cpu_before=$(cpu_seconds "$irdesk_pid")
sleep 5
cpu_after=$(cpu_seconds "$irdesk_pid")
idle=$(awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN { print b - a }')
echo "idle 5 s with a Wayland connection: CPU $idle s ($(awk -v c="$idle" 'BEGIN { print c * 12 }') s a minute)"
# A connection that spins costs a whole core; this only catches that (bench/ holds the target).
awk -v c="$idle" 'BEGIN { exit !(c < 1.0) }' || fail "irdesk spins while idle on Wayland: $idle s of CPU in 5 s"
stop_irdesk
log=$(cat "$root/irdesk-sway.log")
grep -qx "Wayland session (sway): Wayland programs' windows get post delivery as focus delivery." <<<"$log" ||
  fail "no start line about post delivery on Wayland: $log"
[ "$(grep -c "A click at a Wayland window is not possible" <<<"$log")" = 1 ] ||
  fail "the impossible click is not said exactly once: $log"

# --- sway's XWayland: an X11 TV keeps posted keys and gets focus keys through XTest; the Wayland
# TV gets none of them -----------------------------------------------------------------------------
wait_for 10 test -s "$root/x-display" || fail "sway's XWayland did not say its display"
x_display=$(cat "$root/x-display")
: >"$root/tv.txt"
start xev.log DISPLAY="$x_display" stdbuf -oL xev -name TV -event keyboard
xev_pid=${pids[-1]}
wait_for 10 grep -q . "$root/xev.log" || sleep 2
sway_do '[app_id="wev"] focus'
cat >"$root/Settings.ini" <<EOF
$codes[Actions]
Vol=key Z
Red=key X, focus
EOF
start_irdesk x11 "$(script Vol:1000 Red:1000)" "${wayland[@]}" DISPLAY="$x_display"
wait_for 10 grep -q "keysym 0x7a, z" "$root/xev.log" || fail "the X11 TV got no posted z: $(cat "$root/xev.log")"
# xev's paragraphs: the z pressed is sent (posted), the x pressed comes from XTest (real input).
key_press_sent() {  # keysym-name: YES or NO, as xev says of its KeyPress
  awk -v RS= -v sym="keysym 0x[0-9a-f]+, $1\\)" '/^KeyPress/ && $0 ~ sym {
    match($0, /synthetic [A-Z]+/); print substr($0, RSTART + 10, RLENGTH - 10); exit }' "$root/xev.log"
}
[ "$(key_press_sent z)" = YES ] || fail "the X11 TV's key was not posted (sent): $(cat "$root/xev.log")"
wait_for 10 grep -q "keysym 0x78, x" "$root/xev.log" || fail "the focus key did not reach the X11 TV: $(cat "$root/xev.log")"
[ "$(key_press_sent x)" = NO ] || fail "the X11 TV's focus key was not real input (XTest): $(cat "$root/xev.log")"
[ -s "$root/tv.txt" ] && fail "the Wayland TV got a key meant for the X11 TV: $(cat "$root/tv.txt")"
grep -q "sym: [xz]" "$root/wev.log" && fail "wev got a key meant for the X11 TV"
stop_irdesk
kill "$xev_pid" 2>/dev/null  # the TV is the Wayland one again

# --- sway: a focus click at the Wayland TV; then the compositor goes away while irdesk runs ---------
# irdesk headless on Wayland (an X11 program ends with its display, XWayland). Menu: a focus click
# at the TV, twice: said once, and nothing else (no click anywhere, the pointer over wev; wev
# stays in front). Sel, Info: programs
# started before and after sway has gone; Red: a focus key to the TV, which went with it.
cat >"$root/Settings.ini" <<EOF
$codes[Actions]
Menu=click, focus
Red=key X, focus
Sel=run touch before
Info=run touch after
EOF
sway_do '[app_id="wev"] focus'
clicks_before=$(grep -c "button: 272" "$root/wev.log")
start_irdesk gone "$(script Menu Menu Sel:3000 Info Red)" "${wayland[@]}"
wait_for 10 test -e "$root/before" || fail "the program before sway went was not started"
[ "$(grep -c "button: 272" "$root/wev.log")" = "$clicks_before" ] || fail "a focus click at the Wayland TV clicked"
[ "$(focused_title)" != TV ] || fail "a focus click at the Wayland TV brought it to the front"
[ -s "$root/tv.txt" ] && fail "the Wayland TV got something from a click: $(cat "$root/tv.txt")"
kill "$sway_pid"
wait "$sway_pid" 2>/dev/null
wait_for 10 test -e "$root/after" || fail "the program after sway went was not started"
wait_for 5 grep -q "^Red:0" "$root/irdesk-gone.log" || fail "the key after sway went was not taken"
cpu_before=$(cpu_seconds "$irdesk_pid")
sleep 2
cpu_after=$(cpu_seconds "$irdesk_pid")
awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN { exit !(b - a < 0.3) }' ||
  fail "irdesk spins with its compositor gone: $cpu_before s then $cpu_after s of CPU"
kill -0 "$irdesk_pid" 2>/dev/null || fail "irdesk ended when its compositor went: $(tail -5 "$root/irdesk-gone.log")"
stop_irdesk
[ "$(grep -c "A click at a Wayland window is not possible" "$root/irdesk-gone.log")" = 1 ] ||
  fail "the impossible focus click is not said exactly once: $(cat "$root/irdesk-gone.log")"

# --- weston: none of the protocols -----------------------------------------------------------------
start weston.log weston --backend=headless-backend.so --socket=wayland-weston --idle-time=0
wait_for 10 test -S "$root/run/wayland-weston" || fail "weston did not start: $(tail -5 "$root/weston.log")"
cat >"$root/Settings.ini" <<EOF
$codes[Actions]
Red=key X, focus
Next=key Shift+Y, global
EOF
start_irdesk weston "$(script Red Next)" WAYLAND_DISPLAY=wayland-weston XDG_CURRENT_DESKTOP=weston
wait_for 10 grep -q "^Next:0" "$root/irdesk-weston.log" || fail "irdesk under weston took no presses"
sleep 1
cpu_before=$(cpu_seconds "$irdesk_pid")
sleep 2
cpu_after=$(cpu_seconds "$irdesk_pid")
awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN { exit !(b - a < 0.5) }' ||
  fail "irdesk spins under weston: $cpu_before s then $cpu_after s of CPU"
kill -0 "$irdesk_pid" 2>/dev/null || fail "irdesk ended under weston"
stop_irdesk
log=$(cat "$root/irdesk-weston.log")
[ "$(grep -c "^Wayland session" <<<"$log")" = 1 ] &&
  grep -qx "Wayland session (weston) without zwlr_foreign_toplevel_manager_v1, zwp_virtual_keyboard_manager_v1 and zwlr_virtual_pointer_manager_v1: actions reach X11 programs only." <<<"$log" ||
  fail "no single line about what weston lacks: $log"

# A sanitizer build's reports (a leak at the end, a fault) land in irdesk's output.
if grep -l -E "Sanitizer|runtime error" "$root"/irdesk-*.log; then fail "a sanitizer reported: see the logs above"; fi

if [ "$failed" != 0 ]; then
  echo "the test's folder is kept: $root"
  exit 1
fi
echo "PASS"
