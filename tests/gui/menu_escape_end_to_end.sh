#!/usr/bin/env bash
# A menu closed with Escape gives the keyboard back to the terminal: after a menu opened with a
# click on the menu bar, and after one opened with Alt+E, each closed with Escape, a line typed
# at once reaches the host's shell whole (read back from the file it writes), and no menu or
# dialog is open afterwards (a letter taken by the menu bar would open one and pick its items).
#
# Arguments: the melvoro program. Needs Xvfb and xdotool (skipped when either is missing), socat
# and telnetd. Every wait is bounded; everything started here is stopped again.
set -u

program=$1
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd
x_session_init

write_shell_login 'host'
start_telnet_host "$work/login.sh"
write_config "$port" "On-Exit-Confirm-Save-Terminal-Setup=Off"
start_melvoro
wait_for_shell_session

# Waits until a menu shows (one more visible window of the program), presses Escape and waits
# until only the main window is left.
close_menu_with_escape() {
    wait_for 50 eval '[ "$(visible_windows)" -gt 1 ]' || fail "the menu ($1) did not open"
    xdotool key Escape 2>>"$work/xdotool.log"
    wait_for 50 eval '[ "$(visible_windows)" -eq 1 ]' || fail "Escape did not close the menu ($1)"
}

# The line is typed in one go, right after the menu closed; the host's shell writes it back.
type_and_check() {
    local what=$1 text="echo typed after the $1 menu"
    rm -f "$work/typed" "$work/line"
    type_line "$text >$work/line; touch $work/typed"
    wait_for 100 test -e "$work/typed" ||
        fail "the line typed after the $what menu did not reach the host"
    [ "$(cat "$work/line")" = "typed after the $what menu" ] ||
        fail "after the $what menu the host ran '$(cat "$work/line")'"
    [ "$(visible_windows)" -eq 1 ] || fail "a window opened while typing after the $what menu"
}

# The menu bar's first title, File, lies at the window's top left.
xdotool mousemove --window "$window" 15 10 click 1 2>>"$work/xdotool.log"
close_menu_with_escape clicked
type_and_check clicked

xdotool key alt+e 2>>"$work/xdotool.log"
close_menu_with_escape Alt+E
type_and_check Alt+E

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
echo "after a menu closed with Escape every typed key reached the host"
