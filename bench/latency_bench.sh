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

bench_name=latency_bench
key_base=0x4D540000
# shellcheck source=bench/window_bench_common.sh
source "$(dirname "$0")/window_bench_common.sh"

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
            run_melvoro_on_port "$dir" "$stream" ""
            ;;
        qterminal)
            run_qterminal "$dir" "${tty_run[@]}"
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
