#!/usr/bin/env python3
"""A link with a round trip, on 127.0.0.1: every byte that comes in on either side goes out on
the other MS milliseconds later, as over a network whose one-way time is MS.

    bench/delay_proxy.py --to PORT --delay MS --port-file FILE [--lifetime SECONDS]
                         [--rate BYTES_PER_S] [--flip-every BYTES] [--seed N]

Listens on a free port of 127.0.0.1 (written to FILE once it listens) and joins every
connection to 127.0.0.1:PORT. Each direction holds at most 8 MB on its way: a sender that gets
further ahead waits, as it would for a network's window. Ends by itself after the lifetime
(default 3600 s); the bench stops it before.

Toward the host (the bytes of the connecting side) the path can also be slow or noisy: --rate
passes them on at most that many bytes a second, as a slow or busy path would; --flip-every
flips the lowest bit of one byte at a random place in every that many bytes, as line noise
would (the places follow --seed and the connection's number; the first block is left whole).
"""
import argparse
import collections
import os
import random
import socket
import sys
import threading
import time

HELD_MOST = 8 * 1024 * 1024


class DelayLine:
    """The bytes of one direction with the time each may go out; bounded."""

    def __init__(self, delay):
        self.delay = delay
        self.chunks = collections.deque()
        self.held = 0
        self.ended = False
        self.cond = threading.Condition()

    def put(self, data):
        with self.cond:
            while self.held >= HELD_MOST:
                self.cond.wait()
            self.chunks.append((time.monotonic() + self.delay, data))
            self.held += len(data)
            self.cond.notify_all()

    def end(self):
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def take(self):
        """The next bytes once they are due; None after the end."""
        with self.cond:
            while not self.chunks:
                if self.ended:
                    return None
                self.cond.wait()
            due, data = self.chunks.popleft()
            self.held -= len(data)
            self.cond.notify_all()
        wait = due - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        return data


class HostBound:
    """What the path does to the bytes toward the host: a rate and flipped bits."""

    def __init__(self, rate, flip_every, seed):
        self.rate = rate
        self.flip_every = flip_every
        self.random = random.Random(seed)
        self.passed = 0
        # The first block is left whole: it holds the log-in and the command typed.
        self.next_flip = self.flip_place(flip_every)
        self.started = None

    def flip_place(self, start):
        return start + self.random.randrange(self.flip_every) if self.flip_every else -1

    def spoil(self, data):
        if not self.flip_every:
            return data
        end = self.passed + len(data)
        if self.next_flip >= end:
            return data
        out = bytearray(data)
        while self.next_flip < end:
            out[self.next_flip - self.passed] ^= 1
            block = self.next_flip - self.next_flip % self.flip_every + self.flip_every
            self.next_flip = self.flip_place(block)
        return bytes(out)

    def pass_on(self, data, send):
        """Sends data on, paced to the rate; pieces small enough to keep the pace smooth."""
        piece = 16384 if self.rate else len(data)
        for at in range(0, len(data), piece):
            chunk = self.spoil(data[at:at + piece])
            if self.rate:
                if self.started is None:
                    self.started = time.monotonic()
                due = self.started + (self.passed + len(chunk)) / self.rate
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
            send(chunk)
            self.passed += len(chunk)


def pump(source, target, delay, host_bound=None):
    line = DelayLine(delay)

    def read():
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                line.put(data)
        except OSError:
            pass
        line.end()

    def write():
        try:
            while True:
                data = line.take()
                if data is None:
                    break
                if host_bound:
                    host_bound.pass_on(data, target.sendall)
                else:
                    target.sendall(data)
            target.shutdown(socket.SHUT_WR)
        except OSError:
            # The other side is gone: stop reading this one too.
            try:
                source.shutdown(socket.SHUT_RD)
            except OSError:
                pass

    threads = [threading.Thread(target=read, daemon=True),
               threading.Thread(target=write, daemon=True)]
    for t in threads:
        t.start()
    return threads


def serve(client, port, delay, host_bound):
    try:
        host = socket.create_connection(("127.0.0.1", port), timeout=10)
    except OSError:
        client.close()
        return
    host.settimeout(None)
    for s in (client, host):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threads = pump(client, host, delay, host_bound) + pump(host, client, delay)
    for t in threads:
        t.join()
    client.close()
    host.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--to", type=int, required=True)
    parser.add_argument("--delay", type=float, required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--lifetime", type=float, default=3600)
    parser.add_argument("--rate", type=float, default=0)
    parser.add_argument("--flip-every", type=int, default=0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.rate < 0 or args.flip_every < 0:
        sys.exit("delay_proxy: the rate and the flip spacing are not negative")
    if args.delay < 0 or args.delay > 1000:
        sys.exit("delay_proxy: the delay is 0 to 1000 ms")
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.replace(tmp, args.port_file)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    connections = 0
    while True:
        client, _ = listener.accept()
        # Each connection its own noise, the same again for the same seed.
        connections += 1
        host_bound = HostBound(args.rate, args.flip_every, args.seed + connections)
        threading.Thread(target=serve, args=(client, args.to, args.delay / 1000.0, host_bound),
                         daemon=True).start()


if __name__ == "__main__":
    main()
