#!/usr/bin/env bash
# An SSH session in a window: Melvoro connects at start to sshd on 127.0.0.1 through its SSH
# client, the user answers the login-name prompt with Enter, the host-key question with "yes"
# and the password, types commands into the remote shell and sees the answer on the screen (read
# by an EHLLAPI client); the password stays out of the byte trace, the host key is remembered,
# and SIGTERM ends the program cleanly.
#
# Arguments: the melvoro program, the folder of the unpacked openssh-server, the folder where the
# screenshot of the session is kept, and the ehllapi-call program. Runs as root only (sshd takes
# the test user's password from a shadow file of its own in a private mount namespace, and both
# sides see the user with a home folder of the test: the client's ~/.ssh is a fresh folder, the
# remote shell reads no start-up files); skipped otherwise, or without Xvfb and xdotool.
set -u

program=$(realpath "$1")
sshd_root=$(cd "$2" && pwd)
artefacts=$3
ehllapi_client=$4
source "$(dirname "$0")/x_session.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: the SSH window test runs as root (private mounts over /etc/shadow and /etc/passwd)."
    exit $skip
fi
[ -x "$sshd_root/usr/sbin/sshd" ] ||
    { echo "FAILED: sshd is not unpacked in $sshd_root (tools/ensure_deps.sh unpacks it)."; exit 1; }
x_session_require import unshare ssh-keygen openssl python3
x_session_init

user=$(id -un)
password="Melvoro-Window-58"

# sshd on a free port of 127.0.0.1, with the user's password in its own shadow file.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f "$work/host_key" || fail "no host key"
hash=$(openssl passwd -6 -salt melvorow "$password") || fail "no password hash"
{ grep -v "^$user:" /etc/shadow; echo "$user:$hash:19000:0:99999:7:::"; } >"$work/shadow"
chmod 640 "$work/shadow"
write_plain_login_shell "$work/login_shell"
write_user_database "$work/remote_passwd" "$work/remote_home" "$work/login_shell"
mkdir -p /run/sshd
cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
PidFile $work/sshd.pid
StrictModes no
LogLevel DEBUG3
UsePAM no
PermitRootLogin yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
ModuliFile $sshd_root/etc/ssh/moduli
PrintMotd no
PrintLastLog no
EOF
: >"$work/sshd.log"
unshare -m /bin/sh -c 'mount --bind "$1" /etc/shadow && mount --bind "$2" /etc/passwd &&
    shift 2 && exec "$@"' sh "$work/shadow" "$work/remote_passwd" \
    "$sshd_root/usr/sbin/sshd" -D -E "$work/sshd.log" -f "$work/sshd_config" &
peer_pids+=($!)
wait_for 150 grep -q "Server listening" "$work/sshd.log" || fail "sshd does not listen: $(cat "$work/sshd.log")"

# The connection: SSH to that port, by the connection's telnet-port.
write_config "$port"
cat >"$config/mvdef.mvc" <<EOF
[Test Host]
comm-type = telnet
host-name = 127.0.0.1
telnet-port = $port
security-type = ssh
EOF
mkdir -p "$artefacts"
trace="$work/trace.bin"
# The SSH client takes the home folder from the user database: there it is the work folder's
# "home", so the known-hosts file it writes stays in the work folder and no ~/.ssh of the real
# home is read.
write_user_database "$work/local_passwd" "$work/home" /bin/sh
launch_program() {
    MV_TRACE_FILE="$trace" QT_QPA_PLATFORM=xcb MELVORO_CONFIG_DIR="$config" HOME="$work/home" \
        MELVORO_TEST_SESSION_KEY="$key" MELVORO_TEST_MESSAGE_LOG="$work/messages" \
        unshare -m /bin/sh -c 'mount --bind "$1" /etc/passwd && shift && exec "$@"' sh \
        "$work/local_passwd" "$program" >"$work/melvoro.log" 2>&1 &
    melvoro_pid=$!
}
launch_program

sshd_says() { grep -qF -- "$1" "$work/sshd.log"; }

# The client's questions wait on its input pipe, so each answer is typed once sshd shows that
# the step before it is done.
find_main_window 60
wait_for_only_main_window 100
focus_main_window
wait_for 300 sshd_says "Connection from 127.0.0.1" || fail "the client did not connect"
xdotool key Return 2>>"$work/xdotool.log"
wait_for 300 sshd_says "remote software version OpenSSH_5.1" || fail "the login name was not taken"
xdotool type --delay 20 "yes" 2>>"$work/xdotool.log"
xdotool key Return 2>>"$work/xdotool.log"
wait_for 300 sshd_says "userauth-request for user $user" || fail "the host key was not accepted"
xdotool type --delay 20 "$password" 2>>"$work/xdotool.log"
xdotool key Return 2>>"$work/xdotool.log"
wait_for 300 sshd_says "Accepted password for $user" || fail "the password was not accepted"
wait_for 300 sshd_says "req shell" || fail "no shell was asked for"

