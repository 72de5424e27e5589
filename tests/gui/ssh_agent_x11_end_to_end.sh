#!/usr/bin/env bash
# An SSH session in a window with agent and X11 forwarding asked for by the connection
# ("ssh-allow-agent", "ssh-enable-x11"): the user's key is in an ssh-agent, so the session logs
# in without a password; in the remote shell "ssh-add -l" lists the local agent's key and
# "xdpyinfo" reaches the window's own X server.
#
# Arguments: the melvoro program, the folder of the unpacked openssh-server, and the folder
# where the screenshot of the session is kept. Runs as root only (both sides see the user with a
# home folder of the test through a user database bound over /etc/passwd in a private mount
# namespace: the client's ~/.ssh is a fresh folder, the remote shell reads no start-up files);
# skipped otherwise, or without Xvfb and xdotool.
set -u

program=$(realpath "$1")
sshd_root=$(cd "$2" && pwd)
artefacts=$3
source "$(dirname "$0")/x_session.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: the SSH window test runs as root (a private mount over /etc/passwd)."
    exit $skip
fi
[ -x "$sshd_root/usr/sbin/sshd" ] ||
    { echo "FAILED: sshd is not unpacked in $sshd_root (tools/ensure_deps.sh unpacks it)."; exit 1; }
x_session_require unshare ssh-keygen ssh-agent ssh-add xauth xdpyinfo python3
x_session_init

# The user's key, held by an agent of the test's own.
ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -C window-agent-key -f "$work/user_key" || fail "no user key"
ssh-agent -D -a "$work/agent.sock" >"$work/agent.log" 2>&1 &
peer_pids+=($!)
wait_for 100 test -S "$work/agent.sock" || fail "ssh-agent did not start"
SSH_AUTH_SOCK="$work/agent.sock" ssh-add "$work/user_key" >/dev/null 2>&1 || fail "ssh-add failed"
local_listing=$(SSH_AUTH_SOCK="$work/agent.sock" ssh-add -l)

# sshd on a free port of 127.0.0.1 taking that key, forwarding the agent and X11.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f "$work/host_key" || fail "no host key"
cp "$work/user_key.pub" "$work/authorized_keys"
write_plain_login_shell "$work/login_shell"
write_user_database "$work/remote_passwd" "$work/remote_home" "$work/login_shell"
mkdir -p /run/sshd
cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
StrictModes no
LogLevel DEBUG3
UsePAM no
PermitRootLogin yes
PasswordAuthentication no
KbdInteractiveAuthentication no
AllowAgentForwarding yes
X11Forwarding yes
XAuthLocation /usr/bin/xauth
SetEnv XAUTHORITY=$work/remote_xauthority
ModuliFile $sshd_root/etc/ssh/moduli
PrintMotd no
PrintLastLog no
EOF
: >"$work/sshd.log"
unshare -m /bin/sh -c 'mount --bind "$1" /etc/passwd && shift && exec "$@"' sh \
    "$work/remote_passwd" "$sshd_root/usr/sbin/sshd" -D -E "$work/sshd.log" -f "$work/sshd_config" &
peer_pids+=($!)
wait_for 150 grep -q "Server listening" "$work/sshd.log" || fail "sshd does not listen: $(cat "$work/sshd.log")"

write_config "$port"
cat >"$config/mvdef.mvc" <<EOF
[Test Host]
comm-type = telnet
host-name = 127.0.0.1
telnet-port = $port
security-type = ssh
ssh-allow-agent = on
ssh-enable-x11 = on
EOF
mkdir -p "$artefacts"
# The SSH client takes the home folder from the user database: there it is the work folder's
# "home", whose ~/.ssh knows the host already (no question before the shell).
write_user_database "$work/local_passwd" "$work/home" /bin/sh
mkdir -p "$work/home/.ssh"
chmod 700 "$work/home/.ssh"
echo "[127.0.0.1]:$port $(cat "$work/host_key.pub")" >"$work/home/.ssh/known_hosts"
SSH_AUTH_SOCK="$work/agent.sock" QT_QPA_PLATFORM=xcb MELVORO_CONFIG_DIR="$config" HOME="$work/home" \
    MELVORO_TEST_SESSION_KEY="$key" MELVORO_TEST_MESSAGE_LOG="$work/messages" \
    unshare -m /bin/sh -c 'mount --bind "$1" /etc/passwd && shift && exec "$@"' sh \
    "$work/local_passwd" "$program" >"$work/melvoro.log" 2>&1 &
melvoro_pid=$!

sshd_says() { grep -qF -- "$1" "$work/sshd.log"; }

find_main_window 60
wait_for_only_main_window 100
focus_main_window
wait_for 300 sshd_says "Connection from 127.0.0.1" || fail "the client did not connect"
xdotool key Return 2>>"$work/xdotool.log"
wait_for 300 sshd_says "Accepted publickey" || fail "the agent's key did not log in: $(cat "$work/sshd.log")"
wait_for 300 sshd_says "req shell" || fail "no shell was asked for"
sshd_says "auth-agent-req@openssh.com" || fail "agent forwarding was not asked for"
sshd_says "x11-req" || fail "X11 forwarding was not asked for"

mark="$work/mark"
for attempt in 1 2 3; do
    xdotool type --delay 20 "ssh-add -l | tee $work/remote_agent; xdpyinfo | grep dimensions | tee $work/remote_x; touch $mark" \
        2>>"$work/xdotool.log"
    xdotool key Return 2>>"$work/xdotool.log"
    wait_for 150 test -e "$mark" && break
done
test -e "$mark" || fail "the typed command did not reach the remote shell"
settled_screenshot "$artefacts/ssh_agent_x11_session.png"
echo "screenshot: $artefacts/ssh_agent_x11_session.png"

grep -qF -- "$local_listing" "$work/remote_agent" ||
    fail "the remote agent listing is not the local agent's: $(cat "$work/remote_agent") / $local_listing"
dimensions=$(xdpyinfo | grep dimensions)
grep -qF -- "$dimensions" "$work/remote_x" ||
    fail "the remote X client did not reach the window's display: $(cat "$work/remote_x") / $dimensions"

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
[ ! -s "$work/messages" ] || fail "unexpected message boxes: $(cat "$work/messages")"
echo "SSH session with the agent and X11 forwarded"
