#!/usr/bin/python3
"""A hostile telnet caller: once the door has greeted it, it sends one kind
of telnet stream without end and reads nothing. The door (`--telnet`, on a
TCP connection the host hands over with --line=socket:FD) must hold its
memory within a few MiB whatever the stream: its refusals and answers
cannot pile up while the caller does not read them, and commands, which
take no room among the keys, do not keep it reading. The door's peak
resident size (VmHWM) is read from /proc before and after the flood. After
the flood the caller hangs up, and the door ends as for any hang-up.

    test_telnet_flood.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import select
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_dialogue  # noqa: E402
from test_dialogue import DoorHome  # noqa: E402

IAC, SB, WILL, DO, DONT = 255, 250, 251, 253, 254
ECHO = 1

# What a caller floods with; each needs an answer, or none, or changes state.
FLOODS = [
    ("DO of an option the door refuses", bytes([IAC, DO, 99])),
    ("WILL of an option the door refuses", bytes([IAC, WILL, 99])),
    ("DO and DONT ECHO in turn, each answered", bytes([IAC, DO, ECHO, IAC, DONT, ECHO])),
    ("DO of every option", b"".join(bytes([IAC, DO, option]) for option in range(256))),
    ("a subnegotiation that never ends", bytes([IAC, SB, 24]) + b"xterm" * 100),
]
# Sent at most, for at most this long: far more than the door may hold.
FLOOD_BYTES = 64 << 20
FLOOD_SECONDS = 4.0
# The door's peak may grow by this much at most under any flood.
BOUND_KIB = 4096


def peak_kib(pid):
    """The process's peak resident size so far (VmHWM), in KiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM for process %d" % pid)


class Flood(unittest.TestCase):
    def setUp(self):
        self.home = DoorHome()

    def tearDown(self):
        self.home.cleanup()

    def call(self):
        """A door on a fresh TCP connection; returns (door, caller's socket)."""
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            client = socket.create_connection(listener.getsockname(), timeout=10)
            server, _ = listener.accept()
        with server:
            door = subprocess.Popen(
                [test_dialogue.BINARY, "--home=" + self.home.home,
                 "--line=socket:%d" % server.fileno(), "--telnet", self.home.drop],
                pass_fds=[server.fileno()], stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return door, client

    def greeted(self, client):
        """Reads until the main menu: the door is in a key wait."""
        received = b""
        deadline = time.monotonic() + 15
        while b"Exit to BBS" not in received:
            self.assertLess(time.monotonic(), deadline, "no menu; got %r" % received[-200:])
            ready, _, _ = select.select([client], [], [], 0.2)
            if ready:
                data = client.recv(65536)
                self.assertTrue(data, "the door hung up before its menu")
                received += data

    def flood(self, client, pattern, door):
        """Sends `pattern` over and over without reading; returns the bytes
        sent. Stops when the door takes no more, or has gone."""
        chunk = pattern * max(1, 65536 // len(pattern))
        client.setblocking(False)
        sent = 0
        started = time.monotonic()
        while sent < FLOOD_BYTES and time.monotonic() - started < FLOOD_SECONDS:
            _, writable, _ = select.select([], [client], [], 0.2)
            if not writable:
                continue
            try:
                sent += client.send(chunk)
            except BlockingIOError:
                continue
            except OSError:
                break  # the door gave the caller up
            if door.poll() is not None:
                break
        return sent

    def test_memory_stays_bounded_under_each_flood(self):
        for name, pattern in FLOODS:
            with self.subTest(name):
                door, client = self.call()
                try:
                    self.greeted(client)
                    before = peak_kib(door.pid)
                    sent = self.flood(client, pattern, door)
                    after = peak_kib(door.pid) if door.poll() is None else None
                    client.close()
                    self.assertEqual(door.wait(15), 0)
                finally:
                    client.close()
                    if door.poll() is None:
                        door.kill()
                        door.wait()
                self.assertIsNotNone(after, "the door ended during the flood")
                print("%s: %d MiB sent, the door's peak %d KiB before, %d KiB after" %
                      (name, sent >> 20, before, after))
                self.assertGreater(sent, 1 << 20, "the flood never got going")
                self.assertLess(after - before, BOUND_KIB)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: test_telnet_flood.py ECHOREQ_BINARY [SOURCE_DIR]")
    test_dialogue.BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
