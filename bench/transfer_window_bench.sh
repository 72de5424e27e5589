#!/usr/bin/env bash
# File transfers through the whole program in its window, the way a user runs them, against the
# standard program on the same path. One Xvfb, one telnet host on 127.0.0.1 whose login is a
# shell in a folder of its own. For each protocol and direction the host's side is typed at the
# shell prompt (kermit, or lrzsz's sz, rz, sb, rb, sx, rx) and the transfer is started from
# Communication > Send File... or Receive File...; it is timed from the status line that names
# the running transfer (the dialog has gone) to the end notice, both watched without starting a
# process. The standard program: C-Kermit's own telnet client on the same
# path for Kermit (at the packet settings our side agrees), and for X/Y/ZMODEM lrzsz at both ends
# through socat (see run_lrzsz), timed from the sender's start to the receiver's completion.
# A ZMODEM send is also measured beside lrzsz's sz -e, which escapes every control character.
# A standard run that fails is printed as failed next to our time, with no ratio.
# Prints seconds and MB/s for each, and our ratio to the standard program (their seconds / ours:
# above 1, we are faster).
#
#   bench/transfer_window_bench.sh [--melvoro PROGRAM] [--mib N] [--timeout SECONDS]
#                                  [--only PROTOCOLS] [--delay MS] [--runs N]
#
# The program defaults to the release build run from the source folder (or $MELVORO); --mib is
# the file size (default 5); --timeout bounds each transfer (default 600 s); --only takes a
# comma-separated list of kermit, zmodem, ymodem, xmodem. --delay puts a link with a round trip
# between the telnet host and both sides: a proxy on 127.0.0.1 (delay_proxy.py) that passes
# every byte on MS milliseconds later each way. Our program and C-Kermit's client then reach the
# host through it, and lrzsz runs on our side of the same path, joined to a telnet session by
# telnet_run.py and timed from its start to its end. --runs takes the best of N runs of each
# (default 1).
#
# Needs Xvfb, xdotool, socat, script, telnetd, kermit, lrzsz and (with --delay) python3. Builds
# nothing. Every wait is bounded; everything started here is stopped again.
set -u
export LC_NUMERIC=C

melvoro=${MELVORO:-build/release/gui/qt/melvoro}
mib=5
timeout=600
only=kermit,zmodem,ymodem,xmodem
delay=
runs=1
bench_dir=$(dirname "$(realpath "$0")")

usage() {
    echo "usage: $0 [--melvoro PROGRAM] [--mib N] [--timeout SECONDS] [--only PROTOCOLS]" \
        "[--delay MS] [--runs N]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
        --melvoro) [ $# -ge 2 ] || usage; melvoro=$2; shift 2 ;;
        --mib) [ $# -ge 2 ] || usage; mib=$2; shift 2 ;;
        --timeout) [ $# -ge 2 ] || usage; timeout=$2; shift 2 ;;
        --only) [ $# -ge 2 ] || usage; only=$2; shift 2 ;;
        --delay) [ $# -ge 2 ] || usage; delay=$2; shift 2 ;;
        --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
        *) usage ;;
    esac
done
[[ $mib =~ ^[1-9][0-9]{0,2}$ ]] || usage
[[ $timeout =~ ^[1-9][0-9]{0,3}$ ]] || usage
[[ -z $delay || $delay =~ ^[0-9]{1,3}$ ]] || usage
[[ $runs =~ ^[1-9]$ ]] || usage

die() { echo "transfer_window_bench: $*" >&2; exit 1; }
[ -x "$melvoro" ] || die "no melvoro program at $melvoro (build it, or pass --melvoro)"
melvoro=$(realpath "$melvoro")
for tool in Xvfb xdotool socat script kermit sz rz sb rb sx rx; do
    command -v "$tool" >/dev/null || die "$tool is not installed"
done
telnetd=$(PATH="$PATH:/usr/sbin:/sbin" command -v telnetd) || die "telnetd is not installed"

[ -z "$delay" ] || command -v python3 >/dev/null || die "python3 is not installed"

