#!/usr/bin/env bash
# A whole session in a window: Melvoro, started as ./run.sh starts it (the built program, with a
# fresh configuration folder and a session table of its own), connects at start to a telnet
# server on 127.0.0.1, takes typed keys from the X server, shows what the host answers, and
# closes on SIGTERM as on its close button: it disconnects and exits with status 0. The screen is
# read back by an EHLLAPI client.
#
# Arguments: the melvoro program, the folder where the screenshot of the session is kept, and the
# ehllapi-call program.
# Needs Xvfb and xdotool (skipped when either is missing), socat, telnetd and ImageMagick's
# import. Every wait is bounded; everything started here is stopped again.
set -u

program=$1
artefacts=$2
ehllapi_client=$3
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd import
x_session_init

# The host: one telnet connection, whose "login" starts a shell with a plain prompt.
write_shell_login host
start_telnet_host "$work/login.sh"

write_config "$port"
mkdir -p "$artefacts"
start_melvoro

wait_for_shell_session

mark="$work/mark"
xdotool type --delay 20 "echo hello-\$((40 + 2)); touch $mark" 2>>"$work/xdotool.log"
xdotool key Return 2>>"$work/xdotool.log"
wait_for 100 test -e "$mark" || fail "the typed command did not reach the host"
# The host's answer (not the typed line, which holds no "hello-42") on the screen.
wait_for_screen 100 "hello-42" || fail "the host's answer is not on the screen"
settled_screenshot "$artefacts/session.png"
echo "screenshot: $artefacts/session.png"

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
# The host sees the connection end: the one-connection server ends with it.
wait_for 100 has_ended "$socat_pid" || fail "the host was not disconnected"
[ ! -s "$work/messages" ] || fail "unexpected message boxes"
echo "session ran from connect to close"
