#!/usr/bin/env python3
"""A scripted TN5250E host for the tests.

Usage: tn5250_peer.py TTYPE DEVNAME DUMPFILE [--commands]

Listens on 127.0.0.1 (a free port, printed as "PORT n"), accepts one terminal and checks its
telnet answers: the terminal type must be TTYPE, NEW-ENVIRON must carry the user variable
DEVNAME with the value DEVNAME, BINARY and EOR must be agreed both ways. It then sends a
start-up response (I902 for the device " qpadev01 "), a query and a sign-on screen, and reads two
records from the terminal (printed as "RECORD <hex>"). Both directions are written to DUMPFILE
as a text2pcap dump. The last line is "DONE" or "FAIL <reason>"; every wait is bounded, by 20
seconds or by the seconds that PEER_SECONDS names.

With --commands, after the start-up response (printed as "READY") the peer takes one command a
line on its standard input instead of the query and the sign-on screen:
  SEND <hex>   sends the record (its 10-byte header included)
  WAIT <n>     waits until the terminal has sent n records in all; each new one is printed as
               "RECORD <hex>", then "WAITED <n>"
  END          ends the session
"""
import os
import select
import socket
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE, EOR_MARK = 255, 254, 253, 252, 251, 250, 240, 239
BINARY, TTYPE, EOR, NEW_ENVIRON = 0, 24, 25, 39
SECONDS = float(os.environ.get("PEER_SECONDS", "20"))
DEADLINE = time.monotonic() + SECONDS


def say(text):
    print(text, flush=True)


def fail(reason):
    say("FAIL " + reason)
    sys.exit(1)


class Link:
    def __init__(self, conn, dump):
        self.conn = conn
        self.dump = dump
        self.data = bytearray()   # record bytes received
        self.records = []         # whole records received
        self.commands = []        # (verb, option) received
        self.subnegs = []         # subnegotiation payloads received
        self.pending = bytearray()

    def send(self, raw):
        self.conn.sendall(raw)
        self.frame("I", raw)

    def frame(self, direction, raw):
        self.dump.write(direction + "\n")
        for i in range(0, len(raw), 16):
            chunk = raw[i:i + 16]
            self.dump.write("%06x  %s\n" % (i, " ".join("%02x" % b for b in chunk)))

    def pump(self, done):
        while not done():
            left = DEADLINE - time.monotonic()
            if left <= 0:
                fail("timed out")
            ready, _, _ = select.select([self.conn], [], [], min(left, 0.5))
            if not ready:
                continue
            chunk = self.conn.recv(65536)
            if not chunk:
                fail("the terminal closed the connection")
            self.frame("O", chunk)
            self.pending += chunk
            self.parse()

    def parse(self):
        p = self.pending
        i = 0
        while i < len(p):
            b = p[i]
            if b != IAC:
                self.data.append(b)
                i += 1
                continue
            if i + 1 >= len(p):
                break
            verb = p[i + 1]
            if verb == IAC:
                self.data.append(IAC)
                i += 2
            elif verb in (DO, DONT, WILL, WONT):
                if i + 2 >= len(p):
                    break
                self.commands.append((verb, p[i + 2]))
                i += 3
            elif verb == SB:
                end = p.find(bytes([IAC, SE]), i + 2)
                if end < 0:
                    break
                self.subnegs.append(bytes(p[i + 2:end]).replace(b"\xff\xff", b"\xff"))
                i = end + 2
            elif verb == EOR_MARK:
                self.records.append(bytes(self.data))
                self.data = bytearray()
                i += 2
            else:
                i += 2
        del p[:i]

    def record(self, body):
        self.send(body.replace(b"\xff", b"\xff\xff") + bytes([IAC, EOR_MARK]))


def ebcdic(text):
    return text.encode("cp037")


def header(op, body):
    n = 10 + len(body)
    return bytes([n >> 8, n & 0xFF, 0x12, 0xA0, 0, 0, 4, 0, 0, op]) + body


def read_command(stdin_buffer):
    """The next line of standard input, waiting at most until the deadline."""
    while b"\n" not in stdin_buffer:
        left = DEADLINE - time.monotonic()
        if left <= 0:
            fail("timed out waiting for a command")
        ready, _, _ = select.select([sys.stdin], [], [], min(left, 0.5))
        if not ready:
            continue
        chunk = os.read(sys.stdin.fileno(), 4096)
        if not chunk:
            return None
        stdin_buffer += chunk
    line, _, rest = bytes(stdin_buffer).partition(b"\n")
    stdin_buffer[:] = rest
    return line.decode().strip()


