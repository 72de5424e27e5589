#!/usr/bin/env bash
# A print job from the window to the print spooler: Melvoro connects at start to a telnet server
# on 127.0.0.1 and prints as text, raw, to the printer "desk" through "lp" (a recording stand-in
# first on PATH, which keeps its arguments and the job). The user types a command whose answer
# shows on the screen (read by an EHLLAPI client), then picks File > Print Screen: one job reaches
# lp, for the named printer, holding the screen's text.
#
# Arguments: the melvoro program and the ehllapi-call program.
# Needs Xvfb and xdotool (skipped when either is missing), socat and telnetd. Every wait is
# bounded; everything started here is stopped again.
set -u

program=$1
ehllapi_client=$2
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd
x_session_init

# The recording spooler: each job in its own file, written whole once the job has ended.
mkdir -p "$work/bin" "$work/jobs"
cat >"$work/bin/lp" <<EOS
#!/bin/sh
job="$work/jobs/\$\$"
printf '%s\n' "\$*" >"\$job.args"
cat >"\$job.part"
mv "\$job.part" "\$job.job"
EOS
chmod 755 "$work/bin/lp"

write_shell_login host
start_telnet_host "$work/login.sh"

write_config "$port" "Print-Device=Print-Manager" "lp-program=lp" "Print-Spool-Name=desk" \
    "Print-Screen-Data-Conversion=None"
PATH="$work/bin:$PATH" start_melvoro

wait_for_shell_session
type_line "echo printed-\$((6 * 7))-here"
wait_for_screen 100 "printed-42-here" || fail "the host's answer is not on the screen"

menu_pick alt+f p
wait_for 150 eval 'ls "$work"/jobs/*.job >/dev/null 2>&1' || fail "no job reached lp"
jobs=("$work"/jobs/*.job)
[ "${#jobs[@]}" -eq 1 ] || fail "${#jobs[@]} jobs for one Print Screen"
args=$(cat "${jobs[0]%.job}.args")
[ "$args" = "-o raw -d desk" ] || fail "lp was started with '$args'"
grep -q "printed-42-here" "${jobs[0]}" || fail "the job lacks the screen's line: $(head -c 400 "${jobs[0]}")"
grep -q 'host\$ echo printed' "${jobs[0]}" || fail "the job lacks the typed command"

[ ! -s "$work/messages" ] || fail "unexpected message boxes"
kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
wait_for 100 has_ended "$socat_pid" || fail "the host was not disconnected"
echo "the screen went to lp as one job"
