#!/usr/bin/env bash
# The Keyboard Mapping dialog in a window: Options > Keyboard Map... opens it; a real drag puts
# the terminal's F6 on the PC key A, whose caption changes; Return does nothing, Alt+H reaches
# Help and Alt+D the Defaults question (cancelled); a PC key's context menu opens the PC Button
# dialog, whose command is kept; OK saves both into the keyboard file. A second drag ended with
# Escape saves nothing.
#
# Arguments: the melvoro program, the folder where the screenshots are kept, and the helper that
# prints where the two keys lie.
# Needs Xvfb and xdotool (skipped when either is missing) and ImageMagick. Every wait is bounded;
# everything started here is stopped again.
set -u

program=$1
artefacts=$2
positions=$3
source "$(dirname "$0")/x_session.sh"

x_session_require import compare convert
x_session_init
mkdir -p "$artefacts"

config="$work/config"
mkdir -p "$config" "$work/home"
cat >"$config/mvdef.mvs" <<EOS
[Terminal Settings]
Emulation-Type=vt420-7
File-Open-Connection-Type=Do-Not-Connect
On-Exit-Confirm-Save-Terminal-Setup=Off
On-Exit-Confirm-Disconnect-Session=Close
EOS
keyboard_file="$config/mvdef.mvk"

# The middle of the terminal F6 key and of the PC key A, in the dialog.
read -r fx fy ax ay <<<"$("$positions" 267 27)" || fail "no key positions"
[ -n "${ay:-}" ] || fail "no key positions"
# "OK" in the terminal frame.
ok_x=378
ok_y=36

# Saves after accepted dialogs (mode 301) from the command line.
QT_QPA_PLATFORM=xcb MELVORO_CONFIG_DIR="$config" HOME="$work/home" \
    MELVORO_TEST_SESSION_KEY="$key" MELVORO_TEST_MESSAGE_LOG="$work/messages" \
    "$program" -save-dialogs-on-exit >"$work/melvoro.log" 2>&1 &
melvoro_pid=$!
find_main_window 60
wait_for_only_main_window 100

xdo() { xdotool "$@" 2>>"$work/xdotool.log"; }

dialog=
find_named() {
    xdotool search --all --onlyvisible --pid "$melvoro_pid" --name "$1" 2>>"$work/xdotool.log" |
        head -1
}
find_dialog() {
    dialog=$(find_named "Keyboard Mapping")
    [ -n "$dialog" ]
}
window_count() {
    xdotool search --all --onlyvisible --pid "$melvoro_pid" 2>>"$work/xdotool.log" | wc -l
}

open_dialog() {
    focus_main_window
    xdo key alt+o
    sleep 0.5
    xdo key k
    wait_for 100 find_dialog || fail "Options > Keyboard Map... opened no dialog"
    timeout 20 xdotool windowfocus --sync "$dialog" 2>>"$work/xdotool.log" ||
        fail "the dialog takes no focus"
}

# The PC key at $2 $3 as the dialog shows it.
key_shot() {
    import -window "$dialog" -crop 30x20+$(($2 - 15))+$(($3 - 10)) +repage "$1" ||
        fail "no screenshot of the key"
}
differs() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" != 0 ]; }

# A real drag: press on F6, move over in steps (the toolkit's drag follows the pointer), release
# on the PC key at $1 $2.
drag_f6_onto() {
    local step tx=$1 ty=$2
    xdo mousemove --window "$dialog" "$fx" "$fy"
    sleep 0.3
    xdo mousedown 1
    for step in 1 2 3 4 5 6 7 8; do
        xdo mousemove --window "$dialog" $((fx + (tx - fx) * step / 8)) \
            $((fy + (ty - fy) * step / 8))
        sleep 0.1
    done
    sleep 0.3
    xdo mouseup 1
}

open_dialog
key_shot "$work/a-before.png" "$ax" "$ay"
drag_f6_onto "$ax" "$ay"
a_changed() {
    key_shot "$work/a-after.png" "$ax" "$ay"
    differs "$work/a-before.png" "$work/a-after.png"
}
wait_for 50 a_changed || fail "the PC key A did not change its caption"
# Onto the bare frame beside the title, which empties the information fields.
xdo mousemove --window "$dialog" 330 55
info_emptied() {
    import -window "$dialog" -crop 130x14+100+433 +repage "$work/info.png" &&
        [ "$(convert "$work/info.png" -format '%[fx:minima.intensity<0.3]' info:)" = 0 ]
}
wait_for 50 info_emptied || fail "the information field was not emptied"
import -window "$dialog" "$artefacts/keyboard_map.png" || fail "no screenshot of the dialog"

# Return does nothing: the dialog stays.
xdo key Return
sleep 1
find_dialog || fail "Return closed the dialog"

# Alt+H: with no User's Guide installed, Help says where it would be.
xdo key alt+h
wait_for 50 grep -q "User's Guide" "$work/messages" || fail "Alt+H did not reach Help"

# Alt+D asks before resetting; Escape answers Cancel.
windows=$(window_count)
xdo key alt+d
wait_for 50 eval '[ "$(window_count)" -gt "$windows" ]' || fail "Alt+D asked nothing"
xdo key Escape
wait_for 50 eval '[ "$(window_count)" -eq "$windows" ]' || fail "the Defaults question stays"
find_dialog || fail "cancelling the question closed the dialog"

# The context menu of the PC key B: "Enter Script Commands..." opens the PC Button dialog.
read -r bx by <<<"$("$positions" 267 44 | cut -d' ' -f3-)"
xdo mousemove --window "$dialog" "$bx" "$by"
sleep 0.3
xdo click 3
sleep 0.5
xdo key Down Return
button_dialog=
find_button_dialog() {
    button_dialog=$(find_named "PC Button")
    [ -n "$button_dialog" ]
}
wait_for 50 find_button_dialog || fail "no PC Button dialog"
timeout 20 xdotool windowfocus --sync "$button_dialog" 2>>"$work/xdotool.log"
xdo type --delay 20 "send hello"
sleep 0.5
import -window "$button_dialog" "$artefacts/pc_button.png" || fail "no screenshot of PC Button"
xdo key Return
wait_for 50 eval '! find_button_dialog' || fail "Return did not accept the PC Button dialog"

# OK keeps both and, the setup changed, saves the keyboard file.
xdo mousemove --window "$dialog" "$ok_x" "$ok_y"
xdo click 1
wait_for 50 eval '! find_dialog' || fail "OK did not close the dialog"
wait_for 50 grep -q "send f6" "$keyboard_file" || fail "the keyboard file lacks the drag"
grep -q "send hello" "$keyboard_file" || fail "the keyboard file lacks the script command"

# Escape gives the mapping back: nothing changed, nothing is saved.
rm -f "$keyboard_file"
open_dialog
key_shot "$work/b-before.png" "$bx" "$by"
drag_f6_onto "$bx" "$by"
b_changed() {
    key_shot "$work/b-after.png" "$bx" "$by"
    differs "$work/b-before.png" "$work/b-after.png"
}
wait_for 50 b_changed || fail "the PC key B did not change its caption"
xdo key Escape
wait_for 50 eval '! find_dialog' || fail "Escape did not close the dialog"
sleep 0.5
[ ! -e "$keyboard_file" ] || fail "a cancelled dialog saved the keyboard file"

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
echo "screenshots: $artefacts/keyboard_map.png $artefacts/pc_button.png"