def run_commands(link):
    printed = 0
    stdin_buffer = bytearray()
    while True:
        line = read_command(stdin_buffer)
        if line is None or line == "END":
            return
        verb, _, arg = line.partition(" ")
        if verb == "SEND":
            link.record(bytes.fromhex(arg))
        elif verb == "WAIT":
            n = int(arg)
            link.pump(lambda: len(link.records) >= n)
            for r in link.records[printed:]:
                say("RECORD " + r.hex().upper())
            printed = len(link.records)
            say("WAITED %d" % n)
        else:
            fail("unknown command %r" % line)


def main():
    commands = len(sys.argv) == 5 and sys.argv[4] == "--commands"
    if len(sys.argv) != 4 and not commands:
        fail("usage: TTYPE DEVNAME DUMPFILE [--commands]")
    want_type, want_device, dump_name = sys.argv[1], sys.argv[2].encode(), sys.argv[3]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(SECONDS - 5)
    say("PORT %d" % server.getsockname()[1])
    try:
        conn, _ = server.accept()
    except socket.timeout:
        fail("no terminal connected")
    with open(dump_name, "w") as dump:
        link = Link(conn, dump)

        link.send(bytes([IAC, DO, TTYPE]))
        link.pump(lambda: (WILL, TTYPE) in link.commands)
        link.send(bytes([IAC, SB, TTYPE, 1, IAC, SE]))
        link.pump(lambda: any(s[:1] == bytes([TTYPE]) for s in link.subnegs))
        answer = next(s for s in link.subnegs if s[:1] == bytes([TTYPE]))
        if answer[1:2] != b"\x00" or answer[2:].decode("latin-1") != want_type:
            fail("terminal type %r" % answer[2:])

        link.send(bytes([IAC, DO, NEW_ENVIRON]))
        link.pump(lambda: (WILL, NEW_ENVIRON) in link.commands)
        link.send(bytes([IAC, SB, NEW_ENVIRON, 1, 3]) + b"DEVNAME" + bytes([IAC, SE]))
        link.pump(lambda: any(s[:1] == bytes([NEW_ENVIRON]) for s in link.subnegs))
        env = next(s for s in link.subnegs if s[:1] == bytes([NEW_ENVIRON]))
        if b"\x03DEVNAME\x01" + want_device not in env:
            fail("NEW-ENVIRON %r" % env)

        link.send(bytes([IAC, DO, EOR, IAC, WILL, EOR, IAC, DO, BINARY, IAC, WILL, BINARY]))
        agreed = [(WILL, EOR), (DO, EOR), (WILL, BINARY), (DO, BINARY)]
        link.pump(lambda: all(c in link.commands for c in agreed))

        startup = (bytes([0x00, 0x49, 0x12, 0xA0, 0x90, 0x00, 0x05, 0x60, 0x06, 0x00, 0x20,
                          0xC0, 0x00, 0x3D, 0x00, 0x00]) + ebcdic("I902") +
                   ebcdic("TESTSYS ") + ebcdic(" qpadev01 "))
        startup += bytes(73 - len(startup))
        link.record(startup)
        if commands:
            say("READY")
            run_commands(link)
            conn.close()
            say("DONE")
            return
        # Sign-on: clear unit, a title, the user field at row 6 column 53 and the password
        # field (non-display) at row 7 column 53.
        signon = (bytes([0x04, 0x40, 0x04, 0x11, 0x00, 0x18, 0x11, 0x01, 0x23, 0x22]) +
                  ebcdic("Sign On") + bytes([0x20, 0x11, 0x06, 0x11]) + ebcdic("User") +
                  bytes([0x11, 0x06, 0x34, 0x1D, 0x40, 0x00, 0x24, 0x00, 0x0A]) +
                  bytes([0x11, 0x07, 0x11]) + ebcdic("Password") +
                  bytes([0x11, 0x07, 0x34, 0x1D, 0x40, 0x00, 0x27, 0x00, 0x0A]))
        # The query first: the sign-on that follows it unlocks the keyboard.
        link.record(header(3, bytes([0x04, 0xF3, 0x00, 0x05, 0xD9, 0x70, 0x00])))
        link.record(header(3, signon))
        link.pump(lambda: len(link.records) >= 2)
        for r in link.records:
            say("RECORD " + r.hex().upper())
    conn.close()
    say("DONE")


if __name__ == "__main__":
    main()
