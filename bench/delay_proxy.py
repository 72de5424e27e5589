#!/usr/bin/env python3
"""A link with a round trip, on 127.0.0.1: every byte that comes in on either side goes out on
the other MS milliseconds later, as over a network whose one-way time is MS.

    bench/delay_proxy.py --to PORT --delay MS --port-file FILE [--lifetime SECONDS]

Listens on a free port of 127.0.0.1 (written to FILE once it listens) and joins every
connection to 127.0.0.1:PORT. Each direction holds at most 8 MB on its way: a sender that gets
further ahead waits, as it would for a network's window. Ends by itself after the lifetime
(default 3600 s); the bench stops it before.
"""
import argparse
import collections
import os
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


def pump(source, target, delay):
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


def serve(client, port, delay):
    try:
        host = socket.create_connection(("127.0.0.1", port), timeout=10)
    except OSError:
        client.close()
        return
    host.settimeout(None)
    for s in (client, host):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threads = pump(client, host, delay) + pump(host, client, delay)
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
    args = parser.parse_args()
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
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, args.to, args.delay / 1000.0),
                         daemon=True).start()


if __name__ == "__main__":
    main()
