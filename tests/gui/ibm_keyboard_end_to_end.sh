#!/usr/bin/env bash
# A 3270 session typed into in a window: Hercules on 127.0.0.1 shows a logo with an input field
# on its console port; Melvoro, started as ./run.sh starts it, connects at start over TN3270;
# xdotool types a word and presses the key that the 3270 layout binds to ENTER (Return). A
# capture of the loopback traffic, decoded by tshark, shows our record as Enter with the
# field's buffer address and the word in EBCDIC (read back with iconv). SIGTERM ends the
# program with status 0. An EHLLAPI client reads the screen: the host's logo, and the word in
# place of the field's old text. The screenshot of the session is kept.
#
# Arguments: the melvoro program, the folder where the screenshot is kept, and the ehllapi-call
# program.
set -u

program=$1
artefacts=$2
ehllapi_client=$3
source "$(dirname "$0")/x_session.sh"

x_session_require hercules tshark iconv import xxd
x_session_init

word=HELLO

# Hercules: a console device whose logo (rows and columns counted from 0) has a protected title
# and an input field at screen row 5,
# columns 10-30 (attribute at 5,9) that holds "DATA".
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/hercules.cnf" <<EOF
CPUSERIAL 000611
CPUMODEL 3090
MAINSIZE 16
XPNDSIZE 0
NUMCPU 1
ARCHMODE S/370
CNSLPORT 127.0.0.1:$port
0010 3270
EOF
cat >"$work/logo.txt" <<EOF
@SBA 2,10
@SF HP
MELVORO 3270 TEST
@SBA 4,2
@SF P
NAME:
@SF I
DATA
@SBA 4,30
@SF P
END
EOF
# Hercules ends when its standard input closes: a pipe that this shell holds open feeds it.
mkfifo "$work/hercules.in"
(cd "$work" && exec hercules -d -f hercules.cnf -b logo.txt <hercules.in >hercules.log 2>&1) &
peer_pids+=("$!")
exec 7>"$work/hercules.in"
wait_for 300 grep -q HHCTE003I "$work/hercules.log" || fail "Hercules does not listen"

# The capture of the session's traffic on the loopback interface.
tshark -q -i lo -f "tcp port $port" -w "$work/session.pcapng" >"$work/tshark.log" 2>&1 &
peer_pids+=("$!")
wait_for 100 grep -q "Capturing on" "$work/tshark.log" || fail "tshark does not capture"

write_config "$port" "Emulation-Type=3270-Display" "3270-Terminal-ID=3278-2"
sed -i 's/^comm-type = telnet$/comm-type = tn3270/' "$config/mvdef.mvc"
mkdir -p "$artefacts"
start_melvoro
find_main_window 60
wait_for 300 grep -q "HHCTE009I" "$work/hercules.log" || fail "the session did not connect"
wait_for_only_main_window 100
# The logo record (an Erase/Write) has gone out to the program.
logo_sent() {
    tshark -r "$work/session.pcapng" -Y "tcp.srcport==$port && tcp.payload" -T fields \
        -e tcp.payload 2>/dev/null | grep -qi '^f5'
}
wait_for 100 logo_sent || fail "Hercules sent no logo"
# The logo as an EHLLAPI client reads it (attribute cells as blanks); the field's row is the
# screen's fifth.
field_row() { sed -n 5p "$work/screen"; }
wait_for_screen 100 "MELVORO 3270 TEST" || fail "the host's logo is not on the screen"
field_row | grep -q "^   NAME: DATA  *END *$" || fail "the field's row reads '$(field_row)'"

focus_main_window
# Tab to the field, End (ERASE EOF) to empty it, the word, Return (ENTER).
xdotool key Tab End 2>>"$work/xdotool.log"
xdotool type --delay 50 "$word" 2>>"$work/xdotool.log"
xdotool key Return 2>>"$work/xdotool.log"

# Our record: the AID, the cursor address, SBA with the field's address, the word, IAC EOR.
enter_record() {
    tshark -r "$work/session.pcapng" -Y "tcp.dstport==$port && tcp.payload" -T fields \
        -e tcp.payload 2>/dev/null | grep -i '^7d' | head -1
}
for ((tries = 0; tries < 60; tries++)); do
    payload=$(enter_record)
    [ -n "$payload" ] && break
    sleep 0.5
done
[ -n "$payload" ] || fail "no record that starts with the Enter AID in the capture"
echo "record: $payload"
tshark -r "$work/session.pcapng" -d "tcp.port==$port,telnet" -V 2>/dev/null >"$work/decoded.txt"
grep -q "Attention Identification: Enter key (0x7d)" "$work/decoded.txt" ||
    fail "tshark does not decode our record as Enter"
grep -q "Buffer Address: 12-bit address, 329 = row 5, column 10" "$work/decoded.txt" ||
    fail "the Enter record names no field at row 5, column 10"
field=${payload#7d????11????}
field=${field%ffef}
typed=$(echo "$field" | xxd -r -p | iconv -f IBM037 -t UTF-8)
[ "$typed" = "$word" ] || fail "the record carries '$typed', not '$word' ($payload)"
# The word in the field that ERASE EOF emptied, between the label and the trailer.
read_screen || fail "no screen from the EHLLAPI client: $(cat "$work/reply")"
field_row | grep -q "^   NAME: $word  *END *$" || fail "the field's row reads '$(field_row)'"

settled_screenshot "$artefacts/ibm3270_session.png"
echo "screenshot: $artefacts/ibm3270_session.png"
# The operator line shows the keyboard locked, as the host has not answered the Enter: the
# status row's lock light, its second box, is red (dark green while the keyboard is free).
height=$(identify -format %h "$artefacts/ibm3270_session.png")
light=$(convert "$artefacts/ibm3270_session.png" -format "%[pixel:p{31,$((height - 12))}]" info:)
[ "$light" = "srgb(255,0,0)" ] || fail "the operator line does not show the keyboard locked: $light"

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
[ ! -s "$work/messages" ] || fail "unexpected message boxes"
echo "the 3270 session took the typed field and closed"
