#!/usr/bin/env bash
# A start with a load notice, under a window manager: Melvoro, started with a connection file
# that holds a value longer than its field and a setup that asks for the Connect dialog, shows
# the notice before its window. The user reads it for longer than the splash screen's time and
# presses OK; then a mouse click on the Connect dialog's Connect button connects to the telnet
# server on 127.0.0.1: no splash screen stands over the window.
#
# Arguments: the melvoro program.
# Needs Xvfb and xdotool (skipped when either is missing), openbox, xprop, socat and telnetd.
# Every wait is bounded; everything started here is stopped again.
set -u

program=$1
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd openbox xprop
x_session_init

# A window manager, as users have: it keeps the splash screen above the windows that come after
# it.
openbox >"$work/openbox.log" 2>&1 &
peer_pids+=("$!")
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 100 wm_running || fail "openbox did not start"

write_shell_login host
start_telnet_host "$work/login.sh"

config="$work/config"
mkdir -p "$config" "$work/home"
{
    echo "[Terminal Settings]"
    echo "File-Open-Connection-Type=Show-Connect-Dialog-Box"
    echo "On-Exit-Confirm-Disconnect-Session=Close"
} >"$config/mvdef.mvs"
cat >"$config/mvdef.mvc" <<EOT
[Test Host]
comm-type = telnet
host-name = 127.0.0.1
telnet-port = $port
phone-number = $(printf '%0600d' 1)
EOT

# Started as start_melvoro does, but with the message boxes shown (and logged as they open).
QT_QPA_PLATFORM=xcb MELVORO_CONFIG_DIR="$config" HOME="$work/home" \
    MELVORO_TEST_SESSION_KEY="$key" MELVORO_TEST_OPEN_MESSAGE_LOG="$work/messages" \
    "$program" >"$work/melvoro.log" 2>&1 &
melvoro_pid=$!
wait_for 600 grep -q 'mvdef.mvc' "$work/messages" 2>/dev/null || fail "no load notice"
# The notice is the program's only window while it is open.
notice=
wait_for 300 eval 'notice=$(xdotool search --all --onlyvisible --pid "$melvoro_pid" \
    2>>"$work/xdotool.log" | head -1); [ -n "$notice" ]' || fail "the notice is not shown"
# The user reads it for longer than the splash screen's 2.5 seconds (no state to wait for: the
# time is the reader's).
sleep 4
timeout 20 xdotool windowactivate --sync "$notice" 2>>"$work/xdotool.log" ||
    timeout 20 xdotool windowfocus --sync "$notice" 2>>"$work/xdotool.log" ||
    fail "the notice takes no focus"
xdotool key Return 2>>"$work/xdotool.log"

find_dialog Connect 600 || fail "no Connect dialog"
# The Connect button, in the dialog's own coordinates: its Session List group starts at (10,
# 410) and the button at (382, 24) in it, 92 by 16 pixels.
xdotool mousemove --window "$dialog" --sync 438 442 2>>"$work/xdotool.log" ||
    fail "the pointer did not reach the dialog"
xdotool click 1 2>>"$work/xdotool.log"
wait_for 300 test -e "$work/shell-started" || fail "the click on Connect did not connect"
find_main_window 30
# Only the main window is left: no splash screen over it.
wait_for_only_main_window 300
kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
echo "after the load notice a click on Connect connected"
