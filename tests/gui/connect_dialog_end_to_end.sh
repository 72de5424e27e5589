#!/usr/bin/env bash
# The Connect dialog in a window, by keyboard only: Melvoro, started as ./run.sh starts it with
# a fresh configuration folder that asks for the dialog at start, gets a host typed at once (the
# keyboard starts in the empty Host Name) and the port of a telnet server on 127.0.0.1 by its
# mnemonic, keeps the connection under the proposed
# name in "mvcomm.ini" and connects with Return; a second start picks that saved connection
# with the arrow keys and connects with Return.
#
# Arguments: the melvoro program, and the folder where the screenshots are kept.
# Needs Xvfb and xdotool (skipped when either is missing), socat, telnetd and ImageMagick's
# import. Every wait is bounded; everything started here is stopped again.
set -u

program=$1
artefacts=$2
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd import
x_session_init
mkdir -p "$artefacts"

write_shell_login host

config="$work/config"
mkdir -p "$config" "$work/home"
{
    echo "[Terminal Settings]"
    echo "File-Open-Connection-Type=Show-Connect-Dialog-Box"
    echo "On-Exit-Confirm-Disconnect-Session=Close"
} >"$config/mvdef.mvs"

# The Connect dialog of the running program, by its title.
find_connect_dialog() {
    local deadline=$((SECONDS + $1)) id
    while ((SECONDS < deadline)); do
        is_running "$melvoro_pid" || fail "the program ended before the Connect dialog appeared"
        id=$(xdotool search --all --onlyvisible --pid "$melvoro_pid" --name '^Connect$' \
            2>>"$work/xdotool.log" | head -1)
        if [ -n "$id" ]; then
            dialog=$id
            timeout 20 xdotool windowactivate --sync "$dialog" 2>>"$work/xdotool.log" ||
                timeout 20 xdotool windowfocus --sync "$dialog" 2>>"$work/xdotool.log"
            return 0
        fi
        sleep 0.1
    done
    fail "no Connect dialog within $1 seconds"
}

key() { xdotool key --delay 60 "$@" 2>>"$work/xdotool.log"; }

# The window given takes the keyboard focus (waited for).
focus_on() {
    timeout 20 xdotool windowfocus --sync "$1" 2>>"$work/xdotool.log" || fail "no focus on $1"
}

saved_file() {
    local f
    for f in "$config/mvcomm.ini" "$work/home/mvcomm.ini"; do
        [ -e "$f" ] && { echo "$f"; return 0; }
    done
    return 1
}

# ---- First start: type the connection, keep it, connect.
rm -f "$work/shell-started"
start_telnet_host "$work/login.sh"
start_melvoro
find_connect_dialog 60
# No host yet: the keyboard starts in Host Name, and the name is typed at once.
xdotool type --delay 30 "127.0.0.1" 2>>"$work/xdotool.log"
key alt+p
xdotool type --delay 30 "$port" 2>>"$work/xdotool.log"
window=$dialog settled_screenshot "$artefacts/connect_dialog.png"
key alt+a
save_dialog() {
    xdotool search --all --onlyvisible --pid "$melvoro_pid" --name '^Save Session$' 2>/dev/null |
        head -1
}
save_dialog_shown() { [ -n "$(save_dialog)" ]; }
save_dialog_gone() { [ -z "$(save_dialog)" ]; }
wait_for 100 save_dialog_shown || fail "no Save Session dialog"
focus_on "$(save_dialog)"
key Return
wait_for 100 saved_file >/dev/null || fail "no mvcomm.ini was written"
file=$(saved_file)
wait_for 50 grep -qx '\[TELNET (127.0.0.1)\]' "$file" || fail "no section TELNET (127.0.0.1) in $file"
grep -qx "telnet-port = $port" "$file" || fail "the saved connection lacks the port: $(cat "$file")"
wait_for 100 save_dialog_gone || fail "the Save Session dialog stays"
focus_on "$dialog"
key Return
wait_for 150 test -e "$work/shell-started" || fail "Return did not connect"
find_main_window 30
wait_for_only_main_window 100
focus_main_window
mark="$work/mark1"
xdotool type --delay 20 "touch $mark" 2>>"$work/xdotool.log"
xdotool key Return 2>>"$work/xdotool.log"
wait_for 100 test -e "$mark" || fail "the session does not take keys"
settled_screenshot "$artefacts/connected.png"
kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
wait_for 100 has_ended "$socat_pid" || fail "the host was not disconnected"

# ---- Second start: the saved connection, chosen with the arrow keys.
rm -f "$work/shell-started"
start_telnet_host "$work/login.sh"
# The new server listens on another port: the saved connection must name it.
sed -i "s/^telnet-port = .*/telnet-port = $port/" "$file"
# Only the saved connection names the host: the connection the first run kept with its setup
# goes.
rm -f "$config/mvdef.mvc"
start_melvoro
find_connect_dialog 60
# The focus starts in the empty Host Name; twelve Tabs down the Telnet page and the groups below
# reach the saved connections, where Down chooses the first row and Return connects.
for ((i = 0; i < 12; i++)); do key Tab; done
key Down
window=$dialog settled_screenshot "$artefacts/connect_dialog_saved.png"
key Return
wait_for 150 test -e "$work/shell-started" || fail "the saved connection did not connect"
find_main_window 30
wait_for_only_main_window 100
focus_main_window
mark="$work/mark2"
xdotool type --delay 20 "touch $mark" 2>>"$work/xdotool.log"
xdotool key Return 2>>"$work/xdotool.log"
wait_for 100 test -e "$mark" || fail "the second session does not take keys"
kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
[ ! -s "$work/messages" ] || fail "unexpected message boxes"
echo "the Connect dialog kept a connection and connected with it twice"
