#!/usr/bin/python3
"""A TCP proxy that delays each direction by a set time, as a long link does.

Callers reach a BBS over the Internet, where a round trip of half a second
is ordinary; on loopback every answer is there at once. The proxy listens on
a port of its own and connects each client to the target; every chunk read
from one side is written to the other `delay` seconds after it was read, in
order and in the chunks it came in. A side that closes is closed on the
other after the same delay. Each connection is proxied on its own.

As a module:

    with DelayProxy(("127.0.0.1", door_port), up=0.25, down=0.25) as proxy:
        ... connect to ("127.0.0.1", proxy.port) ...

`up` delays what the client sends, `down` what the target sends back (a
round trip of up + down). As a program (for trying the door by hand):

    tests/scripts/delay_proxy.py --listen 127.0.0.1:2424 --to 127.0.0.1:2323 --delay 0.25

--delay sets both directions; --up and --down set one each. It prints
"listening on HOST:PORT" once it listens (port 0 picks a free one) and runs
until it is stopped.
"""
import argparse
import collections
import socket
import sys
import threading
import time

CHUNK = 65536


class _Direction:
    """One direction of one connection: a reader that stamps each chunk with
    its due time, and a writer that sends it then."""

    def __init__(self, source, target, delay, on_end):
        self.source = source
        self.target = target
        self.delay = delay
        self.on_end = on_end
        self.queue = collections.deque()
        self.ready = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._write, daemon=True).start()

    def _put(self, data):
        with self.ready:
            self.queue.append((time.monotonic() + self.delay, data))
            self.ready.notify()

    def _read(self):
        try:
            while True:
                data = self.source.recv(CHUNK)
                if not data:
                    break
                self._put(data)
        except OSError:
            pass
        self._put(None)  # the end, delayed as the data is

    def _write(self):
        while True:
            with self.ready:
                while not self.queue:
                    self.ready.wait()
                due, data = self.queue.popleft()
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            if data is None:
                try:
                    self.target.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                break
            try:
                self.target.sendall(data)
            except OSError:
                break
        self.on_end()


class _Connection:
    def __init__(self, client, target_address, up, down):
        self.client = client
        self.lock = threading.Lock()
        self.ended = 0
        try:
            self.server = socket.create_connection(target_address, timeout=10)
            self.server.settimeout(None)
        except OSError:
            client.close()
            return
        for s in (client, self.server):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        _Direction(client, self.server, up, self._direction_ended)
        _Direction(self.server, client, down, self._direction_ended)

    def _direction_ended(self):
        with self.lock:
            self.ended += 1
            done = self.ended == 2
        if done:
            self.client.close()
            self.server.close()


class DelayProxy:
    """Listens on `listen` (a free port by default) and proxies each client
    to `target`, delaying what the client sends by `up` seconds and what the
    target sends by `down`."""

    def __init__(self, target, up=0.25, down=None, listen=("127.0.0.1", 0)):
        self.target = target
        self.up = up
        self.down = up if down is None else down
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(listen)
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            _Connection(client, self.target, self.up, self.down)

    def close(self):
        if not self.closed:
            self.closed = True
            try:
                self.listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _address(text):
    host, _, port = text.rpartition(":")
    return host or "127.0.0.1", int(port)


def main():
    parser = argparse.ArgumentParser(description="a TCP proxy that delays each direction")
    parser.add_argument("--listen", type=_address, default=("127.0.0.1", 0),
                        help="HOST:PORT to listen on (default 127.0.0.1:0, a free port)")
    parser.add_argument("--to", type=_address, required=True, help="HOST:PORT to connect to")
    parser.add_argument("--delay", type=float, default=0.25,
                        help="seconds each direction is delayed (default 0.25)")
    parser.add_argument("--up", type=float, help="seconds for what the client sends")
    parser.add_argument("--down", type=float, help="seconds for what the target sends")
    args = parser.parse_args()
    up = args.delay if args.up is None else args.up
    down = args.delay if args.down is None else args.down
    proxy = DelayProxy(args.to, up, down, args.listen)
    print("listening on %s:%d" % (args.listen[0], proxy.port), flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass
    proxy.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
