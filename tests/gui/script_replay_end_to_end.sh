#!/usr/bin/env bash
# A recorded script replayed to the same screen: Melvoro connects at start to a telnet server on
# 127.0.0.1 whose login is a shell. Ctrl+Shift+R starts the script recorder, the user types a
# line that clears the screen and answers with a known word (the host also keeps it in a file),
# and Ctrl+Shift+P (Activate Recorded Script) stops the recorder and plays the recording: the
# host runs the line a second time and the screen, read by an EHLLAPI client, is the same as after
# the typed line.
#
# Arguments: the melvoro program and the ehllapi-call program.
# Needs Xvfb and xdotool (skipped when either is missing), socat and telnetd. Every wait is
# bounded; everything started here is stopped again.
set -u

program=$1
ehllapi_client=$2
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd
x_session_init

write_shell_login host
start_telnet_host "$work/login.sh"

write_config "$port"
start_melvoro

wait_for_shell_session
wait_for_screen 100 'host$' || fail "no shell prompt on the screen"

ran="$work/ran"
runs() { [ "$(wc -l <"$ran" 2>/dev/null || echo 0)" -eq "$1" ]; }
# The screen once the host's answer and the next prompt are on it.
settled_screen() {
    wait_for 100 eval 'read_screen && grep -q "^replay-12 *$" "$work/screen" &&
        grep -q "^host\\$ *$" "$work/screen"' || fail "$1: the screen did not settle"
    cp "$work/screen" "$2"
}

xdotool key ctrl+shift+r 2>>"$work/xdotool.log"
type_line "printf '\\033[H\\033[2J'; echo replay-\$((3 * 4)) | tee -a $ran"
wait_for 100 runs 1 || fail "the typed line did not reach the host"
settled_screen "the typed line" "$work/typed.screen"

xdotool key ctrl+shift+p 2>>"$work/xdotool.log"
wait_for 150 runs 2 || fail "the recording did not replay the line ($(wc -l <"$ran") runs)"
settled_screen "the replay" "$work/replayed.screen"
diff "$work/typed.screen" "$work/replayed.screen" >"$work/screen.diff" ||
    fail "the replay left another screen: $(cat "$work/screen.diff")"
[ "$(sort -u "$ran")" = replay-12 ] || fail "the host ran: $(cat "$ran")"

[ ! -s "$work/messages" ] || fail "unexpected message boxes"
kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
wait_for 100 has_ended "$socat_pid" || fail "the host was not disconnected"
echo "the recorded line replayed to the same screen"
