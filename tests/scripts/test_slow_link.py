#!/usr/bin/python3
"""Callers on long links and in other code pages, through the README's socat
recipe (as test_telnet_client.py runs it).

The door asks an ANSI caller's terminal about its character set at the start
of the call. Behind a round trip of half a second the answers come late: they
must never reach the dialogue as keys (their digits would choose menu items,
"1" leaves the door), and a slow UTF-8 caller on telnet, where the door
learns the round trip from its negotiation, still gets UTF-8. A terminal in
ISO 8859-1 or code page 437 must not be taken for UTF-8.

- The real `telnet` client in a tmux pane, 250 ms each way from the door
  (tests/scripts/delay_proxy.py): in a UTF-8 pane, and behind `luit` in
  ISO 8859-1 and in code page 437.
- Scripted callers, for the exact timing: a terminal that answers 0.6 s
  after the question, split across reads, on the standard streams (a pty, as
  a host hands the door) and on telnet; a slow telnet client; answers with
  numbers as large as an int holds.

Usage: test_slow_link.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import pty
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import needs  # noqa: E402
import test_telnet_client as recipe  # noqa: E402
from delay_proxy import DelayProxy  # noqa: E402

DELAY = 0.25  # each way: a round trip of half a second


class SlowPane:
    """The real telnet client in a UTF-8 tmux pane, through the delaying
    proxy, behind `luit -encoding LUIT` when `luit` is set."""

    utf8 = True
    luit = None

    def setUp(self):
        recipe.Listener.setUp(self)
        proxy = DelayProxy(("127.0.0.1", self.port), up=DELAY, down=DELAY)
        self.addCleanup(proxy.close)
        self.tmux = ["tmux", "-u", "-L", "echoreq-slow-%d" % os.getpid(), "-f", "/dev/null"]
        command = "telnet 127.0.0.1 %d" % proxy.port
        if self.luit:
            command = "luit -encoding %s %s" % (self.luit, command)
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="")
        subprocess.run(self.tmux + ["new-session", "-d", "-x", "80", "-y", "25", command],
                       check=True, env=env)


class SlowUtf8TelnetClient(SlowPane, recipe.Utf8TelnetClient):
    """Both tests of a UTF-8 telnet client, 500 ms away: UTF-8 boxes, and a
    whole call with single keys (the answers never leave the door)."""


class Latin1Terminal(SlowPane, recipe.TelnetClient):
    luit = "ISO8859-1"

    def test_gets_code_page_437_never_utf8(self):
        # The help file's frame, code page 437 C9h CDh CDh, as ISO 8859-1
        # shows those bytes; UTF-8 would show as "â" and C1 controls.
        shown = self.expect("\u00c9\u00cd\u00cd")
        self.assertNotIn("\u00e2", shown)
        self.expect("press a key to continue")
        self.key(" ")
        self.expect("Exit to BBS")


class Cp437Terminal(SlowPane, recipe.TelnetClient):
    luit = "CP437"

    def test_gets_code_page_437(self):
        # luit shows the door's own bytes as the box characters they are.
        shown = self.expect("\u2554\u2550\u2550")
        self.assertNotIn("\u251c\u2310", shown)  # the question's character, erased
        self.expect("press a key to continue")
        self.key(" ")
        shown = self.expect("Exit to BBS")
        self.assertIn("\u2552\u2550", shown)


QUESTION = b"\x1b[6n"
# Both requests of the door agreed, and its request agreed to.
TELNET_AGREED = b"\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03"
# A UTF-8 terminal's answers, split across two reads.
UTF8_ANSWER = [b"\x1b[4;1R\x1b[4", b";2R"]
PIECE_GAP = 0.05


class ScriptedTerminal:
    """A caller at the far end of `fd` (a socket, or a pty's master)."""

    def __init__(self, test, fd):
        self.test = test
        self.fd = fd
        self.received = b""

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        self.test.assertTrue(data, "the door hung up; it sent %r" % self.received[-300:])
        self.received += data

    def read_until(self, wanted, timeout=15):
        deadline = time.monotonic() + timeout
        while wanted not in self.received:
            self.test.assertLess(time.monotonic(), deadline, "the door never sent %r" % wanted)
            self.read(deadline - time.monotonic())

    def read_for(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.read(deadline - time.monotonic())

    def send(self, data):
        os.write(self.fd, data)

    def call(self, answer, answer_after, negotiation_after=None):
        """Waits for the question (both halves), sends the telnet agreement
        `negotiation_after` seconds later (when set) and `answer`'s pieces
        from `answer_after` seconds on; then takes the call to the main menu
        and into the first network. Returns what the door sent."""
        deadline = time.monotonic() + 15
        while self.received.count(QUESTION) < 2:
            self.test.assertLess(time.monotonic(), deadline, "the door never asked")
            self.read(deadline - time.monotonic())
        asked = time.monotonic()
        events = []
        if negotiation_after is not None:
            events.append((asked + negotiation_after, TELNET_AGREED))
        for n, piece in enumerate(answer):
            events.append((asked + answer_after + n * PIECE_GAP, piece))
        for due, data in sorted(events, key=lambda e: e[0]):
            self.read_for(due - time.monotonic())
            self.send(data)
        # A second for the answers to do harm if they were keys: the pause
        # after the help file would end, and "1" would leave the door.
        self.read_for(1.0)
        self.read_until(b"press a key to continue")
        self.test.assertFalse(b"Exit to BBS" in self.received,
                              "the answers were read as keys; the door sent %r"
                              % self.received[-400:])
        self.send(b" ")
        self.read_until(b"Exit to BBS")
        self.read_for(0.3)
        self.send(b"2")
        self.read_until(b"REQUEST an echo from FidoNet")
        return self.received


def assert_charset(test, received, utf8):
    # The help file's frame: code page 437 C9h CDh CDh, or as UTF-8.
    test.assertEqual("\u2554\u2550\u2550".encode() in received, utf8)
    test.assertEqual(b"\xc9\xcd\xcd" in received, not utf8)


class ScriptedTelnetCallers(recipe.Listener):
    """Scripted terminals on the README's socat recipe (raw telnet)."""

    def connect(self):
        client = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.addCleanup(client.close)
        return ScriptedTerminal(self, client.fileno())

    def test_answers_after_the_wait_are_no_keys(self):
        # A fast link (the negotiation answered at once), a terminal that
        # answers a second after the question.
        received = self.connect().call(UTF8_ANSWER, 1.0, negotiation_after=0)
        assert_charset(self, received, utf8=False)

    def test_a_slow_telnet_client_still_gets_utf8(self):
        # 500 ms to the negotiation's answer, 600 ms to the terminal's.
        received = self.connect().call(UTF8_ANSWER, 0.6, negotiation_after=0.5)
        assert_charset(self, received, utf8=True)

    def test_columns_as_large_as_an_int_holds(self):
        received = self.connect().call([b"\x1b[1;2147483647R\x1b[1;2147483647R"], 0,
                                       negotiation_after=0)
        assert_charset(self, received, utf8=False)


class ScriptedTerminalOnTheStandardStreams(unittest.TestCase):
    """The door on a pty, as a host hands it the call: it cannot tell the
    round trip and decides within about half a second."""

    def test_answers_after_the_wait_are_no_keys(self):
        work = tempfile.mkdtemp(prefix="echoreq-slow-")
        self.addCleanup(shutil.rmtree, work, True)
        shutil.copytree(os.path.join(recipe.SOURCE, "examples"), os.path.join(work, "examples"))
        door = [recipe.DOOR, "--home=examples/demo", "examples/demo/node1/DOOR32.SYS"]
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(work)
                os.execv(door[0], door)
            finally:
                os._exit(127)

        def end():
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(fd)
        self.addCleanup(end)
        received = ScriptedTerminal(self, fd).call(UTF8_ANSWER, 0.6)
        assert_charset(self, received, utf8=False)


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: test_slow_link.py ECHOREQ_BINARY SOURCE_DIR")
    recipe.DOOR = os.path.abspath(sys.argv[1])
    recipe.SOURCE = os.path.abspath(sys.argv[2])
    needs.require(programs=[("telnet", "telnet"), ("tmux", "tmux"), ("socat", "socat"),
                            ("luit", "luit")])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
