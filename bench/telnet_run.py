#!/usr/bin/env python3
"""Runs a local program over a telnet session, the way a terminal user starts a transfer: logs
in to 127.0.0.1:PORT, waits for the prompt, types the host's command, and runs the local
program with its standard input fed from the host and its standard output sent to the host
(telnet binary mode both ways, 0xFF doubled). Prints the seconds from the local program's
start to its end and ends with its status.

    bench/telnet_run.py --port PORT --prompt TEXT --command HOST_COMMAND [--timeout S] -- PROGRAM...
"""
import argparse
import os
import select
import socket
import subprocess
import sys
import threading
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA = 0, 1, 3


class Telnet:
    """The host's side of the session: telnet commands answered, data handed on."""

    def __init__(self, sock):
        self.sock = sock
        self.state = "data"
        self.verb = 0
        self.answered = set()

    def answer(self, verb, option):
        if (verb, option) in self.answered:
            return
        self.answered.add((verb, option))
        self.sock.sendall(bytes([IAC, verb, option]))

    def take(self, data):
        out = bytearray()
        i = 0
        while i < len(data):
            if self.state == "data":
                # The bytes up to the next IAC go over in one piece.
                at = data.find(b"\xff", i)
                if at < 0:
                    out += data[i:]
                    break
                out += data[i:at]
                self.state = "iac"
                i = at + 1
                continue
            b = data[i]
            i += 1
            if self.state == "iac":
                if b == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif b in (WILL, WONT, DO, DONT):
                    self.verb = b
                    self.state = "option"
                elif b == SB:
                    self.state = "sb"
                else:
                    self.state = "data"
            elif self.state == "option":
                if self.verb == WILL:
                    self.answer(DO if b in (BINARY, ECHO, SGA) else DONT, b)
                elif self.verb == DO:
                    self.answer(WILL if b in (BINARY, SGA) else WONT, b)
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb_iac"
            elif self.state == "sb_iac":
                self.state = "data" if b == SE else "sb"
        return bytes(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--prompt", required=True)
    parser.add_argument("--command", required=True)
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("program", nargs="+")
    args = parser.parse_args()

    sock = socket.create_connection(("127.0.0.1", args.port), timeout=20)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    telnet = Telnet(sock)
    for verb in (WILL, DO):
        telnet.answer(verb, BINARY)
    telnet.answer(DO, SGA)
    seen = b""
    deadline = time.monotonic() + 20
    while args.prompt.encode() not in seen:
        if time.monotonic() > deadline:
            sys.exit("telnet_run: no prompt; the host said: %r" % seen[-200:])
        data = sock.recv(4096)
        if not data:
            sys.exit("telnet_run: the host closed the connection")
        seen += telnet.take(data)
    sock.settimeout(None)
    sock.sendall(args.command.encode() + b"\r")

    start = time.monotonic()
    child = subprocess.Popen(args.program, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)

    def from_host():
        try:
            while True:
                data = sock.recv(65536)
                if not data:
                    break
                child.stdin.write(telnet.take(data))
                child.stdin.flush()
        except (OSError, ValueError):
            pass

    threading.Thread(target=from_host, daemon=True).start()
    out = child.stdout.fileno()
    end_by = start + args.timeout
    while True:
        left = end_by - time.monotonic()
        if left <= 0:
            child.kill()
            child.wait()
            sys.exit("telnet_run: timed out")
        ready, _, _ = select.select([out], [], [], min(left, 1.0))
        if not ready:
            continue
        data = os.read(out, 65536)
        if not data:
            break
        sock.sendall(data.replace(b"\xff", b"\xff\xff"))
    status = child.wait()
    print("%.3f" % (time.monotonic() - start))
    sock.close()
    sys.exit(status)


if __name__ == "__main__":
    main()
