#!/usr/bin/env bash
# A TLS session in a window: Melvoro connects at start to "openssl s_server" on 127.0.0.1, whose
# certificate a CA of the system's trust store signed (the test's own CA, which OpenSSL finds
# through SSL_CERT_FILE). Once the handshake is done the connecting
# form is gone; the server says nothing for longer than the connect time-out and the session
# stays; typed keys reach the server, a line the server sends shows on the screen (read by an
# EHLLAPI client); SIGTERM ends the program with status 0.
#
# Arguments: the melvoro program, the folder where the screenshot of the session is kept, and the
# ehllapi-call program.
# Needs Xvfb and xdotool (skipped when either is missing), openssl and ImageMagick's import.
# Every wait is bounded but one: the 30 s of silence; everything started here is stopped again.
set -u

program=$1
artefacts=$2
ehllapi_client=$3
source "$(dirname "$0")/x_session.sh"

x_session_require openssl import
x_session_init

# A test CA, and a server certificate for 127.0.0.1 that it signed.
certs="$work/certificates"
mkdir -p "$certs"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Melvoro Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$work/ca.key" -out "$work/ca.crt" 2>"$work/openssl.log" ||
    fail "no CA certificate"
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$work/server.key" \
    -out "$work/server.csr" 2>>"$work/openssl.log" || fail "no certificate request"
printf 'subjectAltName=IP:127.0.0.1\n' >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
    -CAcreateserial -days 2 -extfile "$work/server.ext" -out "$work/server.crt" \
    2>>"$work/openssl.log" || fail "no server certificate"
# The test's CA is the one authority the program's TLS library trusts.
mkdir -p "$work/no-authorities"
export SSL_CERT_FILE="$work/ca.crt" SSL_CERT_DIR="$work/no-authorities"

# The server's input stays open (and empty): it sends nothing unless spoken to, and a line
# written to fd 4 goes out to the program.
mkfifo "$work/server.in"
exec 4<>"$work/server.in"
openssl s_server -accept 127.0.0.1:0 -cert "$work/server.crt" -key "$work/server.key" \
    <"$work/server.in" >"$work/peer.log" 2>&1 &
server_pid=$!
peer_pids+=("$server_pid")
wait_for 50 grep -q "^ACCEPT" "$work/peer.log" || fail "the TLS server does not listen"
port=$(sed -n 's/^ACCEPT .*:\([0-9][0-9]*\)$/\1/p' "$work/peer.log" | head -1)
[ -n "$port" ] || fail "no port in the server's log"

write_config "$port" "Ssl-Certificate-Path=$certs" "Ssl-Certificate-Settings=Display-Unknown"
echo "security-type = ssl" >>"$config/mvdef.mvc"
mkdir -p "$artefacts"
start_melvoro

find_main_window 60
wait_for 150 grep -q "^CIPHER is" "$work/peer.log" || fail "no TLS handshake"
connecting_forms() {
    xdotool search --all --onlyvisible --pid "$melvoro_pid" --name Connecting \
        2>>"$work/xdotool.log"
}
no_connecting_form() { [ -z "$(connecting_forms)" ]; }
wait_for 100 no_connecting_form || fail "the connecting form stays after the handshake"
wait_for_only_main_window 100

# 30 s of silence from the server, past the 21 s connect time-out.
sleep 30
is_running "$melvoro_pid" || fail "the program ended during the silence"
no_connecting_form || fail "a connecting form came back"
[ ! -s "$work/messages" ] || fail "message boxes during the silence: $(cat "$work/messages")"

focus_main_window
xdotool type --delay 20 "typed over tls" 2>>"$work/xdotool.log"
xdotool key Return 2>>"$work/xdotool.log"
wait_for 100 grep -q "typed over tls" "$work/peer.log" || fail "the typed text did not reach the server"
# The other way: a line the server sends, which nothing typed holds.
echo "answer-from-the-tls-server" >&4
wait_for_screen 100 "answer-from-the-tls-server" || fail "the server's line is not on the screen"
import -window "$window" "$artefacts/tls_session.png" || fail "no screenshot"
echo "screenshot: $artefacts/tls_session.png"

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
[ ! -s "$work/messages" ] || fail "unexpected message boxes: $(cat "$work/messages")"
echo "TLS session ran from connect to close"
