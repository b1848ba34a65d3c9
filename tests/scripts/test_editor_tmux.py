#!/usr/bin/python3
"""The whole program: the sysop, in local mode in a real terminal (tmux),
creates the first network of an empty installation with the record editor;
then a caller, on the door's standard streams as a BBS host hands them over,
sees that network in the main menu.

Usage: test_editor_tmux.py <echoreq binary> <source dir>
"""

import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import needs

RECORD_SIZE = 225
TIMEOUT = 20.0


def fail(message, screen=None):
    print("FAIL: " + message)
    if screen is not None:
        print("--- screen ---")
        print(screen)
    sys.exit(1)


class Tmux:
    """One tmux server of our own (its own socket), one 80x25 window."""

    def __init__(self, command):
        self.socket = "echoreq-editor-%d" % os.getpid()
        self.run("new-session", "-d", "-s", "door", "-x", "80", "-y", "25", command)

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, check=False)

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "door").stdout

    def alive(self):
        return self.run("has-session", "-t", "door").returncode == 0

    def type(self, text):
        self.run("send-keys", "-t", "door", "-l", text)

    def enter(self):
        self.run("send-keys", "-t", "door", "Enter")

    def wait_for(self, text, what):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            screen = self.screen()
            if text in screen:
                return screen
            if not self.alive():
                fail("the door ended while waiting for %s" % what)
            time.sleep(0.05)
        fail("no %s (%r) on the sysop's screen" % (what, text), self.screen())

    def wait_for_all(self, texts, what):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            screen = self.screen()
            if all(text in screen for text in texts):
                return screen
            if not self.alive():
                fail("the door ended while waiting for %s" % what)
            time.sleep(0.05)
        screen = self.screen()
        fail("the %s lacks %r" % (what, [t for t in texts if t not in screen]), screen)

    def wait_for_end(self):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if not self.alive():
                return
            time.sleep(0.05)
        fail("the door did not end after Exit to BBS", self.screen())

    def close(self):
        self.run("kill-server")


def field_text(record, offset, width):
    return record[offset:offset + width].decode("cp437")


def field_int(record, offset):
    return struct.unpack_from("<h", record, offset)[0]


def sysop_creates_the_first_network(binary, home, netmail):
    door = Tmux("exec %s --home=%s --emulation=ascii" % (shlex.quote(binary), shlex.quote(home)))
    try:
        # No data file: the menu offers exit and the sysop functions as item 2.
        door.wait_for("2) Sysop Functions", "main menu with the sysop item")
        door.type("2")
        door.wait_for("Record number 1 of 0", "editor form of the empty file")

        edits = [
            ("A", "New ZONE NUMBER for them", "2"),
            ("B", "New NET NUMBER for them", "250"),
            ("C", "New NODE NUMBER for them", "1"),
            ("E", "New ZONE NUMBER for you", "2"),
            ("F", "New NET NUMBER for you", "250"),
            ("G", "New NODE NUMBER for you", "17"),
            ("I", "New Areafix password", "secret"),
            ("J", "New Areafix listing", home + "lists/fidonet.na"),
            ("K", "New Network name", "fidonet"),
            ("M", "New Sysop security level", "100"),
            ("N", "New User security level", "5"),
            ("O", "Number of available request", "3"),
            ("P", "New Netmail path", netmail),
        ]
        for key, prompt, answer in edits:
            door.type(key)
            door.wait_for(prompt, "prompt of %s" % key)
            door.type(answer)
            door.enter()
            door.wait_for("Record number 1 of 1", "form after %s" % key)
        door.type("L")
        door.wait_for("2) CRASH/DIRECT messages", "netmail flag choices")
        door.type("1")
        # The form is redrawn line by line: wait until every line checked is on it.
        screen = door.wait_for_all(("L) Netmail Flags...: HOLD", "K) Network name....: FIDONET",
                                    "I) Areafix Password: ******", "O) Maximum Request.: 3",
                                    "M) Sysop security..: 100"), "form after L")
        if "secret" in screen.lower():
            fail("the password shows on the form", screen)

        door.type("Q")
        screen = door.wait_for("2) FIDONET", "main menu with the new network")
        if "3) Sysop Functions" not in screen:
            fail("the sysop item did not move to 3", screen)
        door.type("1")
        door.wait_for_end()
    finally:
        door.close()


