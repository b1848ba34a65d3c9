#!/usr/bin/python3
"""How the door behaves as a process on a pseudo-terminal: the CPU it uses
while it waits at the main menu, and the time from a caller's key to its
echo in field input. Prints both figures; fails only on a door that spins
while waiting or echoes far too slowly (the bounds are ten times the goals
of 0.5 % of a core and 5 ms, so a loaded machine does not fail the test).

    test_dialogue_perf.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import statistics
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_dialogue  # noqa: E402
from test_dialogue import Caller, DoorHome  # noqa: E402

IDLE_SECONDS = float(os.environ.get("ECHOREQ_IDLE_SECONDS", "30"))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime + stime
    return ticks / os.sysconf("SC_CLK_TCK")


class Performance(unittest.TestCase):
    def setUp(self):
        self.home = DoorHome()
        self.caller = Caller(self.home)

    def tearDown(self):
        self.caller.close()
        self.home.cleanup()

    def leave(self):
        c = self.caller
        c.send("1")
        c.wait_for("Thank you for using")
        self.assertEqual(c.wait_exit(), 0)

    def test_idle_cpu_at_the_main_menu(self):
        c = self.caller
        c.wait_for("Exit to BBS")
        c.pump(0.5)
        start_cpu, start = cpu_seconds(c.pid), time.monotonic()
        while time.monotonic() - start < IDLE_SECONDS:
            c.pump(0.5)
        used = cpu_seconds(c.pid) - start_cpu
        share = 100.0 * used / (time.monotonic() - start)
        print("idle CPU at the main menu over %.0f s: %.3f %% of one core (%.2f s)"
              % (IDLE_SECONDS, share, used))
        self.assertLess(share, 5.0)
        self.leave()

    def test_key_to_echo_latency_in_field_input(self):
        c = self.caller
        c.wait_for("Exit to BBS")
        c.send("2")
        c.wait_for("Exit to main menu")
        c.send("4")
        c.wait_for("Echo area name to request: ")
        c.wait_for("\x1b[20D")  # the input bar is drawn
        # The terminal echoes nothing itself: what comes back is the door's echo.
        self.assertFalse(termios.tcgetattr(c.fd)[3] & termios.ECHO)
        samples = []
        for round_ in range(5):
            for key in "ABCDEFGHIJ":
                c.send(key)
                sent = time.monotonic()
                while key.encode() not in c.received:
                    self.assertTrue(c.pump(1.0))
                    self.assertLess(time.monotonic() - sent, 5.0)
                samples.append(time.monotonic() - sent)
            c.send("\x1b")  # empties the field for the next round
            c.wait_for("\b \b" * 10)
        median = statistics.median(samples) * 1000
        worst = max(samples) * 1000
        print("key-to-echo latency over %d keys: median %.2f ms, worst %.2f ms"
              % (len(samples), median, worst))
        self.assertLess(median, 50.0)
        c.send("\r")  # an empty answer is not acceptable: back to the network menu
        c.wait_for("Exit to main menu")
        c.send("1")
        c.wait_for("Exit to BBS")
        self.leave()


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: test_dialogue_perf.py ECHOREQ_BINARY [SOURCE_DIR]")
    test_dialogue.BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
