#!/usr/bin/env bash
# A login script that types a host command and starts its ZMODEM transfer at once, receive and
# send in turn, against an interactive bash (which saves its terminal's modes before each command
# line and puts them back after) under telnetd on 127.0.0.1. After each transfer the script types
# a report command: on the host the pty still processes its output ("stty -a" shows "opost" and
# "onlcr"), the file arrived whole, and the screen shows both lines of the report's two-line
# output from the first column.
#
# Arguments: the melvoro program and the number of runs each way.
# Needs Xvfb and xdotool (skipped when either is missing), socat, telnetd, bash, sz and rz.
# Every wait is bounded; everything started here is stopped again.
set -u

program=$1
runs=${2:-20}
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd bash sz rz
x_session_init

host="$work/host"
local_dir="$work/local"
mkdir -p "$host" "$local_dir" "$work/peer-home"
head -c 3000 /dev/urandom >"$host/small.bin"
head -c 3000 /dev/urandom >"$local_dir/up.bin"

for ((run = 0; run < runs; run++)); do
    cp "$local_dir/up.bin" "$local_dir/up-$run.bin"
done

# The report of run $1: the pty's output modes, then two lines and the line the login script
# waits for.
cat >"$host/report" <<REPORT
#!/bin/sh
modes=\$(stty -a | tr ' ;' '\n\n' | grep -x -- '-\{0,1\}\(opost\|onlcr\)' | tr '\n' ' ')
echo "\$1 \$modes" >>"$work/modes"
printf '%s-one\n%s-two\nend-%s\n' "\$1" "\$1" "\$1"
REPORT
chmod 755 "$host/report"

cat >"$work/login.sh" <<LOGIN
#!/bin/sh
cd "$host" || exit 1
touch "$work/shell-started"
HOME="$work/peer-home" INPUTRC=/dev/null HISTFILE=/dev/null PS1='host\$ ' \
    exec /bin/bash --noprofile --norc -i
LOGIN
chmod 700 "$work/login.sh"

# Each command is sent and its transfer started with nothing between: the transfer begins before
# the host program has started. The screen cannot be read from outside while the script runs:
# after each report the script writes it (80 columns a row) to "screen-NAME", through a
# temporary name so that it is seen whole.
#
# After a transfer the script types its next line only once the shell's next prompt is on the
# screen, as a user would: a host program that has not left yet takes typed bytes with it (rz
# empties its input as it exits, and the sender's "OO" and a line typed at once come in one
# piece).
cat >"$work/login.msl" <<SCRIPT
proc prompts {} {
    text = [screen 1 1 24 80]
    count = 0
    at = [string first {host\$} \$text]
    while {\$at >= 0} {
        incr count
        text = [string range \$text [expr {\$at + 5}] end]
        at = [string first {host\$} \$text]
    }
    return \$count
}
proc prompt_back {before} {
    for {n = 0} {\$n < 60} {incr n} {
        if {[prompts] > \$before} {return 1}
        wait string "text-that-never-comes"
        wait timeout 1
        wait start
    }
    return 0
}
proc report {name before} {
    prompt_back \$before
    send "./report \$name\r"
    wait string "end-\$name"
    wait timeout 60
    found = [wait start]
    f = [open "$work/screen.tmp" w]
    puts \$f "found \$found"
    puts \$f [screen 1 1 24 80]
    close \$f
    rename-file "$work/screen.tmp" "$work/screen-\$name"
}
for {i = 0} {\$i < $runs} {incr i} {
    before = [prompts]
    send "sz -b small.bin\r"
    recv-file zmodem "$local_dir/from-host-\$i"
    report r\$i \$before
    before = [prompts]
    send "rz -b -y\r"
    send-file zmodem "$local_dir/up-\$i.bin"
    report s\$i \$before
}
close [open "$work/script-done" w]
SCRIPT

start_telnet_host "$work/login.sh"
write_config "$port"
echo "login-command-file = $work/login.msl" >>"$config/mvdef.mvc"
start_melvoro
find_main_window 60
wait_for 600 test -e "$work/shell-started" || fail "the session did not connect"

# The row of the script's screen of run $1 that holds the text $2, without its trailing blanks;
# empty when none does.
row_with() {
    tail -n +2 "$work/screen-$1" | fold -w 80 | grep -F -- "$2" | tail -1 | sed 's/ *$//'
}

# Waits for run $1 and checks it; the file $2 must match $3.
check_run() {
    local name=$1 source=$2 target=$3 modes
    wait_for 600 eval 'test -e "$work/screen-$name" || test -s "$work/messages"'
    [ ! -s "$work/messages" ] || fail "$name: a message box: $(cat "$work/messages")"
    [ -e "$work/screen-$name" ] || fail "$name: no report: status $(tail -3 "$work/status" 2>&1)"
    modes=$(grep -- "^$name " "$work/modes")
    [ "$modes" = "$name opost onlcr " ] || fail "$name: the host's output modes are \"$modes\""
    cmp -s "$source" "$target" || fail "$name: the file did not arrive whole"
    [ "$(head -1 "$work/screen-$name")" = "found 1" ] ||
        fail "$name: the report's end did not come: $(cat "$work/screen-$name")"
    [ "$(row_with "$name" "$name-one")" = "$name-one" ] &&
        [ "$(row_with "$name" "$name-two")" = "$name-two" ] ||
        fail "$name: the report's lines do not start at the first column: $(tail -n +2 \
            "$work/screen-$name" | fold -w 80)"
}

# Not "i": wait_for counts with it.
for ((run = 0; run < runs; run++)); do
    check_run "r$run" "$host/small.bin" "$local_dir/from-host-$run"
    check_run "s$run" "$local_dir/up-$run.bin" "$host/up-$run.bin"
done
wait_for 100 test -e "$work/script-done" || fail "the login script did not end"
echo "$runs receives and $runs sends left the host's output modes as they were"

wait_for 300 test "$(grep -c 'End of ZMODEM file transfer' "$work/status")" -eq $((2 * runs)) ||
    fail "not every transfer ended as a success: $(cat "$work/status")"
! grep -q 'failed' "$work/status" || fail "a transfer failed: $(cat "$work/status")"
[ ! -s "$work/messages" ] || fail "unexpected message boxes: $(cat "$work/messages")"
kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
echo "transfers started at once from a script leave the host's terminal as found"
