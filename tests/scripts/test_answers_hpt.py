#!/usr/bin/python3
"""The round trips of test_answers_crashmail.py with hpt and its AreaFix as
the uplink (`hpt toss afix`, then `hpt pack`; the BBS's crashmail tosses the
answer), built from the husky sources beside the checkout (../shared/ftn/husky,
or the directory ECHOREQ_HUSKY names); skipped, with a message, where there
are none.

    test_answers_hpt.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import needs  # noqa: E402
from answers_harness import HptUplink, husky_sources, main  # noqa: E402
# As a module, so that only the hpt round trips are this script's tests.
import test_answers_crashmail as crashmail_trips  # noqa: E402


class HptRoundTrip(crashmail_trips.RoundTrip):
    """The same with hpt and its AreaFix as the uplink."""

    def make_uplink(self, root):
        return HptUplink(root, self.hpt, self.bbs_address)

    def check_answer(self):
        # hpt's names the request by its MSGID.
        sent = [fields for fields in self.log() if fields[1] == "sent"]
        self.assertIn(b"\x01REPLY: " + sent[0][8].encode() + b"\r", self.answer())


def built_hpt():
    """hpt, built (once, into ~/.cache/husky-hpt) from the husky sources
    beside the checkout; the test skips, saying why, without them."""
    sources = husky_sources(sys.argv[2])
    if sources is None:
        print("skipped: hpt is not installed (no husky sources in ../shared/ftn/husky beside "
              "the checkout, nor in ECHOREQ_HUSKY)")
        sys.exit(needs.SKIP)
    built = subprocess.run(["/bin/sh", os.path.join(sources, "build-hpt.sh")],
                           capture_output=True, text=True, timeout=600)
    if built.returncode != 0:
        print("skipped: hpt is not installed (its build from %s failed: %s)"
              % (sources, built.stderr.strip()[-300:]))
        sys.exit(needs.SKIP)
    return os.path.join(built.stdout.strip().splitlines()[-1], "bin", "hpt")


if __name__ == "__main__":
    HptRoundTrip.hpt = built_hpt()
    main()
