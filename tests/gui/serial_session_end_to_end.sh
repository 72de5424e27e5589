#!/usr/bin/env bash
# A serial-line session in a window: socat joins two pseudo-terminals, links the near one in /dev
# and runs a shell on the far one; Melvoro, started as ./run.sh starts it with a com connection
# naming the near end, opens the line at start. A typed command reaches the shell, its answer
# shows on the screen (read by an EHLLAPI client), and SIGTERM ends the program with status 0 and
# lets go of the line.
#
# Arguments: the melvoro program and the ehllapi-call program.
# Runs as root only (the line is linked in /dev); skipped otherwise, or without Xvfb and xdotool.
# Needs socat. Every wait is bounded; everything started here is stopped again.
set -u

program=$1
ehllapi_client=$2
source "$(dirname "$0")/x_session.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: the serial line is linked in /dev, which needs root."
    exit $skip
fi
x_session_require socat
x_session_init

line="ttyMVe2e$$"
write_shell_login line
socat -d -d "pty,raw,echo=0,link=/dev/$line" \
    "EXEC:$work/login.sh,pty,stderr,setsid,ctty,sane" 2>"$work/peer.log" &
socat_pid=$!
peer_pids+=("$socat_pid")
trap 'rm -f "/dev/$line"; x_session_cleanup' EXIT
wait_for 100 test -e "/dev/$line" || fail "socat did not link the line"

write_config 0
cat >"$config/mvdef.mvc" <<EOF
[Serial Line]
comm-type = com
serial-device-name = $line
baud-rate = 38400
EOF
start_melvoro

find_main_window 60
wait_for_only_main_window 100
focus_main_window
# The shell's first prompt may have gone out before the line was opened: Returns ask again.
prompt_over_the_line() {
    type_line ""
    read_screen && grep -qF 'line$' "$work/screen"
}
wait_for 100 prompt_over_the_line || fail "no prompt over the line"
type_command_and_see "echo over-the-line-\$((40 + 2))" "over-the-line-42"

[ ! -s "$work/messages" ] || fail "unexpected message boxes"
kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
echo "the serial session ran from open to close"
