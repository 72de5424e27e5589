#!/usr/bin/env bash
# How long the whole program, in its window, needs to take in a burst of host output, against
# qterminal and xterm (each when installed), in one Xvfb. For each 8 MB stream of
# melvoro_intake_emitter (plain text, cursor positions with colours, UTF-8 text) the emitter
# writes the stream and times it until the terminal's cursor report comes back: Melvoro reaches
# it over telnet on 127.0.0.1, the others run it with -e on their own terminal. Prints seconds
# and MB/s for each, and Melvoro's ratio to each (their seconds / ours: above 1, we are faster).
#
#   bench/intake_bench.sh [--melvoro PROGRAM] [--emitter PROGRAM] [--runs N] [--timeout SECONDS]
#
# The programs default to the release build run from the source folder (or $MELVORO, $EMITTER);
# --timeout bounds each measurement (default 120 s).
#
# Builds nothing. Every wait is bounded; everything started here is stopped again.
set -u
export LC_NUMERIC=C  # the table and the result files use a decimal point

melvoro=${MELVORO:-build/release/gui/qt/melvoro}
emitter=${EMITTER:-build/release/bench/melvoro_intake_emitter}
runs=1
timeout=120
streams="plain cursor utf8"

usage() {
    echo "usage: $0 [--melvoro PROGRAM] [--emitter PROGRAM] [--runs N] [--timeout SECONDS]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
        --melvoro) [ $# -ge 2 ] || usage; melvoro=$2; shift 2 ;;
        --emitter) [ $# -ge 2 ] || usage; emitter=$2; shift 2 ;;
        --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
        --timeout) [ $# -ge 2 ] || usage; timeout=$2; shift 2 ;;
        *) usage ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage
if ! [[ $timeout =~ ^[1-9][0-9]{0,3}$ ]] || [ "$timeout" -gt 3600 ]; then usage; fi

bench_name=intake_bench
key_base=0x4D560000
# shellcheck source=bench/window_bench_common.sh
source "$(dirname "$0")/window_bench_common.sh"

# Measures one program on one stream; sets seconds, mbps and cursor ("row;col"), or prints why
# not and leaves seconds empty.
measure() {
    local program=$1 stream=$2 dir="$work/$1-$2"
    local tty_run=("$emitter" --stream "$stream" --result "$dir/result" --tty --timeout "$timeout")
    mkdir -p "$dir/home/.config" "$dir/config"
    seconds='' result='' failure=''
    case $program in
        melvoro)
            "$emitter" --stream "$stream" --result "$dir/result" --tcp "$dir/port" \
                --timeout "$timeout" 2>"$dir/emitter.log" &
            emitter_pid=$!
            run_melvoro_on_port "$dir" "$stream" "UTF-8=$([ "$stream" = utf8 ] && echo On || echo Off)"
            ;;
        qterminal)
            run_qterminal "$dir" "${tty_run[@]}"
            ;;
        xterm)
            local utf8=()
            [ "$stream" = utf8 ] && utf8=(-u8)
            run_program xterm "$dir" env HOME="$dir/home" xterm -geometry 80x24 "${utf8[@]}" \
                -e "${tty_run[@]}"
            ;;
    esac
    local number='([0-9]+\.[0-9]+)' int='([0-9]+)'
    if [ -z "$failure" ]; then
        if [[ $result =~ ^ok\ $number\ $number\ $int\ $int\ $int\ $int$ ]] &&
            [ "${BASH_REMATCH[1]}" != 0.000000 ]; then
            seconds=${BASH_REMATCH[1]} mbps=${BASH_REMATCH[2]}
            cursor="${BASH_REMATCH[3]};${BASH_REMATCH[4]}"
            local size="${BASH_REMATCH[5]}x${BASH_REMATCH[6]}"
            [ "$program" = melvoro ] || [ "$size" = 24x80 ] ||
                echo "note: $program had a ${size/x/ x } screen for $stream, not 24 x 80"
        elif [[ $result =~ ^error\ (.*)$ ]]; then
            failure="the emitter says: ${BASH_REMATCH[1]}"
        else
            failure="unreadable result: '$result'"
        fi
    fi
    [ -z "$failure" ] || echo "FAILED: $program, $stream stream: $failure" >&2
    rm -rf "$dir"
}

for ((run = 1; run <= runs; run++)); do
    [ "$runs" -gt 1 ] && echo "run $run of $runs"
    header=$(printf '%-8s' stream)
    for program in $programs; do header+=$(printf ' %10s %6s' "$program s" "MB/s"); done
    for peer in $peers; do header+=$(printf ' %12s' "vs $peer"); done
    table=("$header")
    for stream in $streams; do
        row=$(printf '%-8s' "$stream") cursors=
        declare -A took=()
        for program in $programs; do
            measure "$program" "$stream"
            if [ -n "$seconds" ]; then
                row+=$(printf ' %10.2f %6.2f' "$seconds" "$mbps")
                cursors+=" $program $cursor,"
            else
                row+=$(printf ' %10s %6s' failed -)
            fi
            took[$program]=$seconds
        done
        ours=${took[melvoro]}
        for peer in $peers; do
            theirs=${took[$peer]}
            if [ -n "$ours" ] && [ -n "$theirs" ]; then
                row+=$(awk -v a="$theirs" -v b="$ours" 'BEGIN { printf " %12.2f", a / b }')
            else
                row+=$(printf ' %12s' -)
            fi
        done
        table+=("$row")
        # Every terminal that took in the whole stream ends with its cursor in the same place.
        [ "$(echo "$cursors" | tr ',' '\n' | awk 'NF { print $2 }' | sort -u | wc -l)" -le 1 ] ||
            echo "note: the cursor reports differ for $stream:${cursors%,}"
    done
    printf '%s\n' "${table[@]}"
done
