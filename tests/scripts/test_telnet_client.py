#!/usr/bin/python3
"""The README's socat recipe with the real `telnet` client, in tmux: the
door opens the raw telnet connection in character mode, so a single key
works at the menus without Enter, and every key shows once (the door's echo,
not the client's); in a UTF-8 pane the door finds out that the terminal
speaks UTF-8 and sends its box characters so. Callers scripted on the same
recipe stand for BBS terminals (code page 437): one that never answers the
door's question, one that answers as such a terminal does, and a key typed
while the door waits for the answer. A hang-up, by killing `telnet` or by
closing a plain TCP connection, at a menu or while the door pauses after a
request, ends the door within 1.5 s.

The socat command is taken from README.md as it stands (the block marked
<!-- test: socat -->); only its port 2323 is replaced by a free one. It runs
in a scratch copy of examples/ beside a `build` link to the directory of the
door under test, so that its ./build/echoreq is that door.

Usage: test_telnet_client.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import re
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

DOOR = None
SOURCE = None


def socat_command():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    match = re.search(r"```sh\n([^\n]*)\n```\n<!-- test: socat -->", readme)
    if not match:
        raise AssertionError("README.md has no socat block")
    return match.group(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """True once a socket listens on 127.0.0.1:port (read from the kernel's
    table, so that no connection, and no door, is made to find out)."""
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] == wanted and fields[3] == "0A":
                return True
    return False


# The longest a door may run on after its caller's connection has closed.
HANGUP_BOUND = 1.5


def ended(pid):
    """True once `pid` is gone or a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[1].startswith("Z")
    except OSError:
        return True


class Listener(unittest.TestCase):
    """The README's socat listener, on a free port, in a scratch copy of
    examples/."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="echoreq-telnet-")
        shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(self.work, "examples"))
        os.symlink(os.path.dirname(DOOR), os.path.join(self.work, "build"))
        self.port = free_port()
        command = socat_command()
        self.assertIn("TCP-LISTEN:2323,", command)
        command = command.replace("TCP-LISTEN:2323,", "TCP-LISTEN:%d," % self.port)
        self.listener = subprocess.Popen(command, shell=True, cwd=self.work,
                                         start_new_session=True, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not listening(self.port):
            self.assertLess(time.monotonic(), deadline, "socat does not listen")
            time.sleep(0.05)

    def tearDown(self):
        os.killpg(self.listener.pid, signal.SIGTERM)
        self.listener.wait(10)
        shutil.rmtree(self.work, ignore_errors=True)

    def doors(self):
        """The pids of the doors the listener runs."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % pid) as f:
                    fields = f.read().rsplit(") ", 1)[1].split()
                if (int(fields[3]) == self.listener.pid and not fields[0].startswith("Z")
                        and os.readlink("/proc/%s/exe" % pid) == os.path.realpath(DOOR)):
                    found.append(int(pid))
            except (OSError, IndexError, ValueError):
                pass
        return found

    def time_the_hangup(self, hang_up, what):
        """Hangs up with `hang_up` and returns how long the door ran on."""
        doors = self.doors()
        self.assertEqual(len(doors), 1, "doors running: %s" % doors)
        hang_up()
        start = time.monotonic()
        while not ended(doors[0]):
            self.assertLess(time.monotonic() - start, 15, "the door did not end")
            time.sleep(0.005)
        took = time.monotonic() - start
        print("%s: the door ended %.3f s after it" % (what, took))
        self.assertLess(took, HANGUP_BOUND, what)


