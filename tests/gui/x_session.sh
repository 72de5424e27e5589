# Shared by the scripts that run the whole program in a window under Xvfb: the tools, one X
# server, a fresh configuration folder, the program with its own session table, and a bounded
# search for its main window. Source it after setting `program`; call x_session_init first.
# Every wait is bounded; x_session_cleanup (run on exit) stops everything started here.

skip=77
work=
xvfb_pid=
melvoro_pid=
peer_pids=()
key=$((0x4D570000 + ($$ & 0xFFFF)))

fail() {
    echo "FAILED: $*"
    [ -n "$xvfb_pid" ] && ! is_running "$xvfb_pid" && echo "(the X server ${DISPLAY:-} has ended)"
    for log in melvoro.log xdotool.log peer.log log messages; do
        [ -s "$work/$log" ] && { echo "--- $log"; tail -c 4000 "$work/$log"; }
    done
    exit 1
}

find_tool() {
    PATH="$PATH:/usr/sbin:/sbin" command -v "$1"
}

# Skips the test when Xvfb or xdotool is missing; fails when another named tool is.
x_session_require() {
    local tool
    for tool in Xvfb xdotool; do
        if [ -z "$(find_tool "$tool")" ]; then
            echo "SKIPPED: $tool is not installed (tools/ensure_deps.sh installs xvfb and xdotool)."
            exit $skip
        fi
    done
    for tool in "$@"; do
        [ -n "$(find_tool "$tool")" ] ||
            { echo "FAILED: $tool is not installed; tools/ensure_deps.sh installs it."; exit 1; }
    done
}

