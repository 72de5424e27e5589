#!/usr/bin/env bash
# A whole session in a window: Melvoro, started as ./run.sh starts it (the built program, with a
# fresh configuration folder and a session table of its own), connects at start to a telnet
# server on 127.0.0.1, takes typed keys from the X server, shows what the host answers, and
# closes on SIGTERM as on its close button: it disconnects and exits with status 0.
#
# Arguments: the melvoro program, and the folder where the screenshot of the session is kept.
# Needs Xvfb and xdotool (skipped when either is missing), socat, telnetd and ImageMagick's
# import. Every wait is bounded; everything started here is stopped again.
set -u

program=$1
artefacts=$2
skip=77

fail() {
    echo "FAILED: $*"
    for log in melvoro.log socat.log messages; do
        [ -s "$work/$log" ] && { echo "--- $log"; cat "$work/$log"; }
    done
    exit 1
}

find_tool() {
    PATH="$PATH:/usr/sbin:/sbin" command -v "$1"
}

for tool in Xvfb xdotool; do
    if [ -z "$(find_tool "$tool")" ]; then
        echo "SKIPPED: $tool is not installed (tools/ensure_deps.sh installs xvfb and xdotool)."
        exit $skip
    fi
done
for tool in socat telnetd import; do
    [ -n "$(find_tool "$tool")" ] ||
        { echo "FAILED: $tool is not installed; tools/ensure_deps.sh installs it."; exit 1; }
done
telnetd=$(find_tool telnetd)

work=$(mktemp -d)
xvfb_pid=
socat_pid=
melvoro_pid=
key=$((0x4D570000 + ($$ & 0xFFFF)))

cleanup() {
    for pid in $melvoro_pid $socat_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null
    done
    for pid in $melvoro_pid $socat_pid $xvfb_pid; do
        wait "$pid" 2>/dev/null
    done
    ipcrm -M "$key" 2>/dev/null
    ipcrm -S "$key" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local tenths=$1
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

# The host: one telnet connection, whose "login" starts a shell with a plain prompt.
cat >"$work/login.sh" <<EOF
#!/bin/sh
touch "$work/shell-started"
PS1='host\$ '
export PS1
exec /bin/sh -i
EOF
chmod 700 "$work/login.sh"
socat -d -d TCP-LISTEN:0,bind=127.0.0.1,reuseaddr \
    "EXEC:$telnetd -h -E $work/login.sh,nofork" 2>"$work/socat.log" &
socat_pid=$!
wait_for 50 grep -q "listening on" "$work/socat.log" || fail "the telnet server does not listen"
port=$(sed -n 's/.*listening on .*:\([0-9][0-9]*\)$/\1/p' "$work/socat.log" | head -1)
[ -n "$port" ] || fail "no port in the server's log"

# The X server, on a display number it picks itself.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"

# A setup that connects at start and closes without asking, and its connection file.
config="$work/config"
mkdir -p "$config" "$work/home" "$artefacts"
cat >"$config/mvdef.mvs" <<EOF
[Terminal Settings]
File-Open-Connection-Type=Auto-Connect
On-Exit-Confirm-Disconnect-Session=Close
EOF
cat >"$config/mvdef.mvc" <<EOF
[Test Host]
comm-type = telnet
host-name = 127.0.0.1
telnet-port = $port
EOF

QT_QPA_PLATFORM=xcb MELVORO_CONFIG_DIR="$config" HOME="$work/home" \
    MELVORO_TEST_SESSION_KEY="$key" MELVORO_TEST_MESSAGE_LOG="$work/messages" \
    "$program" >"$work/melvoro.log" 2>&1 &
melvoro_pid=$!
started=$SECONDS

# The main window by its title (the splash screen has none).
window=$(timeout 30 xdotool search --sync --all --onlyvisible --pid "$melvoro_pid" --name Melvoro \
    2>/dev/null | head -1)
[ -n "$window" ] || fail "no window"
wait_for 150 test -e "$work/shell-started" || fail "the session did not connect"
# The prompt arrives with the next ticks; the splash screen goes after 2.5 seconds.
sleep 1
while ((SECONDS - started < 4)); do sleep 0.2; done

mark="$work/mark"
xdotool windowfocus --sync "$window" || fail "the window takes no focus"
xdotool type --delay 20 "echo hello; touch $mark"
xdotool key Return
wait_for 100 test -e "$mark" || fail "the typed command did not reach the host"
sleep 1
import -window "$window" "$artefacts/session.png" || fail "no screenshot"
echo "screenshot: $artefacts/session.png"

kill -TERM "$melvoro_pid"
wait_for 200 bash -c "! kill -0 $melvoro_pid 2>/dev/null" || fail "still running after SIGTERM"
wait "$melvoro_pid"
status=$?
melvoro_pid=
[ "$status" -eq 0 ] || fail "exit status $status"
# The host sees the connection end: the one-connection server ends with it.
wait_for 100 bash -c "! kill -0 $socat_pid 2>/dev/null" || fail "the host was not disconnected"
[ ! -s "$work/messages" ] || fail "unexpected message boxes"
echo "session ran from connect to close"
