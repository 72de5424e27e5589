#!/usr/bin/env bash
# A 5250 sign-on typed in a window: the scripted TN5250E host on 127.0.0.1 sends a sign-on screen
# with a user field and a non-display password field; Melvoro, started as ./run.sh starts it,
# connects at start; xdotool types the user name, Tab, the password and Return (ENTER). Both
# fields reach the host in one field-data record (read back with iconv), and the password is not
# shown. An EHLLAPI client reads the host's sign-on screen with the typed user name. SIGTERM
# ends the program with status 0. The screenshot of the session is kept.
#
# Arguments: the melvoro program, the host script, the folder where the screenshot is kept, and
# the ehllapi-call program.
set -u

program=$1
peer_script=$2
artefacts=$3
ehllapi_client=$4
source "$(dirname "$0")/x_session.sh"

x_session_require python3 iconv import xxd
x_session_init

user=QSECOFR
password=SECRET

PEER_SECONDS=120 python3 "$peer_script" IBM-3477-FC MYDEV "$work/dump.txt" >"$work/peer.log" 2>&1 &
peer_pids+=("$!")
wait_for 100 grep -q "^PORT " "$work/peer.log" || fail "the host does not listen"
port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$work/peer.log")

write_config "$port" "Emulation-Type=5250-Display" "5250-Terminal-ID=3477-FC"
sed -i 's/^comm-type = telnet$/comm-type = tn5250\ndevice-name = MYDEV/' "$config/mvdef.mvc"
mkdir -p "$artefacts"
start_melvoro
find_main_window 60
wait_for_only_main_window 100
# The start-up response names the device in the window's title; the sign-on screen follows it,
# and keys typed before it has unlocked the keyboard wait in the type-ahead queue.
titled() { xdotool getwindowname "$window" 2>>"$work/xdotool.log" | grep -q QPADEV01; }
wait_for 300 titled || fail "the session did not start"

focus_main_window
xdotool type --delay 50 "$user" 2>>"$work/xdotool.log"
xdotool key Tab 2>>"$work/xdotool.log"
xdotool type --delay 50 "$password" 2>>"$work/xdotool.log"
# The user name shows; the password field shows nothing.
settled_screenshot "$artefacts/ibm5250_session.png"
echo "screenshot: $artefacts/ibm5250_session.png"
# The host's sign-on screen as an EHLLAPI client reads it before ENTER: its title, and its
# labels on rows 6 and 7 with the typed user name in its field.
row() { sed -n "$1p" "$work/screen"; }
wait_for_screen 100 "$user" || fail "the typed user name is not on the screen"
row 1 | grep -q "^ *Sign On *$" || fail "row 1 reads '$(row 1)'"
row 6 | grep -q "^ *User  *$user *$" || fail "row 6 reads '$(row 6)'"
row 7 | grep -q "^ *Password" || fail "row 7 reads '$(row 7)'"
xdotool key Return 2>>"$work/xdotool.log"
wait_for 300 grep -q "^DONE" "$work/peer.log" || fail "the host did not get the sign-on record"

# The second record is the sign-on: header, cursor, AID F1, then each field as SBA row column
# and its data.
record=$(grep "^RECORD " "$work/peer.log" | sed -n 2p | cut -d' ' -f2)
[ -n "$record" ] || fail "no sign-on record"
echo "record: $record"
body=${record:20}
[ "${body:4:2}" = F1 ] || fail "the record's AID is not Enter"
fields=${body:6}
field_text() {
    local rest=${fields#*11"$1"}
    rest=${rest%%11*}
    echo "$rest" | xxd -r -p | iconv -f IBM037 -t UTF-8
}
[ "$(field_text 0635)" = "$user" ] || fail "the user field holds '$(field_text 0635)'"
[ "$(field_text 0735)" = "$password" ] || fail "the password field holds '$(field_text 0735)'"

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
[ ! -s "$work/messages" ] || fail "unexpected message boxes"
echo "the 5250 sign-on went out in one record"
