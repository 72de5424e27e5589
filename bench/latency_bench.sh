#!/usr/bin/env bash
# How soon the whole program, in its window, answers its host, against qterminal and xterm (each
# when installed), in one Xvfb. melvoro_intake_emitter --stream latency writes one byte and a
# cursor report request at random moments and times each request to its answer: Melvoro reaches
# it over telnet on 127.0.0.1, the others run it with -e on their own terminal. Prints the median
# and the worst time in milliseconds for each, and Melvoro's median against the faster peer's.
#
#   bench/latency_bench.sh [--melvoro PROGRAM] [--emitter PROGRAM] [--rounds N]
#                          [--timeout SECONDS]
#
# The programs default to the release build run from the source folder (or $MELVORO, $EMITTER);
# --rounds is the number of requests (default 200); --timeout bounds each measurement (default
# 120 s).
#
# Builds nothing. Every wait is bounded; everything started here is stopped again.
set -u
export LC_NUMERIC=C  # the table and the result files use a decimal point

melvoro=${MELVORO:-build/release/gui/qt/melvoro}
emitter=${EMITTER:-build/release/bench/melvoro_intake_emitter}
timeout=120
rounds=200

usage() {
    echo "usage: $0 [--melvoro PROGRAM] [--emitter PROGRAM] [--rounds N] [--timeout SECONDS]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
        --melvoro) [ $# -ge 2 ] || usage; melvoro=$2; shift 2 ;;
        --emitter) [ $# -ge 2 ] || usage; emitter=$2; shift 2 ;;
        --rounds) [ $# -ge 2 ] || usage; rounds=$2; shift 2 ;;
        --timeout) [ $# -ge 2 ] || usage; timeout=$2; shift 2 ;;
        *) usage ;;
    esac
done
[[ $rounds =~ ^[1-9][0-9]{0,4}$ ]] || usage
if ! [[ $timeout =~ ^[1-9][0-9]{0,3}$ ]] || [ "$timeout" -gt 3600 ]; then usage; fi

die() { echo "latency_bench: $*" >&2; exit 1; }
[ -x "$melvoro" ] || die "no melvoro program at $melvoro (build it, or pass --melvoro)"
[ -x "$emitter" ] || die "no emitter at $emitter (build with -DMELVORO_BENCH=ON, or pass --emitter)"
melvoro=$(realpath "$melvoro")
emitter=$(realpath "$emitter")
command -v Xvfb >/dev/null || die "Xvfb is not installed"
peers=
for peer in qterminal xterm; do
    if command -v "$peer" >/dev/null; then
        peers="$peers $peer"
    else
        echo "$peer is not installed: not measured."
    fi
done
programs="melvoro$peers"

work=$(mktemp -d)
xvfb_pid=
program_pid=
emitter_pid=
key=$((0x4D540000 + ($$ & 0xFFFF)))

