#!/usr/bin/env bash
# The Terminal Setup dialog in a window: Terminal > Setup... opens it, Ctrl+Tab walks its pages
# and each page is photographed; Escape closes it. A second start on a 3270 display setup shows
# the IBM content of the General page, and a third on a 5250 printer setup opens the Advanced
# Printing Setup dialog from the Printer page.
#
# Arguments: the melvoro program, and the folder where the screenshots are kept.
# Needs Xvfb and xdotool (skipped when either is missing) and ImageMagick. Every wait is bounded;
# everything started here is stopped again.
set -u

program=$1
artefacts=$2
source "$(dirname "$0")/x_session.sh"

x_session_require import md5sum
x_session_init
mkdir -p "$artefacts"

# A setup that does not connect, of the given terminal model, with further setting lines.
setup_config() {
    local line
    config="$work/config-$1"
    mkdir -p "$config" "$work/home"
    {
        cat <<EOS
[Terminal Settings]
Emulation-Type=$1
File-Open-Connection-Type=Do-Not-Connect
On-Exit-Confirm-Save-Terminal-Setup=Off
On-Exit-Confirm-Disconnect-Session=Close
EOS
        for line in "${@:2}"; do echo "$line"; done
    } >"$config/mvdef.mvs"
}

dialog=
find_dialog() {
    dialog=$(xdotool search --all --onlyvisible --pid "$melvoro_pid" --name "Terminal Setup" \
        2>>"$work/xdotool.log" | head -1)
    [ -n "$dialog" ]
}

# Starts the program on the model's setup and opens the dialog from the Terminal menu.
open_dialog() {
    setup_config "$@"
    start_melvoro
    find_main_window 60
    wait_for_only_main_window 100
    focus_main_window
    xdotool key alt+t 2>>"$work/xdotool.log"
    sleep 0.5
    xdotool key s 2>>"$work/xdotool.log"
    wait_for 100 find_dialog || fail "Terminal > Setup... opened no dialog"
    sleep 0.5
}

shot() {
    import -window "$dialog" "$artefacts/$1" || fail "no screenshot of $1"
    md5sum <"$artefacts/$1" | cut -d' ' -f1
}

close_program() {
    xdotool key Escape 2>>"$work/xdotool.log"
    wait_for 50 eval '! find_dialog' || fail "Escape did not close the dialog"
    kill -TERM "$melvoro_pid"
    expect_clean_exit 200 SIGTERM
}

open_dialog vt420-7
declare -A seen
for page in emulation general display keyboard printer tab colors preferences; do
    sum=$(shot "terminal-setup-$page.png")
    [ -z "${seen[$sum]:-}" ] || fail "the $page page looks like the ${seen[$sum]} page"
    seen[$sum]=$page
    xdotool key ctrl+Tab 2>>"$work/xdotool.log"
    sleep 0.4
done
close_program

open_dialog 3270-Display
# The dialog opens on the page it was closed on (Emulation, after the walk came round).
xdotool key ctrl+Tab 2>>"$work/xdotool.log"
sleep 0.4
shot terminal-setup-ibm-general.png >/dev/null
close_program

advanced=
find_advanced() {
    advanced=$(xdotool search --all --onlyvisible --pid "$melvoro_pid" \
        --name "Advanced Printing Setup" 2>>"$work/xdotool.log" | head -1)
    [ -n "$advanced" ]
}

open_dialog 5250-Printer "Printer-Type=Other Printer" "5250-Printer-Host-Print-Transform=On"
# Emulation, General, then Printer; its "Advanced Printing" button stands at the page's foot.
xdotool key ctrl+Tab 2>>"$work/xdotool.log"
sleep 0.3
xdotool key ctrl+Tab 2>>"$work/xdotool.log"
sleep 0.4
xdotool mousemove --window "$dialog" 86 340 click 1 2>>"$work/xdotool.log"
wait_for 100 find_advanced || fail "Advanced Printing opened no dialog"
sleep 0.5
import -window "$advanced" "$artefacts/advanced-printing-setup.png" ||
    fail "no screenshot of Advanced Printing Setup"
xdotool key Escape 2>>"$work/xdotool.log"
wait_for 50 eval '! find_advanced' || fail "Escape did not close Advanced Printing Setup"
close_program
echo "screenshots: $artefacts/terminal-setup-*.png $artefacts/advanced-printing-setup.png"
