# Shared by the benches that run the whole program in its window beside terminal peers
# (intake_bench.sh, latency_bench.sh): the checks of the programs, one Xvfb, the clean-up,
# run_program, which starts a program and waits for the emitter's result, and the runs of Melvoro
# on the emitter's telnet port and of qterminal. The sourcing script
# sets bench_name, key_base (the session table's key), melvoro, emitter and timeout first.
die() { echo "$bench_name: $*" >&2; exit 1; }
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
key=$((key_base + ($$ & 0xFFFF)))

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

# Runs Melvoro against the emitter already started on its telnet port (the port in $dir/port,
# emitter_pid set), with a setup line after the defaults; notes the messages it showed. Sets
# failure as run_program does.
run_melvoro_on_port() {
    local dir=$1 label=$2 setup_line=$3 i
    for ((i = 0; i < 100; i++)); do [ -s "$dir/port" ] && break; sleep 0.1; done
    if [ ! -s "$dir/port" ]; then
        failure="the emitter gave no port: $(cat "$dir/emitter.log")"
        return
    fi
    {
        printf '[Terminal Settings]\nFile-Open-Connection-Type=Auto-Connect\n'
        printf 'On-Exit-Confirm-Disconnect-Session=Close\n'
        [ -z "$setup_line" ] || printf '%s\n' "$setup_line"
    } >"$dir/config/mvdef.mvs"
    printf '[Bench Host]\ncomm-type = telnet\nhost-name = 127.0.0.1\ntelnet-port = %s\n' \
        "$(cat "$dir/port")" >"$dir/config/mvdef.mvc"
    run_program melvoro "$dir" env QT_QPA_PLATFORM=xcb MELVORO_CONFIG_DIR="$dir/config" \
        HOME="$dir/home" MELVORO_TEST_SESSION_KEY="$key" \
        MELVORO_TEST_MESSAGE_LOG="$dir/messages" "$melvoro"
    ipcrm -M "$key" 2>/dev/null
    ipcrm -S "$key" 2>/dev/null
    [ -s "$dir/messages" ] &&
        echo "note: melvoro showed messages ($label): $(tr '\n' ' ' <"$dir/messages")"
}

# Runs qterminal on the command given, in a fixed window that holds 24x80 at its default font,
# without menu and tab bars.
run_qterminal() {
    local dir=$1
    shift
    mkdir -p "$dir/home/.config/qterminal.org"
    printf '%s\n' '[General]' 'AskOnExit=false' 'SaveSizeOnExit=true' 'MenuVisible=false' \
        'HideTabBarWithOneTab=true' '' '[MainWindow]' 'size=@Size(820 520)' \
        >"$dir/home/.config/qterminal.org/qterminal.ini"
    run_program qterminal "$dir" env HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
        QT_QPA_PLATFORM=xcb qterminal -e "$@"
}
