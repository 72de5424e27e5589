#!/usr/bin/env bash
# The mouse and the clipboards in a whole session: the host prints a known block, a drag with
# the mouse puts exactly the dragged text, with LF line ends, on the clipboard and on the X11
# primary selection (Automatic Copy, on by default; with it off Ctrl+Shift+C copies), so that a
# right click pastes what was dragged even when another program owned the selection before;
# Select Screen fills the primary selection, text put on the clipboard with xclip and pasted with
# Ctrl+Shift+V reaches the host whole, and a right click pastes the primary selection.
#
# The cell grid is measured, not guessed: the host first paints a reverse block of known cells
# and the difference of two screenshots gives its pixels.
#
# Arguments: the melvoro program. Needs Xvfb and xdotool (skipped when either is missing),
# socat, telnetd, xclip and ImageMagick. Every wait is bounded.
set -u

program=$1
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd import compare convert identify xclip
x_session_init

line200=$(printf 'p%.0s' $(seq 1 199); printf 'q')
cat >"$work/login.sh" <<EOS
#!/bin/sh
wait_file() { i=0; while [ ! -e "\$1" ] && [ \$i -lt 300 ]; do sleep 0.1; i=\$((i+1)); done; }
printf '\033[?25l\033[H\033[2J'
touch "$work/ready"
wait_file "$work/go"
printf '\033[1;1H\033[7m          \r\n          \033[m'
touch "$work/painted"
wait_file "$work/measured"
printf '\033[H\033[2J\033[2;1Halpha one\r\nbravo two\r\ncharlie three\r\n'
touch "$work/printed"
IFS= read -r line; IFS= read -r second; printf '%s|%s' "\$line" "\$second" >"$work/right.tmp"
mv "$work/right.tmp" "$work/right"
IFS= read -r line; printf '%s' "\$line" >"$work/pasted.tmp"; mv "$work/pasted.tmp" "$work/pasted"
IFS= read -r line; printf '%s' "\$line" >"$work/primary.tmp"; mv "$work/primary.tmp" "$work/primary"
sleep 30
EOS
chmod 700 "$work/login.sh"
start_telnet_host "$work/login.sh"

# Automatic Copy is switched off on the way: the changed setup is left unsaved at the end.
write_config "$port" "On-Exit-Confirm-Save-Terminal-Setup=Off"
start_melvoro
find_main_window 60
wait_for 150 test -e "$work/ready" || fail "the session did not connect"
wait_for_only_main_window 100
focus_main_window

# The cell grid: two rows of ten reverse cells at the top left.
measure_cell_grid
echo "cells ${cw}x${ch} from ${bx},${by}"
touch "$work/measured"
wait_for 100 test -e "$work/printed" || fail "the host did not print the block"
sleep 1

drag() {
    xdotool mousemove --window "$window" "$(cell_x "$2")" "$(cell_y "$1")" mousedown 1 \
        mousemove --window "$window" "$(cell_x $(($4 > 1 ? $4 - 1 : $4)))" "$(cell_y "$3")" \
        mousemove --window "$window" "$(cell_x "$4")" "$(cell_y "$3")" mouseup 1 \
        2>>"$work/xdotool.log"
}
clipboard_is() { [ "$(xclip -o -selection "$1" 2>/dev/null | od -c)" = "$(printf '%b' "$2" | od -c)" ]; }

# A drag from row 2 column 3 to row 4 column 6 (the end column not included), while another
# program owns both clipboards.
printf 'old' | xclip -i -selection clipboard
printf 'other program\n' | xclip -i -selection primary
drag 2 3 4 6
for selection in clipboard primary; do
    wait_for 50 clipboard_is "$selection" 'pha one\nbravo two\ncharl' ||
        fail "the drag put '$(xclip -o -selection "$selection" | od -c | head -3)' on the $selection"
done

# A right click pastes what the drag took: two whole lines, as the host reads them.
drag 2 3 4 1
wait_for 50 clipboard_is primary 'pha one\nbravo two\n' ||
    fail "the second drag put '$(xclip -o -selection primary | od -c | head -3)' on the primary"
xdotool mousemove --window "$window" "$(cell_x 40)" "$(cell_y 12)" click 3 2>>"$work/xdotool.log"
wait_for 100 test -e "$work/right" || fail "the right click pasted nothing whole"
[ "$(cat "$work/right")" = "pha one|bravo two" ] || fail "right click pasted '$(cat "$work/right")'"

# Automatic Copy off (Edit menu): a drag copies nothing until Ctrl+Shift+C.
xdotool key alt+e 2>>"$work/xdotool.log"
sleep 0.5
xdotool key a 2>>"$work/xdotool.log"
sleep 0.5
printf 'old' | xclip -i -selection clipboard
drag 3 1 3 6
sleep 1
clipboard_is clipboard 'old' || fail "a drag copied with Automatic Copy off"
xdotool key ctrl+shift+c 2>>"$work/xdotool.log"
wait_for 50 clipboard_is clipboard 'bravo' || fail "Ctrl+Shift+C did not copy"

# Select Screen (Edit menu) fills the primary selection with the screen.
printf 'old' | xclip -i -selection primary
xdotool key alt+e 2>>"$work/xdotool.log"
sleep 0.5
xdotool key s 2>>"$work/xdotool.log"
wait_for 50 sh -c "xclip -o -selection primary | grep -q 'charlie three'" ||
    fail "Select Screen did not fill the primary selection"

# Paste: a 200-byte line reaches the host whole.
printf '%s\n' "$line200" | xclip -i -selection clipboard
focus_main_window
xdotool key ctrl+shift+v 2>>"$work/xdotool.log"
wait_for 100 test -e "$work/pasted" || fail "the pasted line did not reach the host"
[ "$(cat "$work/pasted")" = "$line200" ] || fail "pasted '$(cat "$work/pasted")'"

# A right click pastes the primary selection.
printf 'from the primary\n' | xclip -i -selection primary
xdotool mousemove --window "$window" "$(cell_x 40)" "$(cell_y 12)" click 3 2>>"$work/xdotool.log"
wait_for 100 test -e "$work/primary" || fail "the right click pasted nothing"
[ "$(cat "$work/primary")" = "from the primary" ] || fail "right click pasted '$(cat "$work/primary")'"

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
echo "drag, copy, select screen and paste reached the clipboards and the host"