def check_record(home, netmail):
    names = [n for n in os.listdir(home) if n.upper() == "ECHOREQ.DAT"]
    if len(names) != 1:
        fail("expected one data file in %s, found %r" % (home, os.listdir(home)))
    with open(os.path.join(home, names[0]), "rb") as f:
        data = f.read()
    if len(data) != RECORD_SIZE:
        fail("the data file holds %d bytes, not one record" % len(data))
    expected_ints = {0: 2, 2: 250, 4: 1, 6: 0, 8: 2, 10: 250, 12: 17, 14: 0,
                     91: 896, 93: 100, 175: 5}
    for offset, value in expected_ints.items():
        if field_int(data, offset) != value:
            fail("integer at %d is %d, not %d" % (offset, field_int(data, offset), value))
    expected_texts = [(16, 35, "SECRET"), (51, 40, (home + "lists/fidonet.na").upper()),
                      (95, 40, "FIDONET"), (135, 40, netmail.upper())]
    for offset, width, text in expected_texts:
        if field_text(data, offset, width) != text.ljust(width):
            fail("text at %d is %r" % (offset, field_text(data, offset, width)))
    if data[177] != 3:
        fail("allowance byte is %d" % data[177])
    if [n for n in os.listdir(home) if n.lower().endswith(".tmp")]:
        fail("a temporary file was left: %r" % os.listdir(home))


def caller_sees_the_network(binary, home, node):
    dropfile = os.path.join(node, "DORINFO1.DEF")
    lines = ["HARBOUR BBS", "SYSOP", "", "COM1", "2400 BAUD,N,8,1", "0", "JANE", "CALLER",
             "NOWHERE", "0", "10", "60"]
    with open(dropfile, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    caller = subprocess.Popen([binary, "--home=" + home, "--line=stdio", dropfile],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=node)
    os.set_blocking(caller.stdout.fileno(), False)
    seen = b""
    try:
        deadline = time.monotonic() + TIMEOUT
        while b"Your selection: " not in seen:
            if time.monotonic() > deadline or caller.poll() is not None:
                fail("the caller got no main menu", seen.decode("cp437", "replace"))
            chunk = caller.stdout.read()
            if chunk:
                seen += chunk
            else:
                time.sleep(0.05)
        text = seen.decode("cp437")
        if "  2) FIDONET\r\n" not in text:
            fail("the caller's menu lacks the network", text)
        if "Sysop Functions" in text:
            fail("a caller below the sysop level was offered the sysop item", text)
        caller.stdin.write(b"1")
        caller.stdin.flush()
        try:
            caller.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            fail("the caller's door did not end after Exit to BBS")
        if caller.returncode != 0:
            fail("the door ended with code %d" % caller.returncode)
    finally:
        if caller.poll() is None:
            caller.kill()
            caller.wait()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    needs.require(programs=[("tmux", "tmux")])
    # Short paths: the listing and netmail fields hold 40 characters.
    root = tempfile.mkdtemp(prefix="er", dir="/tmp")
    try:
        home = os.path.join(root, "door") + "/"
        node = os.path.join(root, "node1")
        netmail = os.path.join(root, "netmail")
        for d in (home, node, netmail, os.path.join(home, "lists")):
            os.makedirs(d, exist_ok=True)
        with open(os.path.join(home, "lists", "fidonet.na"), "w") as f:
            f.write("FIDO_SYSOP           Sysops of FidoNet\r\n")
        sysop_creates_the_first_network(binary, home, netmail)
        # The answer without a final "/" is stored with one.
        check_record(home, netmail + "/")
        caller_sees_the_network(binary, home, node)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