class TelnetClient(Listener):
    """The real telnet client in a tmux pane; `utf8` makes the pane a UTF-8
    terminal (LANG=C.UTF-8), as xterm or GNOME Terminal are today."""

    utf8 = False

    def setUp(self):
        super().setUp()
        self.tmux = ["tmux", "-L", "echoreq-telnet-%d" % os.getpid(), "-f", "/dev/null"]
        if self.utf8:
            self.tmux.insert(1, "-u")
        env = dict(os.environ, LANG="C.UTF-8" if self.utf8 else "C", LC_ALL="")
        subprocess.run(self.tmux + ["new-session", "-d", "-x", "80", "-y", "25",
                                    "telnet 127.0.0.1 %d" % self.port], check=True, env=env)

    def tearDown(self):
        subprocess.run(self.tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        super().tearDown()

    def screen(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p"], capture_output=True,
                              encoding="utf-8", errors="replace").stdout

    def expect(self, text, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            shown = self.screen()
            if text in shown:
                return shown
            time.sleep(0.05)
        self.fail("the pane never showed %r; it shows:\n%s" % (text, self.screen()))

    def key(self, keys):
        subprocess.run(self.tmux + ["send-keys", "-l", keys], check=True)

    def enter(self):
        subprocess.run(self.tmux + ["send-keys", "Enter"], check=True)

    def test_single_keys_work_without_enter(self):
        self.expect("press a key to continue")
        self.key(" ")
        self.expect("Hello Test Caller")
        self.expect("Exit to BBS")
        # One key, no Enter: the first network opens.
        self.key("2")
        self.expect("REQUEST an echo from FidoNet")
        self.key("4")
        self.expect("Echo area name to request:")
        # Typed text shows once: the door echoes it, the client does not.
        self.key("linux_bbs")
        shown = self.expect("LINUX_BBS")
        self.assertEqual(shown.upper().count("LINUX_BBS"), 1, shown)
        self.enter()
        self.expect("Your request has been processed.")
        self.expect("Exit to BBS")
        self.key("1")
        self.expect("Thank you for using the Quorix Areafix door by")
        # The door hangs up: telnet ends, and its pane with it.
        deadline = time.monotonic() + 15
        while subprocess.run(self.tmux + ["has-session"], stderr=subprocess.DEVNULL).returncode == 0:
            self.assertLess(time.monotonic(), deadline, "telnet is still connected")
            time.sleep(0.05)


    def kill_telnet(self, after_request):
        self.expect("press a key to continue")
        self.key(" ")
        self.expect("Exit to BBS")
        if after_request:
            self.key("2")
            self.expect("REQUEST an echo from FidoNet")
            self.key("4")
            self.expect("Echo area name to request:")
            self.key("linux_bbs")
            self.enter()
            self.expect("Your request has been processed.")
        pane = int(subprocess.run(self.tmux + ["display", "-p", "#{pane_pid}"],
                                  capture_output=True, text=True).stdout)
        self.time_the_hangup(lambda: os.kill(pane, signal.SIGKILL), "telnet killed " +
                             ("in the pause after a request" if after_request else "at a menu"))

    def test_killing_telnet_at_a_menu_ends_the_door_at_once(self):
        self.kill_telnet(after_request=False)

    def test_killing_telnet_while_the_door_pauses_ends_it_at_once(self):
        self.kill_telnet(after_request=True)


class Utf8TelnetClient(TelnetClient):
    utf8 = True

    def test_the_door_finds_utf8_and_sends_its_box_characters_so(self):
        # The help file's frame (code page 437 C9h CDh BBh) as box characters.
        shown = self.expect("\u2554\u2550\u2550")
        self.assertIn("\u2557", shown)
        self.expect("press a key to continue")
        self.key(" ")
        shown = self.expect("Exit to BBS")
        # The cursor went home with the clear: the welcome line is on top.
        self.assertIn("Hello Test Caller, welcome", shown.split("\n")[0])
        # The menu's frame: double lines across, single down (D5h CDh B8h B3h).
        self.assertIn("\u2552\u2550", shown)
        self.assertIn("\u2502", shown)
        self.assertNotIn("\ufffd", shown)
        self.key("1")
        self.expect("Thank you for using the Quorix Areafix door by")


class Cp437Callers(Listener):
    """Callers on BBS terminals, scripted on a plain TCP connection."""

    QUESTION = b"\x1b[6n"

    def connect(self):
        client = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        self.addCleanup(client.close)
        return client

    def read_until(self, client, wanted, received=b"", timeout=15):
        deadline = time.monotonic() + timeout
        while wanted not in received:
            self.assertLess(time.monotonic(), deadline, "the door never sent %r" % wanted)
            client.settimeout(max(0.05, deadline - time.monotonic()))
            data = client.recv(65536)
            self.assertTrue(data, "the door hung up; it sent %r" % received[-300:])
            received += data
        return received

    def call_until_the_menu(self, answer=None, key_while_asked=None):
        client = self.connect()
        received = self.read_until(client, self.QUESTION)
        if key_while_asked:
            client.sendall(key_while_asked)
        if answer:
            received = self.read_until(client, self.QUESTION, received.split(self.QUESTION, 1)[1])
            client.sendall(answer)
        received = self.read_until(client, b"press a key to continue", received)
        client.sendall(b" ")
        received = self.read_until(client, b"Exit to BBS", received)
        return client, received

    def assert_code_page_437(self, received):
        # The help file's and the menu's frames as the door's own bytes.
        self.assertIn(b"\xc9\xcd\xcd", received)
        self.assertIn(b"\xd5\xcd", received)
        self.assertNotIn("\u2550".encode(), received)

    def test_a_terminal_that_never_answers_gets_code_page_437(self):
        _, received = self.call_until_the_menu()
        self.assert_code_page_437(received)

    def test_a_terminal_that_answers_as_code_page_437_gets_it(self):
        # Three columns for the three bytes of the question's character.
        _, received = self.call_until_the_menu(answer=b"\x1b[1;1R\x1b[1;4R")
        self.assert_code_page_437(received)

    def test_closing_the_connection_ends_the_door_at_once(self):
        for where in ("at the main menu", "in the pause after a request"):
            with self.subTest(where):
                client, received = self.call_until_the_menu()
                if where != "at the main menu":
                    client.sendall(b"2")
                    received = self.read_until(client, b"REQUEST an echo from FidoNet", received)
                    client.sendall(b"4")
                    received = self.read_until(client, b"Echo area name to request:", received)
                    client.sendall(b"linux_bbs\r")
                    self.read_until(client, b"Your request has been processed.", received)
                self.time_the_hangup(client.close, "the connection closed " + where)

    def test_a_key_typed_while_the_door_asks_reaches_the_dialogue(self):
        # S stops the help file: its last lines never come.
        _, received = self.call_until_the_menu(key_while_asked=b"S")
        self.assertNotIn(b"area shows up after the next mail exchange", received)
        self.assertIn(b"end of file, press a key to continue", received)


def main():
    global DOOR, SOURCE
    if len(sys.argv) < 3:
        sys.exit("usage: test_telnet_client.py ECHOREQ_BINARY SOURCE_DIR")
    DOOR = os.path.abspath(sys.argv[1])
    SOURCE = os.path.abspath(sys.argv[2])
    needs.require(programs=[("telnet", "telnet"), ("tmux", "tmux"), ("socat", "socat")])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