work=$(mktemp -d)
xvfb_pid=
socat_pid=
proxy_pid=
melvoro_pid=
key=$((0x4D550000 + ($$ & 0xFFFF)))
cleanup() {
    local pid
    for pid in $melvoro_pid $proxy_pid $socat_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    ipcrm -M "$key" 2>/dev/null
    ipcrm -S "$key" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

wait_for() {
    local tenths=$1 i
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
now() { date +%s.%N; }
# A pause of a few milliseconds that starts no process: a read that times out on a FIFO that
# nothing writes to.
mkfifo "$work/tick"
exec {tick_fd}<>"$work/tick"
pause_briefly() { read -rt 0.005 -u "$tick_fd" _ || :; }
# Whether the status line has shown the text, read without starting a process.
status_has() {
    local lines
    mapfile -t lines <"$work/status" 2>/dev/null
    [[ "${lines[*]}" == *"$1"* ]]
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || die "Xvfb did not start"
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY

host="$work/host"
ours="$work/ours"
theirs="$work/theirs"
mkdir -p "$host" "$ours" "$theirs" "$work/home" "$work/config"
head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/data"

# The host: telnetd on a free port; every connection's login is a shell in the host folder.
cat >"$work/login.sh" <<EOF
#!/bin/sh
cd "$host" || exit 1
PS1='host\$ '
export PS1
exec /bin/sh -i
EOF
chmod 700 "$work/login.sh"
socat -d -d TCP-LISTEN:0,bind=127.0.0.1,reuseaddr,fork \
    "EXEC:$telnetd -h -E $work/login.sh,nofork" 2>"$work/peer.log" &
socat_pid=$!
wait_for 50 grep -qs "listening on" "$work/peer.log" || die "the telnet host does not listen"
port=$(sed -n 's/.*listening on .*:\([0-9][0-9]*\)$/\1/p' "$work/peer.log" | head -1)
# The port both sides dial: the host's, or the delaying proxy's in front of it.
link_port=$port
if [ -n "$delay" ]; then
    python3 "$bench_dir/delay_proxy.py" --to "$port" --delay "$delay" \
        --port-file "$work/proxy_port" --lifetime $((runs * timeout * 12 + 600)) &
    proxy_pid=$!
    wait_for 100 test -s "$work/proxy_port" || die "the delaying proxy does not listen"
    link_port=$(cat "$work/proxy_port")
    echo "Every byte is delayed $delay ms each way."
fi

# ---- Our side: the program in its window.
cat >"$work/config/mvdef.mvs" <<EOF
[Terminal Settings]
File-Open-Connection-Type=Auto-Connect
On-Exit-Confirm-Disconnect-Session=Close
Recv-File-Overwrite=On
EOF
cat >"$work/config/mvdef.mvc" <<EOF
[Bench Host]
comm-type = telnet
host-name = 127.0.0.1
telnet-port = $link_port
EOF
QT_QPA_PLATFORM=xcb MELVORO_CONFIG_DIR="$work/config" HOME="$work/home" \
    MELVORO_TEST_SESSION_KEY="$key" MELVORO_TEST_MESSAGE_LOG="$work/messages" \
    MELVORO_TEST_STATUS_LOG="$work/status" "$melvoro" >"$work/melvoro.log" 2>&1 &
melvoro_pid=$!
window=
find_window() {
    window=$(xdotool search --all --onlyvisible --pid "$melvoro_pid" --name Melvoro \
        2>/dev/null | head -1)
    [ -n "$window" ]
}
wait_for 300 find_window || die "no window"
# The splash screen goes, the shell asks.
sleep 4
xdotool windowfocus --sync "$window" 2>/dev/null

type_line() {
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool type --delay 5 "$1" 2>/dev/null
    xdotool key Return 2>/dev/null
}
find_dialog() {
    dialog=$(xdotool search --all --onlyvisible --pid "$melvoro_pid" --name "^$1\$" \
        2>/dev/null | head -1)
    [ -n "$dialog" ]
}

page_index() {
    case $1 in kermit) echo 0 ;; zmodem) echo 1 ;; ymodem) echo 2 ;; xmodem) echo 3 ;; esac
}
tag_of() { echo "$1" | tr '[:lower:]' '[:upper:]'; }

