#!/usr/bin/python3
"""The door run the way a Linux BBS host runs a native door: a DOOR.SYS for
port 1 on the command line, standard input and output a pseudo-terminal, the
home directory named with --home. A scripted caller on the other end of the
terminal reads what the door sends through a terminal emulator (pyte).

    test_dialogue.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time
import unittest

import needs

needs.require(modules=[("pyte", "python3-pyte")])
import pyte  # noqa: E402

BINARY = None
RECORD_SIZE = 225


def put_int(buf, offset, value):
    struct.pack_into("<h", buf, offset, value)


def put_text(buf, offset, width, text):
    buf[offset:offset + width] = text.encode("cp437").ljust(width, b" ")[:width]


def network_record(name, listing, netmail, allowance, user_security=10, sysop_security=100,
                   uplink=(2, 280, 5, 0), own=(2, 280, 6, 0), password="AFIXPASS"):
    """One record of ECHOREQ.DAT, assembled at the file's byte offsets."""
    buf = bytearray(RECORD_SIZE)
    for i, value in enumerate(uplink):
        put_int(buf, 2 * i, value)          # uplink zone, net, node, point
    for i, value in enumerate(own):
        put_int(buf, 8 + 2 * i, value)      # own zone, net, node, point
    put_text(buf, 16, 35, password)
    put_text(buf, 51, 40, listing)
    put_int(buf, 91, 896)
    put_int(buf, 93, sysop_security)
    put_text(buf, 95, 40, name)
    put_text(buf, 135, 40, netmail)
    put_int(buf, 175, user_security)
    buf[177] = allowance
    put_text(buf, 178, 47, "")
    return bytes(buf)


def door_sys(user, security, ansi=True):
    lines = ["COM1:", "38400", "8", "1", "N", "Y", "Y", "Y", "Springfield", user,
             "555-0100", "555-0101", "", "1", str(security), "10", "01/01/99",
             "3600", "60", "GR" if ansi else "NG"]
    return "\r\n".join(lines) + "\r\n"


