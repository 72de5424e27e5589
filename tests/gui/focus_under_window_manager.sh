#!/bin/bash
# Runs GUI unit tests (the binary and a test filter as arguments) on a real X server with a
# window manager, where the window manager, not the test, decides which window gets the focus.
# Skipped with 77 when Xvfb or xdotool is missing.
set -u
tests_binary=$1
filter=$2
. "$(dirname "$0")/x_session.sh"
x_session_require openbox xprop
x_session_init

openbox >"$work/openbox.log" 2>&1 &
peer_pids+=("$!")
# The window manager is running once it has named its check window on the root window.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 100 wm_running || { tail -c 2000 "$work/openbox.log"; fail "openbox did not start"; }

QT_QPA_PLATFORM=xcb HOME="$work/home" "$tests_binary" --gtest_filter="$filter" \
    >"$work/log" 2>&1
status=$?
tail -c 6000 "$work/log"
grep -q '\[  SKIPPED \]' "$work/log" && fail "a test was skipped on a real X server"
exit "$status"
