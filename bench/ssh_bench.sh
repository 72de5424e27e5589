#!/usr/bin/env bash
# Throughput of the SSH session channel: 256 MiB from the remote `head -c` into the client's
# output, and 256 MiB of the client's input into the remote `cat >/dev/null`, without a
# pseudo-terminal, with aes128-ctr and hmac-sha1, then umac-64@openssh.com. Our client (the
# program run with its hidden SSH argument) against OpenSSH's ssh with the same options, both
# against one sshd started here as the invoking user on 127.0.0.1. Prints MB/s and the ratio.
# Each case runs SSH_BENCH_ROUNDS times (3 unless set), the two clients taking turns, and the
# fastest run of each client counts: on a busy machine one run says more about the neighbours.
#
#   bench/ssh_bench.sh <melvoro program> <folder of the unpacked openssh-server>
set -u

program=$(realpath "$1")
sshd_root=$(cd "$2" && pwd)
bytes=$((${SSH_BENCH_MIB:-256} * 1024 * 1024))
rounds=${SSH_BENCH_ROUNDS:-3}
work=$(mktemp -d)
sshd_pid=
cleanup() {
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

command -v ssh >/dev/null || { echo "OpenSSH's ssh is not installed"; exit 1; }
[ -x "$sshd_root/usr/sbin/sshd" ] || { echo "no sshd in $sshd_root"; exit 1; }

user=$(id -un)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f "$work/host_key"
ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
[ "$(id -u)" -eq 0 ] && mkdir -p /run/sshd
cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
Ciphers aes128-ctr
MACs hmac-sha1,umac-64@openssh.com
ModuliFile $sshd_root/etc/ssh/moduli
EOF
"$sshd_root/usr/sbin/sshd" -D -E "$work/sshd.log" -f "$work/sshd_config" &
sshd_pid=$!
for ((i = 0; i < 100; i++)); do
    grep -q "Server listening" "$work/sshd.log" 2>/dev/null && break
    sleep 0.1
done
grep -q "Server listening" "$work/sshd.log" || { echo "sshd did not start"; cat "$work/sshd.log"; exit 1; }

cat >"$work/config" <<EOF
UserKnownHostsFile $work/known_hosts
GlobalKnownHostsFile /dev/null
StrictHostKeyChecking no
IdentityFile $work/user_key
EOF
chmod 600 "$work/config"

# One client's command: the options after the program's own words.
ours() { "$program" -melvoro-ssh-client-child ssh -F "$work/config" -T -l "$user" -p "$port" "$@"; }
theirs() { ssh -F "$work/config" -T -l "$user" -p "$port" "$@"; }

# Seconds for one transfer (the client's status must be 0).
timed() {
    local start end
    start=$(date +%s.%N)
    "$@" || { echo "transfer failed: $*" >&2; return 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
download() { $1 -c aes128-ctr -m "$2" 127.0.0.1 "head -c $bytes /dev/zero" >/dev/null 2>"$work/err"; }
upload() { head -c "$bytes" /dev/zero | $1 -c aes128-ctr -m "$2" 127.0.0.1 'cat >/dev/null' >/dev/null 2>"$work/err"; }

mbps() { awk -v n="$bytes" -v s="$1" 'BEGIN { printf "%.1f\n", n / 1048576 / s }'; }
faster() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

printf '%-28s %12s %12s %8s\n' "case" "Melvoro MB/s" "OpenSSH MB/s" "ratio"
for mac in hmac-sha1 umac-64@openssh.com; do
    for way in download upload; do
        ours_s=
        theirs_s=
        for ((round = 0; round < rounds; round++)); do
            t=$(timed $way ours "$mac") || { cat "$work/err"; exit 1; }
            ours_s=$(faster "$t" "$ours_s")
            t=$(timed $way theirs "$mac") || { cat "$work/err"; exit 1; }
            theirs_s=$(faster "$t" "$theirs_s")
        done
        a=$(mbps "$ours_s")
        b=$(mbps "$theirs_s")
        printf '%-28s %12.1f %12.1f %8.2f\n' "$way $mac" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f\n", a / b }')"
    done
done
