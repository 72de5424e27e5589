#!/usr/bin/env bash
# A send takes only the files the user chose. Melvoro connects at start to a telnet server on
# 127.0.0.1 whose login is a shell in a folder of its own; the configuration folder holds the
# Session List and a recorded script only its owner may read. The user types "rz" at the shell,
# opens Communication > Send File..., picks the ZModem page and presses Return on the untouched
# "*": nothing reaches the host (rz goes on waiting and receives nothing), and the end notice names
# the configuration folder and asks for the files. The user then picks the recorded script with
# "..." in the same folder and presses OK: it arrives whole, and it alone.
#
# Arguments: the melvoro program and the ehllapi-call program.
# Needs Xvfb and xdotool (skipped when either is missing), socat, telnetd and rz.
# Every wait is bounded; everything started here is stopped again.
set -u

program=$1
ehllapi_client=$2
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd rz
x_session_init

host="$work/host"
mkdir -p "$host"
write_shell_login host "cd \"$host\" || exit 1"
start_telnet_host "$work/login.sh"

write_config "$port"
printf '[Test Host]\nhost-name = 127.0.0.1\nuser-name = alice\n' >"$config/mvcomm.ini"
printf 'send "s3cret\\r"\n' >"$config/recorded.msl"
chmod 600 "$config/recorded.msl"
: >"$work/status"
start_melvoro

wait_for_shell_session
wait_for_screen 300 'host$' || fail "no shell prompt on the screen"

rm -f "$work/host-done"
type_line "rz -b; touch $work/host-done"
wait_for_screen 300 'rz waiting to receive' || fail "rz did not start"

# Opens Send File... and leaves its window in $dialog, on the ZModem page (the first tab's
# right-hand neighbour), the focus on the tab bar and the file name untouched.
open_send_file_on_zmodem_page() {
    focus_main_window
    # "&Send File..." shares its letter with "&SSL Setup...": it is above the Utilities item.
    menu_pick alt+c Up Up Return
    find_dialog "Send File" 300 || fail "no Send File dialog"
    xdotool mousemove --window "$dialog" 30 20 click 1 2>>"$work/xdotool.log"
    xdotool key Right 2>>"$work/xdotool.log"
}

# Return on the fresh dialog.
open_send_file_on_zmodem_page
xdotool key Return 2>>"$work/xdotool.log"
wait_for 300 grep -qF "ZMODEM file transfer" "$work/status" || fail "no end notice"
[ -z "$(ls -A "$host")" ] || fail "files arrived on the host: $(ls -A "$host")"
grep -qF "ZMODEM file transfer failed" "$work/status" || fail "the end notice tells of no failure"
# The status line shows its start; the notice, whole, names the folder (every link resolved).
config_real=$(cd "$config" && pwd -P)
grep -qF "configuration folder $config_real" "$work/messages" ||
    fail "the notice does not name the configuration folder"
grep -qF "choose the files" "$work/messages" || fail "the notice does not ask for the files"
wait_for 300 only_main_window || fail "a window stays after the refused send"
[ ! -e "$work/host-done" ] || fail "rz ended: something reached it"
# A ZMODEM start or a cancel would have ended rz; the same rz takes the file chosen next.

# The recorded script picked with "..." from the configuration folder, then OK.
open_send_file_on_zmodem_page
# The "..." button, right of the file name in the group over the pages.
xdotool mousemove --window "$dialog" 326 73 click 1 2>>"$work/xdotool.log"
send_dialog=$dialog
find_dialog "Browse PC File" 300 || fail "no file chooser"
timeout 20 xdotool windowfocus --sync "$dialog" 2>>"$work/xdotool.log" ||
    fail "the file chooser takes no focus"
xdotool type --delay 10 "$config/recorded.msl" 2>>"$work/xdotool.log"
xdotool key Return 2>>"$work/xdotool.log"
wait_for 300 eval '[ -z "$(xdotool search --all --onlyvisible --pid "$melvoro_pid" \
    --name "^Browse PC File\$" 2>>"$work/xdotool.log")" ]' || fail "the file chooser stays"
# OK.
xdotool mousemove --window "$send_dialog" 140 181 click 1 2>>"$work/xdotool.log"
wait_for 600 cmp -s "$config/recorded.msl" "$host/recorded.msl" ||
    fail "the picked file did not arrive whole"
wait_for 600 test -e "$work/host-done" || fail "rz did not end"
wait_for 600 only_main_window || fail "the transfer did not end (its status window stays)"
grep -qF "End of ZMODEM file transfer" "$work/status" || fail "no end of the transfer"
[ "$(ls -A "$host")" = recorded.msl ] || fail "the host holds more: $(ls -A "$host")"
[ "$(wc -l <"$work/messages")" -eq 1 ] || fail "unexpected message boxes"

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
echo "Return on a fresh Send File sent nothing; the picked file went whole"