# One transfer through the window; sets seconds (empty on failure).
run_ours() {
    local protocol=$1 direction=$2 command=$3 file=$4 title menu_key steps start tag
    tag=$(tag_of "$protocol")
    seconds=
    : >"$work/status"
    type_line "$command"
    if [ "$direction" = send ]; then title="Send File" menu_key="Up Up Return"; else
        title="Receive File" menu_key=r; fi
    xdotool key alt+c 2>/dev/null
    sleep 0.5
    # shellcheck disable=SC2086
    xdotool key $menu_key 2>/dev/null
    wait_for 100 find_dialog "$title" || { echo "  no $title dialog"; return; }
    xdotool mousemove --window "$dialog" 30 20 click 1 2>/dev/null
    for ((steps = $(page_index "$protocol"); steps > 0; steps--)); do
        xdotool key Right 2>/dev/null
    done
    xdotool mousemove --window "$dialog" 120 75 click 1 2>/dev/null
    xdotool key ctrl+a 2>/dev/null
    xdotool type --delay 5 "$file" 2>/dev/null
    xdotool key Return 2>/dev/null
    local end_text="End of $tag file transfer" failed_text="$tag file transfer failed"
    local running_text="$tag: $title" i stop
    start=
    for ((i = 0; i < timeout * 200; i++)); do
        [ -n "$start" ] || ! status_has "$running_text" || start=$EPOCHREALTIME
        status_has "$end_text" && break
        status_has "$failed_text" && break
        pause_briefly
    done
    stop=$EPOCHREALTIME
    if [ -n "$start" ] && status_has "$end_text"; then
        seconds=$(echo "$stop - $start" | bc -l)
    else
        echo "  ours: $(tail -1 "$work/status" 2>/dev/null)"
    fi
    # The host's program ends and the shell asks again.
    sleep 1
}

# C-Kermit's telnet client: logs in, types the host's command, runs its part and prints the
# times around it. Sets seconds (empty on failure). C-Kermit leaves at the end without asking
# whether the connection may be closed.
run_theirs() {
    local command=$1 part=$2 settings=$3
    seconds=
    local commands="set host /nowait 127.0.0.1 $link_port \
/telnet, set carrier-watch off, set file names literal, set file collision overwrite, \
${settings:+$settings, }input 20 {host\$ }, \
output {$command\13}, echo START \v(ftime), $part, echo STATUS \v(status), \
echo END \v(ftime), output {exit\13}, set exit warning off, exit"
    # C-Kermit runs under script(1), which gives it a terminal of its own. With a high limit of open files it stops on its first select() of a descriptor above 1023.
    printf 'ulimit -n 1024\ncd %q || exit 1\nexec kermit -Y -C %q\n' "$theirs" "$commands" \
        >"$work/theirs.sh"
    timeout "$((timeout + 30))" script -qec "bash $work/theirs.sh" /dev/null </dev/null 2>&1 |
        tr -d '\r' >"$work/theirs.log"
    local start end status
    # The shell's prompt, or the end of C-Kermit's file transfer display, may stand before them
    # on the line.
    start=$(sed -n 's/.*\bSTART \([0-9.]*\).*/\1/p' "$work/theirs.log" | tail -1)
    end=$(sed -n 's/.*\bEND \([0-9.]*\).*/\1/p' "$work/theirs.log" | tail -1)
    status=$(sed -n 's/.*\bSTATUS \([0-9]*\).*/\1/p' "$work/theirs.log" | tail -1)
    if [ -n "$start" ] && [ -n "$end" ] && [ "$status" = 0 ]; then
        seconds=$(echo "$end - $start" | bc -l)
        # Across midnight.
        [ "$(echo "$seconds < 0" | bc)" = 1 ] && seconds=$(echo "$seconds + 86400" | bc -l)
    else
        echo "  theirs: $(tail -3 "$work/theirs.log" | tr "\n" " " | tail -c 300)"
    fi
}

# Waits up to TENTHS tenths of a second for process PID to end, then stops it; answers its status.
end_within() {
    local j
    for ((j = 0; j < $2; j++)); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill "$1" 2>/dev/null
    wait "$1"
}