# Stops a child: TERM, and KILL after 20 s. Answers 1 when KILL was needed; sets stop_status.
stop() {
    local pid=$1 i
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 200; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" && i=-1
    wait "$pid" 2>/dev/null
    stop_status=$?
    [ "$i" -ge 0 ]
}
cleanup() {
    for pid in $program_pid $emitter_pid $xvfb_pid; do stop "$pid"; done
    ipcrm -M "$key" 2>/dev/null
    ipcrm -S "$key" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || die "Xvfb did not start"
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY

# Starts the program (the rest of the arguments) and waits for the emitter's result; stops the
# program after. Sets result to the result line, or failure to why there is none.
run_program() {
    local name=$1 dir=$2 i
    shift 2
    "$@" >"$dir/program.log" 2>&1 &
    program_pid=$!
    for ((i = 0; i < (timeout + 20) * 10; i++)); do
        [ -e "$dir/result" ] && break
        kill -0 "$program_pid" 2>/dev/null || break
        [ -n "$emitter_pid" ] && ! kill -0 "$emitter_pid" 2>/dev/null && break
        sleep 0.1
    done
    [ -e "$dir/result" ] || sleep 0.5  # a program may end just after the emitter's last write
    if [ ! -e "$dir/result" ]; then
        if ! kill -0 "$program_pid" 2>/dev/null; then
            wait "$program_pid"
            failure="$name ended (status $?) without a result"
        elif [ -n "$emitter_pid" ] && ! kill -0 "$emitter_pid" 2>/dev/null; then
            failure="the emitter ended without a result"
        else
            failure="no result within $((timeout + 20)) s"
        fi
    fi
    # The peers close when the emitter ends; Melvoro is closed as by its close button.
    if [ "$name" != melvoro ]; then
        for ((i = 0; i < 50; i++)); do
            kill -0 "$program_pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    stop "$program_pid" || failure="${failure:-$name did not end within 20 s of SIGTERM}"
    [ "$name" != melvoro ] || [ -n "$failure" ] || [ "$stop_status" -eq 0 ] ||
        echo "note: melvoro ended with status $stop_status after SIGTERM"
    program_pid=
    if [ -n "$emitter_pid" ]; then
        stop "$emitter_pid" || failure="${failure:-the emitter did not end}"
        emitter_pid=
    fi
    [ -e "$dir/result" ] && result=$(cat "$dir/result")
    if [ -s "$dir/program.log" ] && [ -n "$failure" ]; then
        failure="$failure; its output ends with: $(tail -3 "$dir/program.log" | tr '\n' ' ')"
    fi
}

# Measures one program; sets median and worst (milliseconds), or prints why not and leaves
# median empty.
measure() {
    local program=$1 stream=$2 dir="$work/$1-$2"
    local tty_run=("$emitter" --stream latency --rounds "$rounds" --result "$dir/result" --tty
        --timeout "$timeout")
    mkdir -p "$dir/home/.config" "$dir/config"
    median='' worst='' result='' failure=''
    case $program in
        melvoro)
            "$emitter" --stream latency --rounds "$rounds" --result "$dir/result" \
                --tcp "$dir/port" --timeout "$timeout" 2>"$dir/emitter.log" &
            emitter_pid=$!
            for ((i = 0; i < 100; i++)); do [ -s "$dir/port" ] && break; sleep 0.1; done
            if [ ! -s "$dir/port" ]; then
                failure="the emitter gave no port: $(cat "$dir/emitter.log")"
            else
                cat >"$dir/config/mvdef.mvs" <<EOF
[Terminal Settings]
File-Open-Connection-Type=Auto-Connect
On-Exit-Confirm-Disconnect-Session=Close
EOF
                cat >"$dir/config/mvdef.mvc" <<EOF
[Bench Host]
comm-type = telnet
host-name = 127.0.0.1
telnet-port = $(cat "$dir/port")
EOF
                run_program melvoro "$dir" env QT_QPA_PLATFORM=xcb MELVORO_CONFIG_DIR="$dir/config" \
                    HOME="$dir/home" MELVORO_TEST_SESSION_KEY="$key" \
                    MELVORO_TEST_MESSAGE_LOG="$dir/messages" "$melvoro"
                ipcrm -M "$key" 2>/dev/null
                ipcrm -S "$key" 2>/dev/null
                [ -s "$dir/messages" ] &&
                    echo "note: melvoro showed messages ($stream): $(tr '\n' ' ' <"$dir/messages")"
            fi
            ;;
        qterminal)
            # A fixed window that holds 24x80 at its default font, without menu and tab bars.
            mkdir -p "$dir/home/.config/qterminal.org"
            cat >"$dir/home/.config/qterminal.org/qterminal.ini" <<EOF
[General]
AskOnExit=false
SaveSizeOnExit=true
MenuVisible=false
HideTabBarWithOneTab=true

[MainWindow]
size=@Size(820 520)
EOF
            run_program qterminal "$dir" env HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
                QT_QPA_PLATFORM=xcb qterminal -e "${tty_run[@]}"
            ;;
        xterm)
            run_program xterm "$dir" env HOME="$dir/home" xterm -geometry 80x24 -e "${tty_run[@]}"
            ;;
    esac
    local number='([0-9]+\.[0-9]+)' int='([0-9]+)'
    if [ -z "$failure" ]; then
        if [[ $result =~ ^ok\ $number\ $number\ $int\ $int\ $int\ $int\ $int$ ]]; then
            median=${BASH_REMATCH[1]} worst=${BASH_REMATCH[2]}
        elif [[ $result =~ ^error\ (.*)$ ]]; then
            failure="the emitter says: ${BASH_REMATCH[1]}"
        else
            failure="unreadable result: '$result'"
        fi
    fi
    [ -z "$failure" ] || echo "FAILED: $program: $failure" >&2
    rm -rf "$dir"
}

stream=latency
printf '%-10s %10s %10s\n' program "median ms" "worst ms"
declare -A medians=()
for program in $programs; do
    measure "$program" latency
    if [ -n "$median" ]; then
        printf '%-10s %10.3f %10.3f\n' "$program" "$median" "$worst"
        medians[$program]=$median
    else
        printf '%-10s %10s %10s\n' "$program" failed -
    fi
done
fastest=
for peer in $peers; do
    m=${medians[$peer]:-}
    [ -n "$m" ] || continue
    if [ -z "$fastest" ] || awk -v a="$m" -v b="${medians[$fastest]}" 'BEGIN { exit !(a < b) }'; then
        fastest=$peer
    fi
done
if [ -n "$fastest" ] && [ -n "${medians[melvoro]:-}" ]; then
    awk -v a="${medians[melvoro]}" -v b="${medians[$fastest]}" -v p="$fastest" \
        'BEGIN { printf "melvoro median / %s median: %.2f\n", p, a / b }'
fi