class DoorHome:
    """A door directory with one network, its echo list and netmail folder."""

    def __init__(self, allowance=3, list_lines=30):
        # Record paths hold at most 40 characters: keep the directory short.
        self.root = tempfile.mkdtemp(prefix="erq", dir="/tmp")
        self.home = self.root + "/"
        os.mkdir(self.home + "nm")
        with open(self.home + "fido.na", "wb") as f:
            for n in range(1, list_lines + 1):
                f.write(("ECHO%02d" % n).ljust(20).encode() + b"Echo number %d\r\n" % n)
        with open(self.home + "ECHOREQ.DAT", "wb") as f:
            f.write(network_record("Fidonet", self.home + "fido.na", self.home + "nm/",
                                   allowance))
        self.drop = self.home + "DOOR.SYS"
        with open(self.drop, "w", newline="") as f:
            f.write(door_sys("JOHN CALLER", 20))

    def read(self, name):
        with open(self.home + name, "rb") as f:
            return f.read()

    def allowance(self):
        return self.read("ECHOREQ.DAT")[177]

    def netmail(self):
        return sorted(os.listdir(self.home + "nm"))

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Caller:
    """The door on a pseudo-terminal, and a caller reading it through pyte."""

    def __init__(self, home, extra_args=()):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.received = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execv(BINARY, [BINARY, "--home=" + home.home, *extra_args, home.drop])
            finally:
                os._exit(127)
        self.status = None

    def pump(self, timeout):
        """Reads what the door sent within `timeout` seconds; False at its end."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        if not data:
            return False
        self.received += data
        self.stream.feed(data)
        return True

    def text(self):
        return "\n".join(self.screen.display)

    def wait_for(self, text, timeout=10.0):
        """Waits until the door has sent `text` since the caller last typed."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text.encode("cp437") in self.received:
                return
            if not self.pump(0.05):
                break
        raise AssertionError("door never showed %r; screen:\n%s" % (text, self.text()))

    def send(self, data):
        self.received = b""
        os.write(self.fd, data if isinstance(data, bytes) else data.encode("cp437"))

    def wait_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
                return os.waitstatus_to_exitcode(status)
            if self.fd is not None:
                if not self.pump(0.02):
                    self.hang_up()
            else:
                time.sleep(0.01)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise AssertionError("door did not end within %.1f s" % timeout)

    def hang_up(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        self.hang_up()


class WholeProgram(unittest.TestCase):
    def setUp(self):
        self.home = DoorHome()
        self.caller = None

    def tearDown(self):
        if self.caller:
            self.caller.close()
        self.home.cleanup()

    def start(self):
        self.caller = Caller(self.home)
        return self.caller

    def test_request_from_a_listing_prompt(self):
        c = self.start()
        c.wait_for("Exit to BBS")
        c.send("2")
        c.wait_for("View list of Fidonet echos")
        c.send("2")
        c.wait_for("ENTER to continue:")
        c.send("echo05\r")
        c.wait_for("Your request has been processed.")
        c.wait_for("ECHO21")  # the list goes on after the request
        c.wait_for("ENTER to continue:")
        c.send("quit\r")
        c.wait_for("Exit to main menu")
        c.send("1")
        c.wait_for("Exit to BBS")
        c.send("1")
        c.wait_for("Thank you for using the Quorix Areafix door by")
        self.assertEqual(c.wait_exit(), 0)

        mail = self.home.netmail()
        self.assertEqual(len(mail), 1, mail)
        message = self.home.read("nm/" + mail[0])
        self.assertEqual(len(message), 590)
        self.assertEqual(message[36:44], b"AREAFIX\0")
        body = message[190:].split(b"\0")[0]
        self.assertTrue(body.startswith(b"+ECHO05\r") or b"\r+ECHO05\r" in body, body)
        self.assertEqual(self.home.allowance(), 2)
        # The closing screen scrolled the door's text off the caller's screen.
        self.assertEqual(c.text().strip(), "")

    def test_hang_up_in_a_menu_ends_the_door_at_once(self):
        before = self.home.read("ECHOREQ.DAT")
        c = self.start()
        c.wait_for("Exit to BBS")
        c.send("2")
        c.wait_for("Exit to main menu")
        started = time.monotonic()
        c.hang_up()
        self.assertEqual(c.wait_exit(timeout=5.0), 0)
        # The "No Carrier" notice stays 18 ticks (about a second) for the
        # sysop; anything much longer means the door waited for something.
        self.assertLess(time.monotonic() - started, 1.5)
        self.assertEqual(self.home.netmail(), [])
        self.assertEqual(self.home.read("ECHOREQ.DAT"), before)
        leftovers = set(os.listdir(self.home.home)) - {"ECHOREQ.DAT", "fido.na", "nm", "DOOR.SYS"}
        self.assertEqual(leftovers, set())

    def test_caller_escape_letters_are_no_sysop_keys(self):
        c = self.start()
        c.wait_for("Exit to BBS")
        # What a console would read as ALT-H (hang up), ALT-J (shell), ALT-X
        # (exit), ALT-R and ALT-minus: from the line they are plain bytes.
        for keys in (b"\x1bh", b"\x1bj", b"\x1bx", b"\x1br", b"\x1b-", b"\x1bH", b"\x1bX"):
            c.send(keys)
            time.sleep(0.15)
        c.pump(0.2)
        self.assertEqual(os.waitpid(c.pid, os.WNOHANG), (0, 0))  # still running
        c.send("2")
        c.wait_for("Exit to main menu")
        c.send("1")
        c.wait_for("Exit to BBS")
        c.send("1")
        c.wait_for("Thank you for using")
        self.assertEqual(c.wait_exit(), 0)
        self.assertEqual(self.home.netmail(), [])


    def test_a_utf8_callers_keys_under_cp437_as_enigma_hands_them_on(self):
        # ENiGMA translates the door's code page 437 for its UTF-8 callers but
        # writes their keys to the door's terminal as they came: "\u00e9" as
        # C3 A9, in one piece.
        with open(self.home.home + "fido.na", "ab") as f:
            f.write(b"CAFE_SOCIETY".ljust(20) + b"Le caf\x82 noir\r\n")
        c = self.caller = Caller(self.home, ["--charset=cp437"])
        c.wait_for("Exit to BBS")
        c.send("2")
        c.wait_for("KEYWORD SEARCH of Fidonet list")
        c.send("3")
        c.wait_for("KEYWORD/partial word: ")
        c.send("caf\u00e9".encode("utf-8"))
        # Echoed in capitals, the letter as its code page 437 byte 82h.
        c.wait_for("CAF\u00e9")
        c.send(b"\r")
        c.wait_for("ENTER to continue:")
        self.assertIn("Cafe_society        Le Caf\u00e9 Noir".encode("cp437"), c.received)
        c.send("quit\r")
        c.wait_for("Exit to main menu")
        c.send("1")
        c.wait_for("Exit to BBS")
        c.send("1")
        c.wait_for("Thank you for using")
        self.assertEqual(c.wait_exit(), 0)

    def test_terminal_is_raw_during_the_call_and_restored_after(self):
        c = self.start()
        c.wait_for("Exit to BBS")
        # The pty's two ends share one set of terminal settings.
        during = termios.tcgetattr(c.fd)[3]
        for flag in (termios.ICANON, termios.ECHO, termios.ISIG):
            self.assertFalse(during & flag, "local mode flag %#x still on" % flag)
        # The caller's Ctrl-C is a key, not a signal that ends the door.
        c.send(b"\x03")
        c.pump(0.3)
        self.assertEqual(os.waitpid(c.pid, os.WNOHANG), (0, 0))
        c.send("1")
        c.wait_for("Thank you for using")
        # Wait for the end without closing the caller's end, then read the
        # settings the door left behind.
        deadline = time.monotonic() + 5.0
        while c.status is None and time.monotonic() < deadline:
            pid, status = os.waitpid(c.pid, os.WNOHANG)
            if pid == c.pid:
                c.status = status
            c.pump(0.01)
        self.assertIsNotNone(c.status, "door did not end")
        self.assertEqual(os.waitstatus_to_exitcode(c.status), 0)
        after = termios.tcgetattr(c.fd)[3]
        for flag in (termios.ICANON, termios.ECHO, termios.ISIG):
            self.assertTrue(after & flag, "local mode flag %#x not restored" % flag)

def main():
    global BINARY
    if len(sys.argv) < 2:
        sys.exit("usage: test_dialogue.py ECHOREQ_BINARY [SOURCE_DIR]")
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