# lrzsz at both ends through socat: the sender's command in its folder on a pseudo-terminal, the
# receiver's in its folder on a socket pair that socat joins to the pseudo-terminal. lrzsz's X and
# YMODEM receivers empty their input after every ACK, a habit of serial lines: on a pair of
# pseudo-terminals the sender's next block is often there already (the more often, the busier
# the machine: the receiver loses the processor between the two), the block is lost, and the
# transfer stands for the receiver's time-out of 5 s and more, many times over a file. On a
# socket the emptying does nothing. Timed from the sender's start to the receiver's completion:
# the receiver has ended, or the whole file is in its folder. The sender can linger after the
# data for a closing exchange that moves nothing; that is left to end by itself, untimed. Sets
# seconds (empty on failure or time-out).
run_lrzsz() {
    local send_dir=$1 send_cmd=$2 receive_dir=$3 receive_cmd=$4
    seconds=
    rm -f "$work/pty_b"
    printf 'cd %q || exit 1\nexec timeout %s %s 2>%q\n' "$receive_dir" "$timeout" \
        "$receive_cmd" "$work/receiver.log" >"$work/receiver.sh"
    socat -d -d "pty,raw,echo=0,link=$work/pty_b" "EXEC:sh $work/receiver.sh" \
        2>"$work/pty.log" &
    # socat ends when the receiver has ended.
    local receiver=$!
    if ! wait_for 50 test -e "$work/pty_b"; then
        kill "$receiver" 2>/dev/null
        wait "$receiver" 2>/dev/null
        echo "  theirs: no pseudo-terminal"
        return
    fi
    sleep 0.3
    local start stop sent received size whole i
    whole=$((mib * 1024 * 1024))
    start=$(now)
    # shellcheck disable=SC2086
    (cd "$send_dir" && exec timeout "$timeout" $send_cmd <"$work/pty_b" >"$work/pty_b" \
        2>"$work/sender.log") &
    local sender=$!
    for ((i = 0; i < timeout * 500; i++)); do
        kill -0 "$receiver" 2>/dev/null || break
        size=$(stat -c %s "$receive_dir/data.bin" 2>/dev/null || echo 0)
        [ "$size" = "$whole" ] && break
        sleep 0.002
    done
    stop=$(now)
    # The closing exchange ends by itself or is cut short; neither is timed.
    end_within "$sender" 300
    sent=$?
    end_within "$receiver" 150
    received=$?
    # The file decides: lrzsz's sx can miss the ACK of its EOT when rx clears its output as it
    # exits, and then fails after a whole transfer; a receiver stopped after the whole file came
    # is no failure either.
    if [ "$(stat -c %s "$receive_dir/data.bin" 2>/dev/null || echo 0)" = "$whole" ] &&
        cmp -s "$work/data" "$receive_dir/data.bin"; then
        seconds=$(echo "$stop - $start" | bc -l)
    else
        echo "  theirs: sender $sent, receiver $received: $(tail -c 200 "$work/sender.log" \
            "$work/receiver.log" 2>/dev/null | tr -s '\r\n' '  ')"
    fi
}

# lrzsz on our side of the telnet path that our program takes: the host's command typed at the
# prompt, the local program joined to the session. Timed from the local program's start to its
# end. Sets seconds (empty on failure or time-out).
run_lrzsz_telnet() {
    local dir=$1 host_cmd=$2 local_cmd=$3
    # shellcheck disable=SC2086
    seconds=$(cd "$dir" && timeout "$((timeout + 30))" python3 "$bench_dir/telnet_run.py" \
        --port "$link_port" --prompt 'host$ ' --command "$host_cmd" --timeout "$timeout" \
        -- $local_cmd 2>"$work/telnet_run.log") || seconds=
    [ -n "$seconds" ] || echo "  theirs: $(tail -c 200 "$work/telnet_run.log" | tr '\n' ' ')"
    # The host's program ends and the session closes.
    sleep 1
}

# lrzsz both ways for a transfer: the sender's folder and command, the receiver's folder and
# command; the host's side is the receiver's folder when it is the host folder. Over the
# delaying link lrzsz takes the telnet path, else a pseudo-terminal of its own.
run_standard() {
    local send_dir=$1 send_cmd=$2 receive_dir=$3 receive_cmd=$4
    if [ -z "$delay" ]; then
        run_lrzsz "$send_dir" "$send_cmd" "$receive_dir" "$receive_cmd"
    elif [ "$receive_dir" = "$host" ]; then
        run_lrzsz_telnet "$send_dir" "$receive_cmd" "$send_cmd"
    else
        run_lrzsz_telnet "$receive_dir" "$send_cmd" "$receive_cmd"
    fi
}

