#!/usr/bin/env bash
# EHLLAPI against the whole program: Melvoro, started as ./run.sh starts it but on the offscreen
# platform, with a session table of its own, connects to a telnet server on 127.0.0.1 whose
# login prints a known screen; ehllapi-call then reads the screen, searches it, converts
# positions, types keystroke strings that the host runs and reads a rectangle of the screen.
# The table is the user's own (mode 600). The close intercept holds the program until the client
# releases it, SIGQUIT ends a program whose client waits for a key, and a table of the key that
# others may open is used neither by the program nor by the client.
#
# Arguments: the melvoro program and the ehllapi-call program. Needs socat and telnetd. Every
# wait is bounded; everything started here is stopped again.
set -u

program=$1
client=$2
source "$(dirname "$0")/x_session.sh"

for tool in socat telnetd ipcs; do
    [ -n "$(find_tool "$tool")" ] || { echo "FAILED: $tool is not installed"; exit 1; }
done
work=$(mktemp -d)
trap x_session_cleanup EXIT

cat >"$work/login.sh" <<EOF
#!/bin/sh
printf '\033[H\033[2JEHLLAPI first line\r\nsecond line here\r\n'
touch "$work/shell-started"
PS1=''
export PS1
exec /bin/sh
EOF
chmod 700 "$work/login.sh"
start_telnet_host "$work/login.sh"
write_config "$port"

QT_QPA_PLATFORM=offscreen MELVORO_CONFIG_DIR="$config" HOME="$work/home" \
    MELVORO_TEST_SESSION_KEY="$key" MELVORO_TEST_MESSAGE_LOG="$work/messages" \
    "$program" >"$work/melvoro.log" 2>&1 &
melvoro_pid=$!
wait_for 300 test -e "$work/shell-started" || fail "the session did not connect"

