#!/usr/bin/env bash
# How transfers typed through the window end, against lrzsz and kermit at a shell prompt of a
# telnet host on 127.0.0.1:
# - after a ZMODEM or YMODEM receive and a ZMODEM send, the shell's first output after the
#   transfer is on the screen and nothing of the protocol is;
# - an XMODEM send of 1 byte and of 5 MiB to rx ends as a success and the session goes on;
# - a ZMODEM file that exists here and is not to be replaced is skipped at once, and the status
#   line says so;
# - a 5 MiB Kermit, ZMODEM or YMODEM receive cancelled from the status window leaves no protocol
#   bytes on the screen, opens no dialog, and the next typed line runs; a cancelled ZMODEM receive
#   of a text file leaves none of its lines, and the shell's prompt and next output start their
#   rows; the shell's first line after a cancelled sender is never run into by the peer's bytes,
#   and after a YMODEM sender it is on the screen.
# The screen is read by an EHLLAPI client; the status line's messages and the message boxes (each
# answered "no") are logged by the program. A wait for a transfer's success ends at once, failing,
# when the program reports that transfer's failure.
#
# Arguments: the melvoro program and the ehllapi-call program.
# Needs Xvfb and xdotool (skipped when either is missing), socat, telnetd, kermit and lrzsz.
# Every wait is bounded; everything started here is stopped again.
set -u

program=$1
ehllapi_client=$2
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd kermit sz rz sb sx rx
x_session_init

host="$work/host"
local_dir="$work/local"
mkdir -p "$host" "$local_dir"
head -c 1023 /dev/urandom >"$host/small-z"
head -c 1023 /dev/urandom >"$host/small-y"
head -c 3000 /dev/urandom >"$local_dir/to-host-z"
head -c 1 /dev/urandom >"$local_dir/one-byte"
head -c 500 /dev/urandom >"$host/exists"
head -c $((5 * 1024 * 1024)) /dev/urandom >"$host/big-k"
cp "$host/big-k" "$host/big-z"
cp "$host/big-k" "$host/big-y"
# Text whose every line names itself: none of it may reach the screen.
awk 'BEGIN { for (i = 0; i < 400000; i++) printf "FILE-LINE %06d of the text being sent\n", i }' \
    >"$host/big-text"
head -c $((5 * 1024 * 1024)) /dev/urandom >"$local_dir/big-x"
echo "kept as it was" >"$local_dir/exists"

write_shell_login host "cd \"$host\" || exit 1"
start_telnet_host "$work/login.sh"
write_config "$port"
start_melvoro
wait_for_shell_session
wait_for_screen 100 'host$' || fail "no shell prompt on the screen"

page_index() {
    case $1 in
        kermit) echo 0 ;;
        zmodem) echo 1 ;;
        ymodem) echo 2 ;;
        xmodem) echo 3 ;;
    esac
}

# Opens Send File... or Receive File... and starts the protocol's transfer with the local file.
start_transfer() {
    local direction=$1 protocol=$2 local_file=$3 title menu_key steps
    if [ "$direction" = send ]; then
        title="Send File" menu_key="Up Up Return"
    else
        title="Receive File" menu_key=r
    fi
    focus_main_window
    # shellcheck disable=SC2086
    menu_pick alt+c $menu_key
    find_dialog "$title" 100 || fail "$protocol $direction: no $title dialog"
    xdotool mousemove --window "$dialog" 30 20 click 1 2>>"$work/xdotool.log"
    for ((steps = $(page_index "$protocol"); steps > 0; steps--)); do
        xdotool key Right 2>>"$work/xdotool.log"
    done
    xdotool mousemove --window "$dialog" 120 75 click 1 2>>"$work/xdotool.log"
    xdotool key ctrl+a 2>>"$work/xdotool.log"
    xdotool type --delay 10 "$local_file" 2>>"$work/xdotool.log"
    xdotool key Return 2>>"$work/xdotool.log"
}

# Waits up to $2 tenths of a second until the status line has told the end of the transfer named
# $1 ("XMODEM"): fails at once when it tells a failure, and when no end is told in time.
wait_for_success() {
    local protocol=$1 tenths=$2
    wait_for "$tenths" eval 'status_said "End of $protocol file transfer" ||
        status_said "$protocol file transfer failed"'
    status_said "$protocol file transfer failed" &&
        fail "$protocol: the transfer failed: $(cat "$work/status")"
    status_said "End of $protocol file transfer" ||
        fail "$protocol: no end of the transfer within $((tenths / 10)) s: $(cat "$work/status")"
}

