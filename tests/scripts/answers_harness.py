"""What the round trips of a request and its answer share: the BBS's
crashmail beside the door's home, an uplink with its AreaFix (crashmail, or
hpt built from the husky sources beside the checkout), the mailers' part
(packets moved from one outbound to the other's inbound), and the caller's
calls through the real door.
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import needs  # noqa: E402

needs.require(programs=[("crashmail", "crashmail")])
import doorharness as h  # noqa: E402

BBS = (21, 3, 150, 0)
UPLINK = (21, 1, 100, 0)
PASSWORD = "Sesame"
NEWS = "News of your echo requests"


def address(parts, point=False):
    zone, net, node, p = parts
    return "%d:%d/%d" % (zone, net, node) + (".%d" % p if point or p else "")


def husky_sources(source):
    """The husky sources beside the checkout `source` (../shared/ftn/husky,
    as in CI), or the directory ECHOREQ_HUSKY names; None where there are
    none."""
    directory = os.environ.get("ECHOREQ_HUSKY") or os.path.join(
        os.path.abspath(source), "..", "shared", "ftn", "husky")
    return directory if os.path.isfile(os.path.join(directory, "build-hpt.sh")) else None


def take_packets(outbound):
    """The packets a tosser left for its peer in `outbound` (and below it),
    taken out of it."""
    packets = []
    for directory, _, names in os.walk(outbound):
        for name in sorted(names):
            if name[-4:].lower() in (".out", ".cut", ".hut", ".dut"):
                path = os.path.join(directory, name)
                with open(path, "rb") as f:
                    packets.append(f.read())
                os.remove(path)
    return packets


class Crashmail:
    """One crashmail system in `root`: its configuration, its directories,
    and the packets it leaves for its peer in its outbound."""

    def __init__(self, root, sysop, aka, peer, netmail, extra=""):
        self.root = root
        for name in ("inb", "outb", "tmp", "pkt", "bad"):
            os.makedirs(os.path.join(root, name), exist_ok=True)
        self.prefs = os.path.join(root, "crashmail.prefs")
        r = root + "/"
        with open(self.prefs, "w") as f:
            f.write('SYSOP "%s"\nLOGFILE "%scrashmail.log"\nLOGLEVEL 6\n' % (sysop, r)
                    + 'DUPEFILE "%sdupes" 200\nDUPEMODE IGNORE\nDEFAULTZONE %d\n' % (r, aka[0])
                    + 'INBOUND "%sinb"\nOUTBOUND "%soutb"\nTEMPDIR "%stmp"\n' % (r, r, r)
                    + 'CREATEPKTDIR "%stmp"\nPACKETDIR "%spkt"\nSTATSFILE "%sstats"\n' % (r, r, r)
                    + "MSG_HIGHWATER\nALLOWKILLSENT\n"
                    + 'AKA %s\nDOMAIN "HarbourNet"\n' % address(aka, True)
                    + 'NODE %s "" ""\n' % address(peer, True) + extra
                    + 'ROUTE "%s" "%s" %s\n' % (address(peer, True), address(peer, True),
                                                address(aka, True))
                    + 'NETMAIL "NETMAIL" %s MSG "%s"\n' % (address(aka, True), netmail.rstrip("/"))
                    + 'AREA "BAD" %s MSG "%sbad"\n' % (address(aka, True), r))

    def run(self, command):
        result = subprocess.run(["crashmail", command, "SETTINGS", self.prefs],
                                capture_output=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError("crashmail %s failed: %s" % (command, result.stdout.decode()))

    def take_packets(self):
        """The packets crashmail left for its peer, taken out of its outbound."""
        return take_packets(os.path.join(self.root, "outb"))

    def log(self):
        try:
            with open(os.path.join(self.root, "crashmail.log"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""


def deliver(packets, inbound):
    """What the mailers do: the packets land in the other system's inbound."""
    for n, packet in enumerate(packets):
        with open(os.path.join(inbound, "%08x.pkt" % (0xabc0 + n)), "wb") as f:
            f.write(packet)


class CrashmailUplink(Crashmail):
    """The uplink with its AreaFix, which knows the BBS by the password
    "Sesame" and carries HARBOUR.CHAT."""

    def __init__(self, root, bbs):
        os.makedirs(os.path.join(root, "net"), exist_ok=True)
        os.makedirs(os.path.join(root, "chat"), exist_ok=True)
        super().__init__(root, "Uplink Sysop", UPLINK, bbs, os.path.join(root, "net"),
                         extra='AREAFIXINFO "%s" "A" "" ""\n' % PASSWORD)
        with open(self.prefs, "a") as f:
            f.write('AREAFIXNAME "AreaFix"\n'
                    'AREA "HARBOUR.CHAT" %s MSG "%s/chat"\nGROUP A\n' % (address(UPLINK, True),
                                                                       root))

    def answer(self, packets):
        deliver(packets, os.path.join(self.root, "inb"))
        self.run("TOSS")
        self.run("SCAN")
        return self.take_packets()


