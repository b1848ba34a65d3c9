#!/usr/bin/python3
"""The sysop's own call (local mode) ends with its terminal: when the host
or the terminal hangs up (SIGHUP), or the console's pseudo-terminal closes,
at the main menu or in the record editor, the door ends within about a
second through its normal exit (exit code 0, the terminal put back, the
record file whole), as for a caller's hang-up, not at the idle limit two
minutes later.

    test_local_hangup.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import pty
import signal
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorharness  # noqa: E402
from doorharness import Door, Home  # noqa: E402

import pyte  # noqa: E402

# The "No Carrier" notice stays for 18 ticks (about a second) before the
# exit; the rest is the door noticing.
BOUND = 1.5


def ended_within(pid, seconds):
    """(seconds taken, wait status) once the child `pid` has ended; fails
    after `seconds` and a margin for a loaded machine."""
    start = time.monotonic()
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return time.monotonic() - start, status
        if time.monotonic() - start > seconds + 10:
            raise AssertionError("the door did not end")
        time.sleep(0.005)


class LocalHangup(unittest.TestCase):
    def setUp(self):
        self.home = Home()

    def tearDown(self):
        self.home.cleanup()

    def sysop_at_the_main_menu(self):
        node, drop = self.home.node(1, user="THE SYSOP", security=200)
        door = Door(["--home=" + self.home.home, "--line=local", drop], cwd=node)
        self.addCleanup(door.kill)
        door.wait_for_screen("Sysop Functions")
        return door

    def check_exit(self, took, status, what):
        print("%s: the door ended %.3f s after it" % (what, took))
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertLess(took, BOUND, what)

    def test_sighup_at_the_main_menu(self):
        door = self.sysop_at_the_main_menu()
        before = self.home.data()
        os.kill(door.pid, signal.SIGHUP)
        took, status = ended_within(door.pid, BOUND)
        door.status = status
        self.check_exit(took, status, "SIGHUP at the main menu")
        # The terminal that stays is as the door found it.
        local_flags = termios.tcgetattr(door.fd)[3]
        wanted = termios.ICANON | termios.ECHO | termios.ISIG
        self.assertEqual(local_flags & wanted, wanted)
        self.assertEqual(self.home.data(), before)

    def test_terminal_closed_at_the_main_menu_and_in_the_record_editor(self):
        for where in ("the main menu", "the record editor"):
            with self.subTest(where):
                if where == "the main menu":
                    door = self.sysop_at_the_main_menu()
                else:
                    door = doorharness.start_sysop(self.home, 1)
                    self.addCleanup(door.kill)
                before = self.home.data()
                door.hang_up()  # the terminal's other end is closed
                took, status = ended_within(door.pid, BOUND)
                door.status = status
                self.check_exit(took, status, "the terminal closed at " + where)
                doorharness.check_data_file(self, self.home.data(), [
                    [before[i:i + doorharness.RECORD_SIZE]
                     for i in range(0, len(before), doorharness.RECORD_SIZE)]])

    def test_a_named_console_that_closes(self):
        # A console named by --console is no controlling terminal: its
        # closing sends no SIGHUP, only its end of file.
        master, slave = pty.openpty()
        console = os.ttyname(slave)
        node, drop = self.home.node(1, user="THE SYSOP", security=200)
        door = subprocess.Popen(
            [doorharness.test_dialogue.BINARY, "--home=" + self.home.home, "--line=local",
             "--console=" + console, drop],
            cwd=node, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            screen = pyte.Screen(80, 25)
            stream = pyte.ByteStream(screen)
            deadline = time.monotonic() + 15
            while "Sysop Functions" not in "\n".join(screen.display):
                self.assertLess(time.monotonic(), deadline, "no main menu on the console")
                try:
                    stream.feed(os.read(master, 65536))
                except OSError:
                    self.fail("the console closed")
            os.close(slave)
            os.close(master)
            master = None
            took, status = ended_within(door.pid, BOUND)
            door.returncode = os.waitstatus_to_exitcode(status)
            self.check_exit(took, status, "the named console closed at the main menu")
        finally:
            if master is not None:
                os.close(slave)
                os.close(master)
            if door.returncode is None:
                door.kill()
                door.wait()


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: test_local_hangup.py ECHOREQ_BINARY [SOURCE_DIR]")
    doorharness.use_binary(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
