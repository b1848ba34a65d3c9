#!/usr/bin/python3
"""The README's socat recipe with the real `telnet` client, in tmux: the
door opens the raw telnet connection in character mode, so a single key
works at the menus without Enter, and every key shows once (the door's echo,
not the client's).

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


class TelnetClient(unittest.TestCase):
    def setUp(self):
        if shutil.which("telnet") is None or shutil.which("tmux") is None:
            self.skipTest("needs telnet and tmux")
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
        self.tmux = ["tmux", "-L", "echoreq-telnet-%d" % os.getpid(), "-f", "/dev/null"]
        subprocess.run(self.tmux + ["new-session", "-d", "-x", "80", "-y", "25",
                                    "telnet 127.0.0.1 %d" % self.port], check=True)

    def tearDown(self):
        subprocess.run(self.tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        os.killpg(self.listener.pid, signal.SIGTERM)
        self.listener.wait(10)
        shutil.rmtree(self.work, ignore_errors=True)

    def screen(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p"], capture_output=True,
                              text=True).stdout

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


def main():
    global DOOR, SOURCE
    if len(sys.argv) < 3:
        sys.exit("usage: test_telnet_client.py ECHOREQ_BINARY SOURCE_DIR")
    DOOR = os.path.abspath(sys.argv[1])
    SOURCE = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
