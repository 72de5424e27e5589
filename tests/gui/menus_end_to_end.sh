#!/usr/bin/env bash
# The menus drive a whole session in a window: Melvoro connects at start to a telnet server on
# 127.0.0.1; Ctrl+C reaches the host as the byte 0x03 (the menus keep Ctrl+Shift for their
# shortcuts); Options > Hide Tool Bar takes the tool bar off the screen; Options > Start Trace
# writes the trace files; Options > Hide Menu says in the status bar which key brings the menu
# back, and that key does; Communication > Disconnect, confirmed with Return, hangs up the host.
#
# Arguments: the melvoro program, and the folder where the screenshots are kept.
# Needs Xvfb and xdotool (skipped when either is missing), socat, telnetd and ImageMagick. Every
# wait is bounded; everything started here is stopped again.
set -u

program=$1
artefacts=$2
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd import convert od
x_session_init

# The host: its "login" starts a shell with a plain prompt and notes the hang-up.
cat >"$work/login.sh" <<EOS
#!/bin/sh
trap 'touch "$work/hangup"; exit 0' HUP
touch "$work/shell-started"
PS1='host\$ '
export PS1
/bin/sh -i
EOS
chmod 700 "$work/login.sh"
start_telnet_host "$work/login.sh"

# Closing does not ask about the setup the menus have changed.
write_config "$port" "On-Exit-Confirm-Save-Terminal-Setup=Off"
mkdir -p "$artefacts"
start_melvoro

find_main_window 60
wait_for 150 test -e "$work/shell-started" || fail "the session did not connect"
wait_for_only_main_window 100
focus_main_window

# Ctrl+C, read raw by the host.
ready="$work/raw-ready"
xdotool type --delay 20 "stty raw -echo; touch $ready; dd bs=1 count=1 of=$work/ctrl-c 2>/dev/null; stty sane" \
    2>>"$work/xdotool.log"
xdotool key Return 2>>"$work/xdotool.log"
wait_for 100 test -e "$ready" || fail "the host's raw read did not start"
xdotool key ctrl+c 2>>"$work/xdotool.log"
wait_for 100 test -s "$work/ctrl-c" || fail "nothing reached the raw read"
[ "$(od -An -tx1 "$work/ctrl-c" | tr -d ' \n')" = "03" ] ||
    fail "Ctrl+C reached the host as $(od -An -tx1 "$work/ctrl-c")"

# The tool bar's buttons are tiles of one colour; none are left once it is hidden.
tile_pixels() {
    import -window "$window" "$1" || fail "no screenshot"
    convert "$1" -fill black +opaque "#2A558C" -fill white -opaque "#2A558C" \
        -format "%[fx:int(mean*w*h)]" info:
}
sleep 1
before=$(tile_pixels "$artefacts/menus-before.png")
[ "${before:-0}" -gt 0 ] || fail "no tool bar to begin with"
xdotool key alt+o 2>>"$work/xdotool.log"
sleep 0.5
xdotool key l 2>>"$work/xdotool.log"
hidden() { [ "$(tile_pixels "$artefacts/menus-after.png")" = 0 ]; }
wait_for 50 hidden || fail "the tool bar is still shown"
echo "screenshots: $artefacts/menus-before.png $artefacts/menus-after.png"

# Options > Start Trace.
focus_main_window
xdotool key alt+o 2>>"$work/xdotool.log"
sleep 0.5
# "Show Tap Deck" shares the mnemonic: the first press selects Start Trace, Return runs it.
xdotool key t 2>>"$work/xdotool.log"
sleep 0.3
xdotool key Return 2>>"$work/xdotool.log"
wait_for 50 test -e "$config/trace.log" || fail "no trace file: $(find "$work" -name 'trace*')"
for name in trace.log capture.log tcpip.log; do
    [ -e "$config/$name" ] || fail "no $name"
    [ "$(stat -c %a "$config/$name")" = 600 ] || fail "$name is not owner-only"
done

# Options > Hide Menu: the status bar names the key that brings the menu back, and it does.
focus_main_window
menu_pick alt+o m
wait_for 50 grep -qF "Shift+Ctrl+/ shows it again" "$work/status" ||
    fail "no way back named: $(cat "$work/status" 2>/dev/null)"
xdotool key ctrl+shift+slash 2>>"$work/xdotool.log"
menu_pick alt+o Escape

# Communication > Disconnect..., and Return on the question.
focus_main_window
xdotool key alt+c 2>>"$work/xdotool.log"
sleep 0.5
xdotool key d 2>>"$work/xdotool.log"
sleep 1
xdotool key Return 2>>"$work/xdotool.log"
wait_for 100 test -e "$work/hangup" || fail "the host did not see the hang-up"
wait_for 100 has_ended "$socat_pid" || fail "the host was not disconnected"

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
echo "the menus drove the session"
