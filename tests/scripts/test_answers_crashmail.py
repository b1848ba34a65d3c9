#!/usr/bin/python3
"""A request's whole way and its answer's way back, with real tossers and
crashmail's AreaFix as the uplink: the caller's request from the real door,
the BBS's crashmail SCAN packing it, the uplink's TOSS (its AreaFix links the
area and answers) and SCAN, the BBS's crashmail TOSS putting the answer into
the netmail directory, and the caller's next call showing what became of the
request, as `echoreq --requests` does for the sysop.

    test_answers_crashmail.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorharness as h  # noqa: E402
from answers_harness import NEWS, Systems, main  # noqa: E402


class RoundTrip(Systems):
    """The BBS at 21:3/150, the uplink crashmail at 21:1/100."""

    def test_a_carried_area_is_linked(self):
        self.systems()
        self.request("HARBOUR.CHAT")
        self.round_trip()
        rows = self.next_call_shows("HARBOUR.CHAT", "linked")
        table = self.requests_table()
        self.assertIn("HARBOUR.CHAT", table)
        self.assertRegex(table, r"HARBOUR\.CHAT +linked\n")
        self.assertIn("0 open", table)
        self.check_no_more_news()
        self.check_answer()
        if os.environ.get("ECHOREQ_SHOW"):
            print("\n".join(rows) + "\n" + table)

    def check_answer(self):
        # crashmail's AreaFix names no request: the answer is known by its
        # addresses, its addressee and its date.
        self.assertNotIn(b"\x01REPLY", self.answer())

    def test_an_area_the_uplink_does_not_carry_is_unknown(self):
        self.systems()
        self.request("HARBOUR.NOPE")
        self.round_trip()
        self.next_call_shows("HARBOUR.NOPE", "unknown at the uplink")
        self.assertRegex(self.requests_table(), r"HARBOUR\.NOPE +unknown at the uplink\n")

    def test_a_wrong_password_is_shown_and_reported_to_the_sysop(self):
        self.systems(password="Mistake")
        self.request("HARBOUR.CHAT")
        self.round_trip()
        stderr_path = os.path.join(self.home.root, "door-stderr.log")
        node, drop = self.home.node(1)
        caller = h.Door(["--home=" + self.home.home, drop], cwd=node, stderr_path=stderr_path)
        self.doors.append(caller)
        caller.wait_for(NEWS)
        caller.wait_for("press a key to continue")
        self.assertIn("wrong password", caller.text())
        caller.send(" ")
        caller.wait_for("Exit to BBS")
        caller.send("1")
        self.assertEqual(caller.finish(), 0)
        with open(stderr_path, errors="replace") as f:
            report = f.read()
        self.assertIn("wrong password", report)
        self.assertIn("AreaFix password", report)
        self.assertNotIn("Mistake", report)
        self.assertRegex(self.requests_table(), r"HARBOUR\.CHAT +wrong password\n")


class APointSystemsRoundTrip(Systems):
    """The BBS as the point 21:3/150.2: the uplink answers the point, and the
    BBS's crashmail tosses the answer into the point's netmail directory."""

    bbs_address = (21, 3, 150, 2)

    def test_a_carried_area_is_linked(self):
        self.systems()
        self.request("HARBOUR.CHAT")
        self.round_trip()
        self.next_call_shows("HARBOUR.CHAT", "linked")


if __name__ == "__main__":
    main()