x_session_cleanup() {
    local pid
    for pid in $melvoro_pid "${peer_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    # A peer that does not end on SIGTERM within five seconds is killed: Hercules can hang in
    # its own shutdown, and the test must not wait for it.
    for pid in $melvoro_pid "${peer_pids[@]}"; do
        wait_for 50 has_ended "$pid" || kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    [ -n "$xvfb_pid" ] && x_server_lock stop_x_server
    ipcrm -M "$key" 2>/dev/null
    ipcrm -S "$key" 2>/dev/null
    [ -n "$work" ] && rm -rf "$work"
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local tenths=$1
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

is_running() { kill -0 "$1" 2>/dev/null; }
has_ended() { ! kill -0 "$1" 2>/dev/null; }

# Runs the command after it while holding the lock that the X servers of these tests start and
# stop under. An X server picks its display number by probing which are free, and two servers
# starting or ending at once can both pick the same one: then one of them answers nobody.
x_server_lock() {
    (
        flock -w 60 9 || exit 1
        "$@"
    ) 9>"${TMPDIR:-/tmp}/melvoro-x-servers.lock"
}

stop_x_server() {
    kill "$xvfb_pid" 2>/dev/null
    # The server was started by this shell, not by the subshell that holds the lock.
    while is_running "$xvfb_pid"; do sleep 0.05; done
}

# Starts Xvfb on a display number it picks itself and writes that number to $1, once the server
# answers a client. Prints the server's pid. Without -noreset the server starts over each time
# its last client leaves, and a client that connects just then is turned away.
start_x_server() {
    local display_file=$1 pid
    # Not holding the lock's descriptor: the lock ends with this function, not with the server.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_file" 9>&- \
        >/dev/null 2>&1 &
    pid=$!
    echo "$pid"
    wait_for 100 grep -q '^[0-9][0-9]*$' "$display_file" || return 1
    DISPLAY=":$(head -1 "$display_file")" wait_for 50 xdotool getdisplaygeometry >/dev/null 2>&1
}

# The work folder and the X server.
x_session_init() {
    local attempt
    work=$(mktemp -d)
    trap x_session_cleanup EXIT
    for attempt in 1 2 3; do
        : >"$work/display"
        if x_server_lock start_x_server "$work/display" >"$work/xvfb.pid"; then
            xvfb_pid=$(head -1 "$work/xvfb.pid")
            is_running "$xvfb_pid" && break
        fi
        xvfb_pid=$(head -1 "$work/xvfb.pid")
        [ -n "$xvfb_pid" ] && x_server_lock stop_x_server
        xvfb_pid=
    done
    [ -n "$xvfb_pid" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -1 "$work/display")"
}

# The SSH scripts (root only) give sshd and the program a user database of their own, bound
# over /etc/passwd in a private mount namespace: the user who runs the test keeps his name and
# uid, but his home is a folder of the test ($2) and his shell is $3. Writes it to $1.
write_user_database() {
    local uid
    uid=$(id -u)
    {
        awk -F: -v uid="$uid" '$3 != uid' /etc/passwd
        getent passwd "$uid" |
            awk -F: -v OFS=: -v home="$2" -v shell="$3" '{ $6 = home; $7 = shell; print; exit }'
    } >"$1"
    mkdir -p "$2"
    chmod 700 "$2"
}

# The remote shell of the SSH scripts, at $1: bash without any start-up file, so that a login
# neither waits on nor depends on the user's ~/.bashrc or ~/.profile.
write_plain_login_shell() {
    printf '#!/bin/sh\nexec /bin/bash --noprofile --norc "$@"\n' >"$1"
    chmod 755 "$1"
}

# A configuration folder that connects at start to 127.0.0.1 port $1 by telnet and closes
# without asking; further lines for the setup file follow as arguments.
# The host: a telnet server on 127.0.0.1, on a free port, whose "login" runs the script given.
# Sets port, and socat_pid to the server, which ends when the connection does.
# Writes $work/login.sh, the "login" of the end-to-end hosts: the lines given run first, then it
# marks that the shell started and runs one with the prompt "PROMPT$ ".
write_shell_login() {
  local prompt=$1 line
  shift
  {
    echo '#!/bin/sh'
    for line in "$@"; do printf '%s\n' "$line"; done
    printf 'touch "%s/shell-started"\n' "$work"
    printf "PS1='%s\$ '\n" "$prompt"
    echo 'export PS1'
    echo 'exec /bin/sh -i'
  } >"$work/login.sh"
  chmod 700 "$work/login.sh"
}

# After start_melvoro for a host whose login write_shell_login wrote: the main window is up and
# alone, the host's shell has started, and the window has the focus.
wait_for_shell_session() {
  find_main_window 60
  wait_for 600 test -e "$work/shell-started" || fail "the session did not connect"
  wait_for_only_main_window 300
  focus_main_window
}

start_telnet_host() {
  local telnetd
  telnetd=$(find_tool telnetd)
  # Emptied here, not only by the server's redirection: a script that starts a second host would
  # otherwise find the first one's line before the new server has truncated the file.
  : >"$work/peer.log"
  # The host's programs get a home folder of their own and no start-up file for sh: nothing of
  # the user's real home (a shell's or a transfer program's start-up file) takes part.
  mkdir -p "$work/peer-home"
  HOME="$work/peer-home" ENV= socat -d -d TCP-LISTEN:0,bind=127.0.0.1,reuseaddr \
      "EXEC:$telnetd -h -E $1,nofork" 2>"$work/peer.log" &
  socat_pid=$!
  peer_pids+=("$socat_pid")
  wait_for 300 grep -q "listening on" "$work/peer.log" || fail "the telnet server does not listen"
  port=$(sed -n 's/.*listening on .*:\([0-9][0-9]*\)$/\1/p' "$work/peer.log" | head -1)
  [ -n "$port" ] || fail "no port in the server's log"
}

write_config() {
    local port=$1 line
    shift
    config="$work/config"
    mkdir -p "$config" "$work/home"
    {
        echo "[Terminal Settings]"
        echo "File-Open-Connection-Type=Auto-Connect"
        echo "On-Exit-Confirm-Disconnect-Session=Close"
        for line in "$@"; do echo "$line"; done
    } >"$config/mvdef.mvs"
    cat >"$config/mvdef.mvc" <<EOF
[Test Host]
comm-type = telnet
host-name = 127.0.0.1
telnet-port = $port
EOF
}

start_melvoro() {
    QT_QPA_PLATFORM=xcb MELVORO_CONFIG_DIR="$config" HOME="$work/home" \
        MELVORO_TEST_SESSION_KEY="$key" MELVORO_TEST_MESSAGE_LOG="$work/messages" \
        MELVORO_TEST_STATUS_LOG="$work/status" \
        "$program" >"$work/melvoro.log" 2>&1 &
    melvoro_pid=$!
}

# The main window by its title (the splash screen has none), polled with a plain search: a
# window that disappears while xdotool searches with --sync ends the search with an X error, and
# the program closes two windows in its first seconds (the connecting form and the splash
# screen). Fails at once when the program has ended.
find_main_window() {
    local deadline=$((SECONDS + $1)) id
    while ((SECONDS < deadline)); do
        is_running "$melvoro_pid" || fail "the program ended before its window appeared"
        id=$(xdotool search --all --onlyvisible --pid "$melvoro_pid" --name Melvoro \
            2>>"$work/xdotool.log" | head -1)
        if [ -n "$id" ]; then
            window=$id
            return 0
        fi
        sleep 0.1
    done
    fail "no window within $1 seconds"
}

# Waits up to $1 tenths of a second until the main window is the program's only visible window
# (the splash screen has gone), so that nothing takes the focus from it afterwards.
only_main_window() {
    [ "$(xdotool search --all --onlyvisible --pid "$melvoro_pid" 2>>"$work/xdotool.log")" = \
        "$window" ]
}
wait_for_only_main_window() {
    wait_for "$1" only_main_window || fail "the splash screen did not go"
}

focus_main_window() {
    timeout 20 xdotool windowfocus --sync "$window" 2>>"$work/xdotool.log" ||
        fail "the window takes no focus"
}

# Waits for the program to end and fails unless its exit status is 0.
expect_clean_exit() {
    wait_for "$1" has_ended "$melvoro_pid" || fail "still running after $2"
    wait "$melvoro_pid"
    local status=$?
    melvoro_pid=
    [ "$status" -eq 0 ] || fail "exit status $status"
}

# A screenshot of the main window once its picture has settled: two shots in a row alike.
settled_screenshot() {
    local shot=$1 next=${1%.png}.next.png tries
    import -window "$window" "$shot" || fail "no screenshot"
    for ((tries = 0; tries < 50; tries++)); do
        sleep 0.2
        import -window "$window" "$next" || fail "no screenshot"
        if [ "$(compare -metric AE "$shot" "$next" null: 2>&1)" = 0 ]; then
            rm -f "$next"
            return 0
        fi
        mv "$next" "$shot"
    done
    fail "the window's picture did not settle"
}

# The main window's cell grid, measured from the block of ten by two reverse cells that the host
# paints at the top left once "$work/go" exists (and then touches "$work/painted"): sets bx and
# by to the grid's top-left pixel and cw and ch to a cell's size.
measure_cell_grid() {
    local iw ih box bw bh
    settled_screenshot "$work/before.png"
    touch "$work/go"
    wait_for 100 test -e "$work/painted" || fail "the host did not paint"
    settled_screenshot "$work/after.png"
    compare -fuzz 10% "$work/before.png" "$work/after.png" -compose Src -highlight-color white \
        -lowlight-color black "$work/diff.png" 2>/dev/null
    # Only the top half: the status bar below may change on its own.
    read -r iw ih <<<"$(identify -format '%w %h' "$work/diff.png")"
    box=$(convert "$work/diff.png" -crop "${iw}x$((ih / 2))+0+0" +repage -format '%@' info:) ||
        fail "no difference image"
    read -r bw bh bx by <<<"$(echo "$box" | sed 's/[x+]/ /g')"
    [ "${bw:-0}" -gt 0 ] && [ "${bh:-0}" -gt 0 ] || fail "the reverse block was not seen ($box)"
    cw=$((bw / 10))
    ch=$((bh / 2))
}

# The middle of a cell (row and column from 1) of the measured grid.
cell_x() { echo $((bx + ($1 - 1) * cw + cw / 2)); }
cell_y() { echo $((by + ($1 - 1) * ch + ch / 2)); }

# The screen as an EHLLAPI client reads it, one row a line, in "$work/screen" ($ehllapi_client
# is the ehllapi-call program; the program's session is A of its own table).
read_screen() {
    timeout 30 "$ehllapi_client" --key "$key" --session A --timeout 20 5 --show 9999 \
        >"$work/reply" 2>&1 || return 1
    sed -n 's/^text //p' "$work/reply" | fold -w 80 >"$work/screen"
}
# Waits up to $1 tenths of a second until the screen holds the text.
wait_for_screen() {
    local deadline=$((SECONDS + $1 / 10)) text=$2
    until read_screen && grep -qF -- "$text" "$work/screen"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Types a line into the focused main window and presses Return.
type_line() {
    xdotool type --delay 20 "$1" 2>>"$work/xdotool.log"
    xdotool key Return 2>>"$work/xdotool.log"
}

# Types a shell command that also touches $work/typed, waits for the host to have run it and for
# the text $2 (its answer) on the screen.
type_command_and_see() {
    type_line "$1; touch $work/typed"
    wait_for 300 test -e "$work/typed" || fail "the typed command did not reach the host"
    wait_for_screen 300 "$2" || fail "the host's answer is not on the screen"
}

# A visible window of the program by its title: its id in $dialog, waiting up to $2 tenths.
find_dialog() {
    local title=$1 tenths=$2
    dialog=
    wait_for "$tenths" eval 'dialog=$(xdotool search --all --onlyvisible --pid "$melvoro_pid" \
        --name "^$title\$" 2>>"$work/xdotool.log" | head -1); [ -n "$dialog" ]'
}

# Opens a menu of the main window by its Alt key ($1, as "alt+c"), waits until the menu shows and
# then presses the keys that pick the item (its letter, or arrows and Return).
visible_windows() {
    xdotool search --all --onlyvisible --pid "$melvoro_pid" 2>>"$work/xdotool.log" | wc -l
}
menu_pick() {
    local before
    before=$(visible_windows)
    xdotool key "$1" 2>>"$work/xdotool.log"
    wait_for 200 eval '[ "$(visible_windows)" -gt "$before" ]' || fail "the $1 menu did not open"
    xdotool key "${@:2}" 2>>"$work/xdotool.log"
}
