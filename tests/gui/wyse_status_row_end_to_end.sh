#!/usr/bin/env bash
# A Wyse 60 session in a window: Melvoro connects at start to a telnet server on 127.0.0.1 whose
# host fills the page, then writes two function-key labels and a host message line. Both show
# on the status row, the labels from column 1 and the message from column 33, and nothing else
# of the window changes; the screenshot is kept.
#
# Arguments: the melvoro program, and the folder where the screenshot is kept.
# Needs Xvfb and xdotool (skipped when either is missing), socat, telnetd and ImageMagick. Every
# wait is bounded; everything started here is stopped again.
set -u

program=$1
artefacts=$2
source "$(dirname "$0")/x_session.sh"

x_session_require socat telnetd import compare convert identify
x_session_init

# The host: clears the page and writes a line of text, waits for "go", then writes the labels of
# F1 and F2 (ESC z 0 and ESC z 1, each ended by CR) and the host message (ESC F, ended by CR).
cat >"$work/login.sh" <<EOS
#!/bin/sh
printf '\033+Wyse 60 session: labels and host message on the status row\r\n'
touch "$work/page-shown"
i=0
while [ ! -e "$work/go" ] && [ \$i -lt 600 ]; do sleep 0.1; i=\$((i + 1)); done
printf '\033z0LABEL-F1\r\033z1LABEL-F2\r\033FHOST MESSAGE FROM THE HOST\r'
touch "$work/status-written"
exec sleep 60
EOS
chmod 700 "$work/login.sh"
start_telnet_host "$work/login.sh"

write_config "$port" "Emulation-Type=wyse60" "Status-Line=Host-Writable" "Labels-Line=On"
mkdir -p "$artefacts"
start_melvoro

find_main_window 60
wait_for 150 test -e "$work/page-shown" || fail "the host did not write its page"
wait_for_only_main_window 100
settled_screenshot "$work/before.png"
touch "$work/go"
wait_for 100 test -e "$work/status-written" || fail "the host did not write the status row"
settled_screenshot "$work/after.png"
cp "$work/after.png" "$artefacts/wyse_status_row.png"
echo "screenshot: $artefacts/wyse_status_row.png"

# What changed: in the lower half one text row, from the labels at the left to the message past
# the middle; in the upper half the page stays, but for the cursor's cell, which may blink.
compare -fuzz 10% "$work/before.png" "$work/after.png" -compose Src -highlight-color white \
    -lowlight-color black "$work/diff.png" 2>/dev/null
read -r iw ih <<<"$(identify -format '%w %h' "$work/diff.png")"
changed_box() {
    local box
    box=$(convert "$work/diff.png" -crop "${iw}x$((ih / 2))+0+$1" +repage -format '%@' \
        info: 2>/dev/null) || fail "no difference image"
    echo "$box" | sed 's/[x+]/ /g'
}
read -r bw bh bx by <<<"$(changed_box $((ih / 2)))"
echo "window ${iw}x$ih, lower half changed ${bw}x$bh at $bx,$by"
[ "${bw:-0}" -gt 0 ] && [ "${bh:-0}" -gt 0 ] || fail "the status row did not change"
[ "$bh" -le 40 ] || fail "more than one row changed (${bh} pixels high)"
[ "$bx" -le $((iw / 8)) ] || fail "the labels do not start at the left ($bx)"
[ $((bx + bw)) -ge $((iw * 3 / 5)) ] || fail "the message does not reach past the middle"
read -r uw uh ux uy <<<"$(changed_box 0)"
echo "upper half changed ${uw}x$uh at $ux,$uy"
[ "${uw:-0}" -le 40 ] && [ "${uh:-0}" -le 40 ] || fail "the page changed (${uw}x$uh)"

kill -TERM "$melvoro_pid"
expect_clean_exit 200 SIGTERM
echo "labels and host message shown on the status row"
