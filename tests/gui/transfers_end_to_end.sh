#!/usr/bin/env bash
# File transfers typed through the window: Melvoro connects at start to a telnet server on
# 127.0.0.1 whose login is a shell in a folder of its own. For each protocol and direction the
# user types the host's side of the transfer at the shell prompt (kermit or lrzsz), opens
# Communication > Send File... or Receive File..., picks the protocol's page and types the local
# file name. The file arrives whole on the other side, the shell prompt comes back on the screen
# (read by an EHLLAPI client) and SIGTERM ends the program with status 0.
#
# Arguments: the melvoro program and the ehllapi-call program.
# Needs Xvfb and xdotool (skipped when either is missing), socat, telnetd, kermit, sz and rz.
# Every wait is bounded; everything started here is stopped again.
set -u

program=$1
ehllapi_client=$2
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd kermit sz rz
x_session_init

host="$work/host"
local_dir="$work/local"
mkdir -p "$host" "$local_dir"
# Binary files with every byte value, so that no control character or telnet IAC is spared.
for name in to-host-kermit to-host-zmodem; do
    head -c 150000 /dev/urandom >"$local_dir/$name"
done
for name in from-host-kermit from-host-zmodem; do
    head -c 150000 /dev/urandom >"$host/$name"
done

# The host: one telnet connection whose login is a shell with a plain prompt in its folder.
write_shell_login host "cd \"$host\" || exit 1"
start_telnet_host "$work/login.sh"

write_config "$port"
start_melvoro

wait_for_shell_session
wait_for_screen 300 'host$' || fail "no shell prompt on the screen"

# The dialog's pages in order; the protocol page is picked from the tab bar with the arrow keys.
page_index() {
    case $1 in
        kermit) echo 0 ;;
        zmodem) echo 1 ;;
    esac
}

# Waits until the file $2 is the same as $1. The wait is bounded by the transfer's progress
# rather than by a guess at its speed: it fails once the file has not grown for $3 seconds.
wait_for_whole_file() {
    local source=$1 target=$2 stall=$3 size last_size=-1 last_change=$SECONDS
    until cmp -s "$source" "$target"; do
        size=$(stat -c %s "$target" 2>/dev/null || echo 0)
        if [ "$size" != "$last_size" ]; then
            last_size=$size
            last_change=$SECONDS
        fi
        ((SECONDS - last_change < stall)) || return 1
        sleep 0.2
    done
}

# One transfer: the host's command, the direction seen from Melvoro, the protocol and the file.
transfer() {
    local command=$1 direction=$2 protocol=$3 file=$4 title menu_key source target steps
    if [ "$direction" = send ]; then
        # "&Send File..." shares its letter with "&SSL Setup...": it is above the Utilities item.
        title="Send File" menu_key="Up Up Return" source="$local_dir/$file" target="$host/$file"
    else
        title="Receive File" menu_key=r source="$host/$file" target="$local_dir/$file"
    fi
    local local_file="$local_dir/$file"
    focus_main_window
    # The host's shell marks the end of its program.
    rm -f "$work/host-done"
    type_line "$command; touch $work/host-done"
    # shellcheck disable=SC2086
    menu_pick alt+c $menu_key
    find_dialog "$title" 300 || fail "$protocol $direction: no $title dialog"
    # The first tab, then the protocol's page; then the file name field above the pages.
    xdotool mousemove --window "$dialog" 30 20 click 1 2>>"$work/xdotool.log"
    for ((steps = $(page_index "$protocol"); steps > 0; steps--)); do
        xdotool key Right 2>>"$work/xdotool.log"
    done
    xdotool mousemove --window "$dialog" 120 75 click 1 2>>"$work/xdotool.log"
    xdotool key ctrl+a 2>>"$work/xdotool.log"
    xdotool type --delay 10 "$local_file" 2>>"$work/xdotool.log"
    xdotool key Return 2>>"$work/xdotool.log"
    local started=$SECONDS
    # A transfer that stalls for a minute has failed; one that goes on, however slowly, is
    # waited for (the test's own time limit bounds the whole).
    wait_for_whole_file "$source" "$target" 60 ||
        fail "$protocol $direction: the file did not arrive whole ($(stat -c %s "$target" 2>&1))"
    # The file can be whole while both sides still end the transfer: the program's File
    # Transfer Status window goes (after the status line has taken the end message) and the
    # host's program ends. Only then is a line typed.
    wait_for 600 only_main_window ||
        fail "$protocol $direction: the transfer did not end (its status window stays)"
    wait_for 600 test -e "$work/host-done" || fail "$protocol $direction: the host's program did not end"
    echo "$protocol $direction: $((SECONDS - started)) s"
    rm -f "$work/prompt-back"
    focus_main_window
    type_line "touch $work/prompt-back; echo $protocol-$direction-done"
    wait_for 600 test -e "$work/prompt-back" || fail "$protocol $direction: no shell afterwards"
    wait_for_screen 600 "$protocol-$direction-done" ||
        fail "$protocol $direction: the screen does not show the shell's answer"
    echo "$protocol $direction: $(stat -c %s "$target") bytes"
}

transfer "kermit -i -s from-host-kermit" receive kermit from-host-kermit
transfer "kermit -i -r" send kermit to-host-kermit
transfer "sz -b from-host-zmodem" receive zmodem from-host-zmodem
transfer "rz -b" send zmodem to-host-zmodem

[ ! -s "$work/messages" ] || fail "unexpected message boxes"
kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
wait_for 100 has_ended "$socat_pid" || fail "the host was not disconnected"
echo "four transfers ran through the window"
