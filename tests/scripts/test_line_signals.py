#!/usr/bin/python3
"""The host's signals while the caller's line is stuck: a caller starts a
non-stop listing of a long echo list and stops reading, so the door's output
fills the pseudo-terminal and the door waits to send more. SIGTERM (the host
ends the door) and SIGHUP (the host says the caller is gone) must each end
the door promptly through its normal exit (exit code 0, the terminal's
settings put back), not after the ten seconds a stuck caller is given.

    test_line_signals.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import signal
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_dialogue  # noqa: E402
from test_dialogue import Caller, DoorHome  # noqa: E402

LIST_LINES = 200000
POLL = 7  # the system call number of poll() on x86-64


def stuck_sending(pid):
    """True while the process sits in a poll() with a timeout of more than a
    second: the wait for room on the line (a key wait polls for one tick).
    None when the kernel does not tell."""
    if os.uname().machine != "x86_64":
        return None
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return None
    if len(fields) < 4 or not fields[0].isdigit():
        return None
    return int(fields[0]) == POLL and int(fields[3], 16) > 1000


class SignalWhileStalled(unittest.TestCase):
    def setUp(self):
        self.home = DoorHome(list_lines=LIST_LINES)
        self.caller = Caller(self.home)

    def tearDown(self):
        self.caller.close()
        self.home.cleanup()

    def stall_in_a_listing(self):
        c = self.caller
        c.wait_for("Exit to BBS")
        c.send("2")
        c.wait_for("Exit to main menu")
        c.send("3")
        c.wait_for("KEYWORD/partial word: ")
        c.pump(0.2)
        c.send("\r")
        c.wait_for("Echo100")
        # The caller reads no more; the door fills the terminal and waits.
        deadline = time.monotonic() + 5.0
        while time.monotonic() < deadline:
            stuck = stuck_sending(c.pid)
            if stuck is None:
                time.sleep(1.0)
                break
            if stuck:
                break
            time.sleep(0.05)
        else:
            self.fail("the door never waited to send")
        time.sleep(0.2)

    def signal_and_time_the_exit(self, signo):
        c = self.caller
        sent = time.monotonic()
        os.kill(c.pid, signo)
        while True:
            pid, status = os.waitpid(c.pid, os.WNOHANG)
            if pid == c.pid:
                break
            self.assertLess(time.monotonic() - sent, 15.0, "the door did not end")
            time.sleep(0.005)
        took = time.monotonic() - sent
        c.status = status
        return took, status

    def check_normal_exit(self, status):
        c = self.caller
        self.assertTrue(os.WIFEXITED(status), "the door was killed by its signal")
        self.assertEqual(os.WEXITSTATUS(status), 0)
        # It was stuck in the listing: its end never reached the caller.
        while c.pump(0.2):
            pass
        self.assertNotIn(b"Echo%02d" % LIST_LINES, c.received)
        # The terminal is as the door found it: line editing, echo and signals on.
        local_flags = termios.tcgetattr(c.fd)[3]
        wanted = termios.ICANON | termios.ECHO | termios.ISIG
        self.assertEqual(local_flags & wanted, wanted)

    def test_sigterm_ends_a_stalled_door_at_once(self):
        self.stall_in_a_listing()
        took, status = self.signal_and_time_the_exit(signal.SIGTERM)
        print("SIGTERM to exit while the caller's line was stuck: %.3f s" % took)
        self.check_normal_exit(status)
        self.assertLess(took, 2.0)

    def test_sighup_ends_a_stalled_door_after_its_carrier_notice(self):
        self.stall_in_a_listing()
        took, status = self.signal_and_time_the_exit(signal.SIGHUP)
        # Almost all of it is the "No Carrier" notice's pause of 18 ticks.
        print("SIGHUP to exit while the caller's line was stuck: %.3f s" % took)
        self.check_normal_exit(status)
        self.assertLess(took, 2.0)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: test_line_signals.py ECHOREQ_BINARY [SOURCE_DIR]")
    test_dialogue.BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