# The screen holds only printable ASCII.
screen_is_plain() {
    read_screen && ! LC_ALL=C grep -q '[^ -~]' "$work/screen"
}

# The screen is cleared, and its rows hold nothing but the prompt and what the host prints for
# the commands below: protocol bytes or a file's data would fill it.
clear_screen() {
    focus_main_window
    type_line clear
    sleep 0.5
}

# No window of the program but the main one: no dialog, no print dialog.
only_the_main_window() {
    wait_for 20 only_main_window || fail "$1: a window besides the main window is open"
}

# The status line has shown the text (a fixed string).
status_said() { grep -qF -- "$1" "$work/status" 2>/dev/null; }

# The next typed line runs and its answer is on the screen.
next_line_runs() {
    local name=$1
    rm -f "$work/ran-$name"
    focus_main_window
    type_line "touch $work/ran-$name; echo $name-\$((40+2))"
    wait_for 200 test -e "$work/ran-$name" || fail "$name: the typed line did not run"
    wait_for_screen 100 "$name-42" || fail "$name: the typed line's answer is not on the screen"
}

# ---- A receive or a send whose end is followed at once by the shell's output.
ending_shows_the_shell() {
    local name=$1 command=$2 direction=$3 protocol=$4 local_file=$5 source=$6 target=$7
    : >"$work/status"
    clear_screen
    type_line "$command; echo $name-\$((40+2))"
    start_transfer "$direction" "$protocol" "$local_file"
    wait_for_success "$(echo "$protocol" | tr a-z A-Z)" 600
    cmp -s "$source" "$target" || fail "$name: the file did not arrive whole"
    # Nothing is typed: the shell's output after the transfer must come on its own.
    wait_for_screen 100 "$name-42" || fail "$name: the shell's output after the transfer is lost"
    screen_is_plain || fail "$name: protocol bytes on the screen: $(cat "$work/screen")"
    next_line_runs "$name-after"
    echo "$name: the shell's output follows the transfer"
}

ending_shows_the_shell zr "sz -b small-z" receive zmodem "$local_dir/small-z" \
    "$host/small-z" "$local_dir/small-z"
ending_shows_the_shell yr "sb small-y" receive ymodem "$local_dir/small-y" \
    "$host/small-y" "$local_dir/small-y"
ending_shows_the_shell zs "rz -b" send zmodem "$local_dir/to-host-z" \
    "$local_dir/to-host-z" "$host/to-host-z"

# ---- XMODEM sends to rx end as successes.
for file in one-byte big-x; do
    : >"$work/status"
    clear_screen
    type_line "rx -b $file"
    start_transfer send xmodem "$local_dir/$file"
    wait_for_success XMODEM 6000
    # XMODEM has no length: the last block arrives padded with Ctrl-Z.
    size=$(stat -c %s "$local_dir/$file")
    cmp -s -n "$size" "$local_dir/$file" "$host/$file" ||
        fail "xmodem $file: the file is not whole"
    [ -z "$(tail -c +$((size + 1)) "$host/$file" | tr -d '\032')" ] ||
        fail "xmodem $file: more than padding after the data"
    status_said "failed" && fail "xmodem $file: a failure was reported: $(cat "$work/status")"
    only_the_main_window "xmodem $file"
    next_line_runs "xs-$file"
    echo "xmodem send of $file: a success, and the session goes on"
done

# ---- A file that exists here is skipped at once when the user keeps it.
: >"$work/messages"
: >"$work/status"
clear_screen
type_line "sz -b exists"
start_transfer receive zmodem "$local_dir/exists"
wait_for 300 grep -q "exists" "$work/messages" || fail "skip: no question about the existing file"
wait_for 10 status_said '"exists" (the file exists)' ||
    fail "skip: the skip was not told within a second ($(cat "$work/status"))"
status_said "End of ZMODEM" && fail "skip: told as a success"
[ "$(cat "$local_dir/exists")" = "kept as it was" ] || fail "skip: the existing file changed"
: >"$work/messages"
next_line_runs skip
echo "skip: told at once"