same() { cmp -s "$work/data" "$1"; }

# The smaller of two times, either of which may be empty (failed).
best() {
    if [ -z "$1" ]; then echo "$2"; elif [ -z "$2" ]; then echo "$1";
    elif [ "$(echo "$1 < $2" | bc)" = 1 ]; then echo "$1"; else echo "$2"; fi
}

printf '%-20s %12s %12s %10s %10s %8s\n' "transfer" "ours s" "theirs s" "ours MB/s" \
    "their MB/s" "ratio"
report() {
    local name=$1 o=$2 t=$3
    if [ -z "$o" ] || [ -z "$t" ]; then
        printf '%-20s %12s %12s\n' "$name" "${o:-failed}" "${t:-failed}"
        return
    fi
    printf '%-20s %12.2f %12.2f %10.2f %10.2f %8.2f\n' "$name" "$o" "$t" \
        "$(echo "$mib / $o" | bc -l)" "$(echo "$mib / $t" | bc -l)" "$(echo "$t / $o" | bc -l)"
}

# What our Kermit agrees: as a receiver a window of 6 and long packets up to 9024, as a sender
# short packets, no window and the 1-character check.
kermit_receive_settings="set streaming off, set window 6, set receive packet-length 9024"
kermit_send_settings="set streaming off, set window 1, set receive packet-length 94, \
set block-check 1"

for protocol in ${only//,/ }; do
    for direction in receive send; do
        ob='' tb='' eb=''
        for ((run = 0; run < runs; run++)); do
            rm -f "$host"/* "$ours"/* "$theirs"/*
            if [ "$direction" = receive ]; then
                cp "$work/data" "$host/data.bin"
            else
                cp "$work/data" "$ours/data.bin"
                cp "$work/data" "$theirs/data.bin"
            fi
            e=
            case $protocol-$direction in
                kermit-receive)
                    run_ours kermit receive "kermit -i -s data.bin" "$ours/data.bin"
                    o=$seconds; same "$ours/data.bin" || o=
                    run_theirs "kermit -i -s data.bin" "receive" "$kermit_receive_settings"
                    t=$seconds; same "$theirs/data.bin" || t= ;;
                kermit-send)
                    run_ours kermit send "kermit -i -r" "$ours/data.bin"
                    o=$seconds; same "$host/data.bin" || o=
                    rm -f "$host/data.bin"
                    run_theirs "kermit -i -r" "send data.bin" "$kermit_send_settings"
                    t=$seconds; same "$host/data.bin" || t= ;;
                zmodem-receive | ymodem-receive | xmodem-receive)
                    case $protocol in
                        zmodem) hc="sz -b data.bin" lc="rz -b" ;;
                        ymodem) hc="sb data.bin" lc="rb -b" ;;
                        xmodem) hc="sx data.bin" lc="rx -b data.bin" ;;
                    esac
                    run_ours "$protocol" receive "$hc" "$ours/data.bin"
                    o=$seconds; same "$ours/data.bin" || o=
                    run_standard "$host" "$hc" "$theirs" "$lc"
                    t=$seconds; same "$theirs/data.bin" || t= ;;
                *-send)
                    case $protocol in
                        zmodem) hc="rz -b" lc="sz -b data.bin" ;;
                        ymodem) hc="rb -b" lc="sb data.bin" ;;
                        xmodem) hc="rx -b data.bin" lc="sx data.bin" ;;
                    esac
                    run_ours "$protocol" send "$hc" "$ours/data.bin"
                    o=$seconds; same "$host/data.bin" || o=
                    rm -f "$host/data.bin"
                    run_standard "$theirs" "$lc" "$host" "$hc"
                    t=$seconds; same "$host/data.bin" || t=
                    if [ "$protocol" = zmodem ]; then
                        rm -f "$host/data.bin"
                        run_standard "$theirs" "sz -e -b data.bin" "$host" "$hc"
                        e=$seconds; same "$host/data.bin" || e=
                    fi ;;
            esac
            ob=$(best "$ob" "$o") tb=$(best "$tb" "$t") eb=$(best "$eb" "$e")
        done
        report "$protocol $direction" "$ob" "$tb"
        [ "$protocol-$direction" != zmodem-send ] || report "zmodem send (sz -e)" "$ob" "$eb"
    done
done