# One request; the reply's fields go to $length, $rc, $hex and $text.
call() {
    timeout 30 "$client" --key "$key" --session A --timeout 20 "$@" >"$work/reply" 2>&1 ||
        fail "ehllapi-call $*: $(cat "$work/reply")"
    length=$(sed -n 's/^length //p' "$work/reply")
    rc=$(sed -n 's/^return //p' "$work/reply")
    hex=$(sed -n 's/^hex//p' "$work/reply")
    text=$(sed -n 's/^text //p' "$work/reply")
}
expect() { # what, got, wanted
    [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3' ($(cat "$work/reply"))"
}

# The screen has arrived once the second line is on it.
screen_ready() {
    call 21
    call 6 --data "second line"
    [ "$rc" = 0 ]
}
wait_for 200 screen_ready || fail "the known screen did not appear: $(cat "$work/reply")"

call 9 --data "STREOT,EOT=;"
expect "function 9 counts its keywords" "$length" 2
call 21
call 10
expect "rows x columns" "$length" 1920
call 5 --show 1920
expect "function 5's length" "$length" 1920
expect "the first row" "${text:0:18}" "EHLLAPI first line"
expect "the second row" "${text:80:16}" "second line here"
call 9 --data EAB
call 8 --length 160 --position 81 --show 161
expect "copy under EAB" "$(echo "$hex" | awk '{ s = ""; for (i = 1; i <= 32; i += 2) s = s $i; print s }')" \
    "7365636f6e64206c696e652068657265"
expect "no more than 80 cells" "$(echo "$hex" | awk '{ print $161 }')" "00"
call 21
call 6 --data second
expect "search" "$rc $length" "0 81"
call 9 --data "SRCHBKWD,SRCHFROM"
call 6 --data EHLLAPI --position 500
expect "backward search" "$rc $length" "0 1"
call 21
call 6 --data "not on the screen"
expect "missing text" "$rc $length" "24 0"
call 99 --at 4 --data R --length 2 --position 1
expect "row 2 column 1" "$rc" 81
call 99 --at 4 --data P --position 81
expect "position 81" "$length $rc" "2 1"
call 99 --at 4 --data Q
expect "another option" "$rc" 9999

call 1001 --int32 0=3 --int32 4=2 --int32 8=5 --int32 32=3 --int32 36=10 --show 68
expect "the rectangle's length" "$(echo "$hex" | awk '{ print $49 $50 $51 $52 }')" 0c000000
expect "the rectangle's text" "${text:56:12}" "nd lin      "

call 3 --data "echo hi > $work/hi@E"
wait_for 100 test -s "$work/hi" || fail "the keystrokes did not reach the host"
expect "the host's file" "$(cat "$work/hi")" hi
call 9 --data "ESC=#"
call 3 --data "echo '##' > $work/hash#E"
wait_for 100 test -s "$work/hash" || fail "#E did not send ENTER"
expect "## types one #" "$(cat "$work/hash")" "#"
call 21

# The table is this user's alone.
ipcs -m | awk -v k="$(printf '0x%08x' "$key")" '$1 == k { print $3, $4, $5 }' >"$work/ipcs"
expect "the table's owner, mode and size" "$(cat "$work/ipcs")" "$(id -un) 600 253068"

# The close intercept: a close of the attached session is refused and reported once to the
# client; asked again, the user's answer (none here) keeps it; releasing it carries the close out.
call 41
kill -TERM "$melvoro_pid"
wait_for 100 grep -q "EHLLAPI client holds this session" "$work/messages" ||
    fail "the first close was not refused with its message"
is_running "$melvoro_pid" || fail "the program ended while a client held it"
call 42
expect "the close is reported" "$rc" 26
call 42
expect "and only once" "$rc" 0
kill -TERM "$melvoro_pid"
wait_for 100 grep -q "Close anyway" "$work/messages" || fail "the second close did not ask"
is_running "$melvoro_pid" || fail "the program ended without a yes"
call 43
wait_for 200 has_ended "$melvoro_pid" || fail "still running after the client released it"
wait "$melvoro_pid"
status=$?
melvoro_pid=
expect "exit status" "$status" 0

# A client waiting for a key without a time limit does not keep SIGQUIT from ending the program.
start_telnet_host "$work/login.sh"
write_config "$port"
rm -f "$work/shell-started"
QT_QPA_PLATFORM=offscreen MELVORO_CONFIG_DIR="$config" HOME="$work/home" \
    MELVORO_TEST_SESSION_KEY="$key" MELVORO_TEST_MESSAGE_LOG="$work/messages" \
    "$program" >"$work/melvoro.log" 2>&1 &
melvoro_pid=$!
wait_for 300 test -e "$work/shell-started" || fail "the second session did not connect"
wait_for 200 screen_ready || fail "the second screen did not appear"
call 50 --at 4 --data L
call 9 --data LWAIT
timeout 60 "$client" --key "$key" --session A --timeout 50 51 >"$work/waiting" 2>&1 &
waiting=$!
peer_pids+=("$waiting")
# The wait has begun once a request block stays addressed to the instance: it answers any
# other request within milliseconds. Other clients are served while the wait lasts.
request_held() {
    python3 -c 'import ctypes, struct, sys
key, pid = int(sys.argv[1]), int(sys.argv[2])
libc = ctypes.CDLL(None)
libc.shmat.restype = ctypes.c_void_p
shm = libc.shmget(key, 0, 0)
at = libc.shmat(shm, None, 0o10000) if shm >= 0 else None
if not at or at == ctypes.c_void_p(-1).value:
    sys.exit(1)
words = struct.unpack("26i", ctypes.string_at(at + 252952, 104))
libc.shmdt(ctypes.c_void_p(at))
sys.exit(0 if pid in words else 1)' "$key" "$melvoro_pid"
}
wait_for 100 request_held || fail "the key wait did not begin"
timeout 20 "$client" --key "$key" --session A --timeout 8 10 >"$work/reply" 2>&1 ||
    fail "no other client was answered during the key wait: $(cat "$work/reply")"
is_running "$waiting" || fail "the key wait ended early: $(cat "$work/waiting")"
kill -QUIT "$melvoro_pid"
wait_for 100 has_ended "$melvoro_pid" || fail "SIGQUIT did not end the program during a wait"
melvoro_pid=
wait "$waiting"
grep -q "^return 25$" "$work/waiting" || fail "the waiting client got no answer: $(cat "$work/waiting")"
# A table of the key that is not the user's alone is never used: the program works on private
# memory (it does not attach the segment) and the client refuses the segment. Such a table is
# one that others may open, and, when the test runs as root, one that another user owns.
foreign_table() { # mode, uid
    ipcrm -M "$key" 2>/dev/null
    python3 -c 'import ctypes, os, sys
key, mode, uid = (int(a) for a in sys.argv[1:])
if uid != os.getuid():
    os.setuid(uid)
libc = ctypes.CDLL(None)
sys.exit(0 if libc.shmget(key, 253068, 0o1000 | mode) >= 0 else 1)' "$key" "$1" "$2" ||
        fail "no table of mode $1 for uid $2 could be made"
    start_telnet_host "$work/login.sh"
    write_config "$port"
    rm -f "$work/shell-started"
    QT_QPA_PLATFORM=offscreen MELVORO_CONFIG_DIR="$config" HOME="$work/home" \
        MELVORO_TEST_SESSION_KEY="$key" MELVORO_TEST_MESSAGE_LOG="$work/messages" \
        "$program" >"$work/melvoro.log" 2>&1 &
    melvoro_pid=$!
    wait_for 300 test -e "$work/shell-started" || fail "no session beside a foreign table"
    ipcs -m | awk -v k="$(printf '0x%08x' "$key")" '$1 == k { print $4, $6 }' >"$work/ipcs"
    expect "the foreign table's mode and attachments" "$(cat "$work/ipcs")" "$(printf '%o' "$1") 0"
    if timeout 30 "$client" --key "$key" --session A 10 >"$work/reply" 2>&1; then
        fail "the client used a table of mode $1 for uid $2"
    fi
    grep -q refused "$work/reply" || fail "no refusal: $(cat "$work/reply")"
    kill -TERM "$melvoro_pid"
    wait_for 200 has_ended "$melvoro_pid" || fail "still running after SIGTERM"
    wait "$melvoro_pid"
    status=$?
    melvoro_pid=
    expect "exit status on private memory" "$status" 0
}
foreign_table $((0666)) "$(id -u)"
[ "$(id -u)" -eq 0 ] && foreign_table $((0600)) 65534
echo "EHLLAPI requests served from start to close"