class HptUplink:
    """The uplink as hpt with its AreaFix, configured as the husky notes
    describe: the BBS is its downlink with the AreaFix password "Sesame";
    it carries HARBOUR.CHAT."""

    def __init__(self, root, hpt, bbs):
        self.root = root
        self.hpt = hpt
        for name in ("in", "protin", "localin", "tmpin", "out", "tmpout", "log", "dupe",
                     "msg/netmail", "msg/bad", "msg/dupe", "msg/chat", "etc"):
            os.makedirs(os.path.join(root, name), exist_ok=True)
        with open(os.path.join(root, "etc", "areafix.hlp"), "w") as f:
            f.write("Help.\n")
        up = root
        self.config = os.path.join(root, "etc", "config")
        with open(self.config, "w") as f:
            f.write("\n".join([
                "Name Uplink Test", "Sysop Uplink Sysop", "Address %s" % address(UPLINK),
                "Inbound %s/in" % up, "ProtInbound %s/protin" % up,
                "LocalInbound %s/localin" % up, "TempInbound %s/tmpin" % up,
                "Outbound %s/out" % up, "TempOutbound %s/tmpout" % up,
                "LogFileDir %s/log" % up, "DupeHistoryDir %s/dupe" % up,
                "MsgBaseDir %s/msg" % up, "LogLevels 0-9A-Z", "Robot default",
                "KillRequests no", "Robot AreaFix", "FromName AreaFix",
                "RobotOrigin Uplink AreaFix", "HelpFile %s/etc/areafix.hlp" % up,
                "Link Downlink", "Aka %s" % address(bbs), "OurAka %s" % address(UPLINK),
                "AllowEmptyPktPwd on", "AreafixPwd %s" % PASSWORD, "ForwardRequests off",
                "AreafixAutoCreate off",
                "Route direct %s %s" % (address(bbs), address(bbs)),
                "NetmailArea NETMAIL %s/msg/netmail -b msg" % up,
                "BadArea BAD %s/msg/bad -b msg" % up, "DupeArea DUPE %s/msg/dupe -b msg" % up,
                "EchoArea HARBOUR.CHAT %s/msg/chat -b msg" % up, ""]))

    def run(self, *words):
        result = subprocess.run([self.hpt, *words], capture_output=True, timeout=60,
                                env=dict(os.environ, FIDOCONFIG=self.config))
        if result.returncode != 0:
            raise AssertionError("hpt %s failed: %s" % (" ".join(words),
                                                       result.stdout.decode(errors="replace")))

    def answer(self, packets):
        deliver(packets, os.path.join(self.root, "protin"))
        self.run("toss", "afix")
        self.run("pack")
        return take_packets(os.path.join(self.root, "out"))

    def log(self):
        logs = []
        for name in sorted(os.listdir(os.path.join(self.root, "log"))):
            with open(os.path.join(self.root, "log", name), errors="replace") as f:
                logs.append(f.read())
        return "\n".join(logs)


class Systems(unittest.TestCase):
    """The door's home and the BBS's crashmail at `bbs_address`, with the
    uplink at 21:1/100; the caller's calls; the round trip between them."""

    bbs_address = BBS

    def setUp(self):
        self.doors = []
        self.home = None

    def tearDown(self):
        for door in self.doors:
            door.close()
        if self.home:
            self.home.cleanup()

    def make_uplink(self, root):
        return CrashmailUplink(root, self.bbs_address)

    def systems(self, password=PASSWORD):
        self.home = h.Home(networks=[{"name": "HarbourNet", "allowance": 5, "uplink": UPLINK,
                                      "own": self.bbs_address, "password": password}],
                           list_names=["HARBOUR.CHAT", "HARBOUR.NOPE"])
        netmail = self.home.networks[0]["netmail"]
        self.bbs = Crashmail(os.path.join(self.home.root, "bbs"), "Sysop", self.bbs_address,
                             UPLINK, netmail)
        self.uplink = self.make_uplink(os.path.join(self.home.root, "up"))

    def call(self, number=1):
        node, drop = self.home.node(number)
        door = h.Door(["--home=" + self.home.home, drop], cwd=node)
        self.doors.append(door)
        return door

    def request(self, echo):
        caller = self.call()
        h.request_from_the_menu(caller, echo)
        caller.send("1")
        self.assertEqual(caller.finish(), 0)

    def round_trip(self):
        """The request out through both tossers and the answer back."""
        self.bbs.run("SCAN")
        out = self.bbs.take_packets()
        self.assertEqual(len(out), 1, "the BBS packed no request: " + self.bbs.log())
        back = self.uplink.answer(out)
        self.assertTrue(back, "the uplink answered nothing: " + self.uplink.log())
        deliver(back, os.path.join(self.bbs.root, "inb"))
        self.bbs.run("TOSS")

    def next_call_shows(self, echo, outcome):
        """The caller's next call: the news screen with one line, a key, the
        main menu. Returns the news screen's rows."""
        caller = self.call()
        caller.wait_for(NEWS)
        caller.wait_for("press a key to continue")
        rows = caller.screen.display
        line = [row for row in rows if row.startswith(echo)]
        self.assertEqual(len(line), 1, "\n".join(rows))
        self.assertIn(" HarbourNet ", line[0])
        self.assertIn(" " + outcome + " ", line[0] + " ")
        caller.send(" ")
        caller.wait_for("Exit to BBS")
        caller.send("1")
        self.assertEqual(caller.finish(), 0)
        return rows

    def requests_table(self):
        result = subprocess.run([h.test_dialogue.BINARY, "--requests", "--home=" + self.home.home],
                                capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode("utf-8")

    def check_no_more_news(self):
        caller = self.call()
        caller.wait_for("Exit to BBS")
        self.assertNotIn(NEWS.encode(), caller.transcript)
        caller.send("1")
        self.assertEqual(caller.finish(), 0)

    def log(self):
        """The request log's lines, as lists of fields."""
        with open(self.home.home + "ECHOREQ.LOG", encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t") for line in f]

    def answer(self):
        """The text of the answer the log names."""
        outcome = [fields for fields in self.log() if fields[1] == "outcome"]
        self.assertEqual(len(outcome), 1, self.log())
        with open(outcome[0][7], "rb") as f:
            return f.read()[190:].split(b"\0")[0]


def main():
    h.use_binary(sys.argv[1])
    unittest.main(module="__main__", argv=sys.argv[:1] + sys.argv[3:], verbosity=2)

