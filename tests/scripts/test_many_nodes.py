#!/usr/bin/python3
"""A multi-line BBS under load: 8 doors as separate processes, each on its
own node with its own drop file (DOOR.SYS and DOOR32.SYS) and its own
scripted caller on a pseudo-terminal, all requesting echoes from the same
network at the same moment.

The stored allowance falls by exactly the number of requests sent, and every
request is one complete message under a number of its own.

    test_many_nodes.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorharness as h  # noqa: E402

NODES = 8
PROMPT = "ENTER to continue:"
DONE = "Your request has been processed."
REFUSED = "Sorry but that network is not allowing request"
# 62 list lines: listing prompts after lines 20, 41 and 62.
LIST = ["ECHO%02d" % n for n in range(1, 63)]


class ManyNodes(unittest.TestCase):
    def setUp(self):
        self.doors = []
        self.home = None

    def tearDown(self):
        for door in self.doors:
            door.close()
        if self.home:
            self.home.cleanup()

    def start_all(self, allowance):
        self.home = h.Home(networks=[{"name": "Fidonet", "allowance": allowance}],
                           list_names=LIST)
        for n in range(1, NODES + 1):
            kind = "DOOR.SYS" if n % 2 else "DOOR32.SYS"
            node, drop = self.home.node(n, user="CALLER NUMBER%d" % n, kind=kind)
            self.doors.append(h.Door(["--home=" + self.home.home, drop], cwd=node))
        for door in self.doors:
            door.wait_for("Exit to BBS", timeout=20)
            door.send("2")
        for door in self.doors:
            door.wait_for("View list of", timeout=20)
            door.send("2")
        for door in self.doors:
            door.wait_for(PROMPT, timeout=20)

    def request_rounds(self, rounds):
        """Each round, every caller still in the list types a name at the
        same moment. Returns {echo name: outcome}."""
        outcomes = {}
        active = list(enumerate(self.doors, 1))
        for r in range(rounds):
            # Node n asks for echoes of its own, all on the list.
            for n, door in active:
                door.send(LIST[(n - 1) * rounds + r] + "\r")
            still = []
            for n, door in active:
                outcome = door.wait_for_any([DONE, REFUSED, "I was not able to locate"],
                                            timeout=30)
                outcomes[LIST[(n - 1) * rounds + r]] = outcome
                if outcome == DONE:
                    still.append((n, door))
            for n, door in still:
                door.wait_for(PROMPT, timeout=30)
            active = still
        self.in_list = [door for _, door in active]
        return outcomes

    def leave_all(self):
        """Every caller back to the BBS the orderly way; each door exits 0."""
        for door in self.in_list:
            door.send("quit\r")
        for door in self.in_list:
            door.wait_for("Exit to main menu", timeout=30)
            door.send("1")
        for door in self.doors:
            door.wait_for("Exit to BBS", timeout=30)
            door.send("1")
        for door in self.doors:
            self.assertEqual(door.finish(timeout=30), 0)

    def check_messages(self, allowance):
        netmail = self.home.networks[0]["netmail"]
        found = h.check_messages(self, netmail)
        leftovers = [n for n in os.listdir(netmail) if not h.MESSAGE_NAME.match(n)]
        self.assertEqual(leftovers, [], "files beside the messages")
        requests = [m for m in found.values() if h.to_name(m) == "AREAFIX"]
        echoes = [h.requested_echo(m) for m in requests]
        self.assertEqual(len(echoes), len(set(echoes)), "a request was stored twice")
        self.assertEqual(allowance - self.home.allowance(), len(requests),
                         "the allowance fell by %d for %d requests sent"
                         % (allowance - self.home.allowance(), len(requests)))
        h.check_data_file(self, self.home.data())
        return echoes

    def test_eight_doors_request_at_once(self):
        self.start_all(allowance=100)
        outcomes = self.request_rounds(3)
        self.assertEqual(set(outcomes.values()), {DONE}, outcomes)
        self.leave_all()
        echoes = self.check_messages(100)
        self.assertEqual(sorted(echoes), sorted(outcomes))

    def test_eight_doors_use_up_the_allowance(self):
        # 16 requests meet an allowance of 10: exactly 10 go out, the
        # others are refused, however the doors interleave.
        self.start_all(allowance=10)
        outcomes = self.request_rounds(2)
        self.leave_all()
        echoes = self.check_messages(10)
        self.assertEqual(len(echoes), 10)
        self.assertEqual(self.home.allowance(), 0)
        self.assertEqual(sorted(echoes), sorted(e for e, o in outcomes.items() if o == DONE))


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: test_many_nodes.py ECHOREQ_BINARY [SOURCE_DIR]")
    h.use_binary(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
