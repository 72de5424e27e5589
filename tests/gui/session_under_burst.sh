#!/usr/bin/env bash
# A session stays in the user's hands while the host pours out text: while a 64 MB stream of
# plain lines is still being sent, a key typed in the window reaches the host, and the window's
# close button then ends the session, both before the host has sent everything.
#
# Arguments: the melvoro program, the stream host and the close_window helper (tests/gui/peers).
# Needs Xvfb and xdotool (skipped when either is missing). Every wait is bounded; everything
# started here is stopped again.
set -u

program=$1
stream_host=$2
close_window=$3
source "$(dirname "$0")/x_session.sh"

stream_bytes=$((64 << 20))
x_session_require
x_session_init

# The host keeps its files (port, go, log) in the work folder.
host=$work
"$stream_host" "$host" "$stream_bytes" >"$work/peer.log" 2>&1 &
peer_pids+=("$!")
wait_for 50 test -s "$host/port" || fail "the stream host does not listen"

write_config "$(cat "$host/port")"
start_melvoro
find_main_window 60
wait_for 300 grep -q '^connected' "$host/log" || fail "the session did not connect"
wait_for_only_main_window 100

touch "$host/go"
wait_for 100 grep -q '^streaming' "$host/log" || fail "the host did not start streaming"
focus_main_window
xdotool type --delay 20 "k" 2>>"$work/xdotool.log"

# The lines of the host's log come in the order things happened.
events() { grep -E '^(typed|closed|finished)' "$host/log"; }
wait_for 300 grep -q '^typed' "$host/log" || fail "the key did not reach the host"
first=$(events | head -1)
[[ $first == "typed k at "* ]] || fail "the host saw '$first' first"

"$close_window" "$window" 2>>"$work/xdotool.log" || fail "the close request could not be sent"
expect_clean_exit 300 "the close button"
wait_for 100 grep -q '^closed' "$host/log" || fail "the host was not disconnected"
grep -q '^finished' "$host/log" && fail "the host finished sending before the session ended"
[ ! -s "$work/messages" ] || fail "unexpected message boxes"
sed -n -e 's/^typed k at \([0-9]*\)/key reached the host after \1 bytes/p' \
    -e 's/^closed at \([0-9]*\)/session closed after \1 bytes/p' "$host/log"
echo "of $stream_bytes bytes"
