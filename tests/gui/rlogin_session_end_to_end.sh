#!/usr/bin/env bash
# An rlogin session in a window: a small rlogin host on 127.0.0.1 (python3) takes one connection,
# writes down the source port and the handshake (client user, server user, terminal/speed),
# answers it and runs a shell on a pseudo-terminal. Melvoro connects at start; the connection
# comes from a reserved port, a typed command reaches the shell, its answer shows on the screen
# (read by an EHLLAPI client), and SIGTERM ends the program with status 0.
#
# Arguments: the melvoro program and the ehllapi-call program.
# Skipped when this user may not bind a reserved source port (rlogin needs one), or without Xvfb
# and xdotool. Needs python3. Every wait is bounded; everything started here is stopped again.
set -u

program=$1
ehllapi_client=$2
source "$(dirname "$0")/x_session.sh"

x_session_require python3
# Whether a reserved port can be bound here: the first free one from the top decides.
may_bind_reserved_port() {
    python3 - <<'EOS'
import socket, sys
for port in range(1023, 600, -1):
    try:
        socket.socket().bind(("127.0.0.1", port))
        sys.exit(0)
    except PermissionError:
        sys.exit(1)
    except OSError:
        pass
sys.exit(1)
EOS
}
if ! may_bind_reserved_port; then
    echo "SKIPPED: this user may not bind a reserved port, which an rlogin client needs."
    exit $skip
fi
x_session_init

cat >"$work/rlogin_host.py" <<'EOS'
import os, pty, select, socket, sys

work = sys.argv[1]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
server.settimeout(60)
with open(os.path.join(work, "port"), "w") as f:
    f.write(str(server.getsockname()[1]))
conn, peer = server.accept()
conn.settimeout(30)
handshake = b""
while handshake.count(b"\0") < 4:
    chunk = conn.recv(256)
    if not chunk:
        sys.exit(1)
    handshake += chunk
fields = handshake.split(b"\0")
with open(os.path.join(work, "handshake"), "w") as f:
    f.write("%d %s\n" % (peer[1], " ".join(x.decode() for x in fields[1:4])))
conn.sendall(b"\0")
pid, fd = pty.fork()
if pid == 0:
    os.environ["PS1"] = "rhost$ "
    # A home of the host's own and no start-up file: nothing of the user's real home.
    os.environ["HOME"] = os.path.join(work, "peer-home")
    os.environ.pop("ENV", None)
    os.makedirs(os.environ["HOME"], exist_ok=True)
    os.execv("/bin/sh", ["sh", "-i"])
conn.setblocking(False)
while True:
    ready, _, _ = select.select([conn, fd], [], [], 60)
    if not ready:
        break
    try:
        if conn in ready:
            data = conn.recv(4096)
            if not data:
                break
            os.write(fd, data)
        if fd in ready:
            conn.sendall(os.read(fd, 4096))
    except OSError:
        break
os.kill(pid, 9)
EOS
python3 "$work/rlogin_host.py" "$work" 2>"$work/peer.log" &
host_pid=$!
peer_pids+=("$host_pid")
wait_for 100 test -s "$work/port" || fail "the rlogin host does not listen"

write_config 0
cat >"$config/mvdef.mvc" <<EOF
[Rlogin Host]
comm-type = rlogin
host-name = 127.0.0.1
user-name = far-user
rlogin-port = $(cat "$work/port")
EOF
start_melvoro

find_main_window 60
wait_for 150 test -s "$work/handshake" || fail "no rlogin handshake reached the host"
read -r source_port users <"$work/handshake"
[ "$source_port" -ge 512 ] && [ "$source_port" -le 1023 ] ||
    fail "the connection came from port $source_port, not a reserved one"
case $users in
    "$(id -un) far-user "*/*) ;;
    *) fail "the handshake named '$users'" ;;
esac
wait_for_only_main_window 100
focus_main_window
wait_for_screen 100 'rhost$' || fail "no shell prompt on the screen"
type_command_and_see "echo rlogin-\$((6 * 7))" "rlogin-42"

[ ! -s "$work/messages" ] || fail "unexpected message boxes"
kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
wait_for 100 has_ended "$host_pid" || fail "the host was not disconnected"
echo "the rlogin session ran from a reserved port to close"