# ---- A cancelled Kermit or ZMODEM receive of 5 MiB.
part_has_grown() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -gt 100000 ]; }

status_window=
find_status_window() {
    status_window=$(xdotool search --all --onlyvisible --pid "$melvoro_pid" \
        --name "File Transfer Status|: Receive File" 2>>"$work/xdotool.log" | head -1)
    [ -n "$status_window" ]
}

# The last row of the screen that is not blank starts with the shell's prompt, and is not the row
# of the command named $1 (which starts with the prompt too).
prompt_ends_the_screen() {
    local last
    read_screen || return 1
    last=$(grep '[^ .]' "$work/screen" | tail -1)
    case $last in
        "host\$"*"$1-rc="*) return 1 ;;
        "host\$"*) return 0 ;;
    esac
    return 1
}

# The last row of the screen that holds the text (a fixed string), without its trailing blanks;
# empty when none does.
row_with() { grep -F -- "$1" "$work/screen" | tail -1 | sed 's/ *$//'; }

cancel_receive() {
    local name=$1 command=$2 protocol=$3 file=$4
    : >"$work/messages"
    clear_screen
    type_line "$command; echo $name-rc=\$?"
    start_transfer receive "$protocol" "$local_dir/$file"
    # The status window is found first: a ZMODEM receive of the whole file takes only moments.
    wait_for 600 find_status_window || fail "$name: no status window"
    # Under way: a good part of the file has come.
    wait_for 600 part_has_grown "$local_dir/$file.part" ||
        fail "$name: the transfer did not get under way"
    xdotool mousemove --window "$status_window" 145 315 click 1 2>>"$work/xdotool.log"
    wait_for 300 only_main_window || fail "$name: the status window did not close"
    # The shell is back once its prompt starts the last row: keys typed before then may still
    # reach the leaving peer program (a cancelled sz may go on for a while before it gives up).
    # Whatever of the peer's end reached the shell's input line is cleared first.
    wait_for 600 prompt_ends_the_screen "$name" ||
        fail "$name: the shell's prompt does not end the screen: $(cat "$work/screen")"
    focus_main_window
    xdotool key ctrl+u 2>>"$work/xdotool.log"
    next_line_runs "$name"
    screen_is_plain || fail "$name: protocol bytes on the screen: $(cat "$work/screen")"
    # Protocol bytes would fill the screen; the prompt, the commands and the peer's own words
    # take a few rows.
    local filled
    filled=$(grep -c '[^ .]' "$work/screen")
    [ "$filled" -le 12 ] || fail "$name: $filled rows filled: $(cat "$work/screen")"
    ! grep -q FILE-LINE "$work/screen" || fail "$name: the file's text: $(cat "$work/screen")"
    # The shell's next output is whole and starts its row: nothing of the peer before it.
    case $(row_with "$name-42") in
        "$name-42") ;;
        *) fail "$name: the shell's next output is not a row of its own: $(cat "$work/screen")" ;;
    esac
    # Nothing of the peer runs into the shell's first line after the sender either. A sender
    # cut inside its data leaves no mark of where its data ends: that line may go with it.
    local rc_rows
    rc_rows=$(grep -F -- "$name-rc=" "$work/screen" | grep -vF -- "echo $name-rc=" | sed 's/ *$//')
    if [ -n "$rc_rows" ] && ! grep -qxE -- "$name-rc=[0-9]+" <<<"$rc_rows"; then
        fail "$name: the shell's first line after the cancel is not whole: $(cat "$work/screen")"
    fi
    [ ! -s "$work/messages" ] || fail "$name: a message box: $(cat "$work/messages")"
    only_the_main_window "$name"
    echo "$name: cancelled cleanly"
}

cancel_receive kc "kermit -i -s big-k" kermit big-k
cancel_receive zc "sz -b big-z" zmodem big-z
cancel_receive zt "sz big-text" zmodem big-text
cancel_receive yc "sb big-y" ymodem big-y
# A YMODEM sender waits for the answer to each block: the shell's first line after it is there.
case $(row_with yc-rc=) in
    yc-rc=[0-9]*) ;;
    *) fail "yc: the shell's first line after the cancel is lost: $(cat "$work/screen")" ;;
esac

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
echo "transfer endings are clean"