mark="$work/mark"
# Typed until the remote shell has started and runs it.
for attempt in 1 2 3; do
    xdotool type --delay 20 "echo hello; touch $mark" 2>>"$work/xdotool.log"
    xdotool key Return 2>>"$work/xdotool.log"
    wait_for 100 test -e "$mark" && break
done
test -e "$mark" || fail "the typed command did not reach the remote shell"
# The shell runs what is typed now: a command whose answer (not the typed line) is on the screen.
type_command_and_see "echo over-ssh-\$((6 * 7))" "over-ssh-42"
# The remote pseudo-terminal follows the screen: a switch to 132 columns (which may clear the
# screen), then 36 rows. Each change has reached the window before the next line is typed.
# The reply is read unfolded: a row of 132 columns does not end at 80.
reply_has() { read_screen && grep -qF -- "$1" "$work/reply"; }
for step in "\\033[?3h:size=24 132" "\\033[36*|:size=36 132"; do
    rm -f "$work/typed"
    type_command_and_see "printf '${step%%:*}'" ""
    rm -f "$work/typed"
    type_line "stty size | sed 's/^/size=/'; touch $work/typed"
    wait_for 100 test -e "$work/typed" || fail "the typed command did not reach the host"
    wait_for 100 reply_has "${step#*:}" || fail "the remote size is not ${step#*:}: $(cat "$work/reply")"
done
settled_screenshot "$artefacts/ssh_session.png"
echo "screenshot: $artefacts/ssh_session.png"

# The host key was remembered.
ssh-keygen -F "[127.0.0.1]:$port" -f "$work/home/.ssh/known_hosts" >/dev/null ||
    fail "no known-hosts entry for the server"

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
[ ! -s "$work/messages" ] || fail "unexpected message boxes: $(cat "$work/messages")"

# A changed host key, then a revoked one: the client's warning with the key's fingerprint stays
# on the screen (read back), the host is not logged into and the failed connect is reported.
cp "$trace" "$work/first_trace.bin"
fingerprint=$(ssh-keygen -l -E sha256 -f "$work/host_key.pub" | sed -n 's/.*\(SHA256:[A-Za-z0-9+/]*\).*/\1/p')
[ ${#fingerprint} -eq 50 ] || fail "no fingerprint of the host key"
ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f "$work/other_key" || fail "no second key"
logins=$(grep -c "Accepted password" "$work/sshd.log")
for refusal in changed revoked; do
    if [ $refusal = changed ]; then
        echo "[127.0.0.1]:$port $(cat "$work/other_key.pub")" >"$work/home/.ssh/known_hosts"
        lines=("REMOTE HOST IDENTIFICATION HAS CHANGED"
               "Offending key in $work/home/.ssh/known_hosts:1")
    else
        { echo "[127.0.0.1]:$port $(cat "$work/host_key.pub")"
          echo "@revoked * $(cat "$work/host_key.pub")"; } >"$work/home/.ssh/known_hosts"
        lines=("THE HOST KEY HAS BEEN REVOKED" "Revoked key in $work/home/.ssh/known_hosts:2")
    fi
    : >"$work/messages"
    launch_program
    find_main_window 60
    wait_for_only_main_window 100
    focus_main_window
    wait_for_screen 300 "login as ($user): " || fail "$refusal: no login-name prompt: $(cat "$work/screen")"
    xdotool key Return 2>>"$work/xdotool.log"
    for line in "${lines[@]}" "$fingerprint (MD5 " "Host key verification failed."; do
        wait_for_screen 300 "$line" || fail "$refusal: \"$line\" is not on the screen: $(cat "$work/screen")"
    done
    wait_for 300 grep -q "Unable to connect" "$work/messages" ||
        fail "$refusal: the failed connect was not reported: $(cat "$work/messages")"
    # The text is still there once the connect has failed.
    read_screen && grep -qF -- "${lines[0]}" "$work/screen" || fail "$refusal: the warning went"
    [ "$(grep -c "Accepted password" "$work/sshd.log")" = "$logins" ] || fail "$refusal: logged in"
    kill -TERM "$melvoro_pid"
    expect_clean_exit 200 SIGTERM
done
cp "$work/first_trace.bin" "$trace"

# The trace (complete once the program has ended) holds the session but not the password: not
# as typed, and not among what was received, which is what the screen shows.
grep -aqF "login as ($user): " "$trace" || fail "the login-name prompt is not in the trace"
grep -aqF "hello" "$trace" || fail "the remote shell's answer is not in the trace"
grep -aqF -- "$password" "$trace" && fail "the password is in the trace"
sent=$(grep -ao '([0-9][0-9]*)([^)]*)' "$trace" | sed 's/^([0-9]*)(\(.*\))$/\1/' | tr -d '\n')
[[ $sent == *"$password"* ]] && fail "the password's keys are in the trace"
echo "SSH session ran from connect to close"
