#!/usr/bin/env bash
# A menu keeps the keyboard while it is open and gives it back to the terminal once closed: after
# a menu opened with a click on the menu bar or with Alt+E, with or without letters typed into it,
# and closed with Escape, and after a lone Alt tap, a line typed at once reaches the host's shell
# whole (read back from the file it writes): no letter typed into the menu went to the host, and
# no menu or dialog is open afterwards (a letter taken by the menu bar would open one and pick
# its items).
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

# Opens a menu the row's way (none for a lone Alt tap), waits until it shows, types the row's
# letters into it (letters that pick no item) and closes it with Escape; then waits until only the
# main window is left.
open_type_close() {
    local what=$1 open=$2 letters=$3
    case $open in
        click) xdotool mousemove --window "$window" 15 10 click 1 2>>"$work/xdotool.log" ;;
        *) xdotool key "$open" 2>>"$work/xdotool.log" ;;
    esac
    case $open in
        alt | Alt_L | Alt_R) return 0 ;;
    esac
    wait_for 50 eval '[ "$(visible_windows)" -gt 1 ]' || fail "the menu ($what) did not open"
    [ -n "$letters" ] && xdotool type --delay 20 "$letters" 2>>"$work/xdotool.log"
    xdotool key Escape 2>>"$work/xdotool.log"
    wait_for 50 eval '[ "$(visible_windows)" -eq 1 ]' ||
        fail "Escape did not close the menu ($what)"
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

# Each way a menu takes the keyboard: its name, how it opens (the menu bar's first title, File,
# lies at the window's top left) and the letters typed into the open menu, which no item of File
# or Edit answers to. A lone Alt tap opens nothing and must leave the keyboard where it was.
rows=(
    "clicked|click|"
    "Alt+E|alt+e|"
    "clicked, letters typed into it|click|zk"
    "Alt+E, letters typed into it|alt+e|zk"
    "lone Alt|Alt_L|"
    "lone right Alt|Alt_R|"
)
for row in "${rows[@]}"; do
    IFS='|' read -r what open letters <<<"$row"
    open_type_close "$what" "$open" "$letters"
    type_and_check "$what"
done

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
echo "after each way into a menu every typed key reached the host, and only those typed after it"
