#!/usr/bin/python3
"""The door under the real WWIV BBS, set up as the README tells a WWIV sysop.

WWIV is built from ../shared/hosts beside the checkout (or the directory
ECHOREQ_HOSTS names) by tests/setup-debian.sh, once per machine, into the
user's cache; where there are no such sources (a user's machine) the test is
skipped. It makes a BBS of its own: the sysop registers as WWIV's first user,
sets up the README's two chains in WWIV's chain editor, and then calls again
for each chain: a caller on a loopback TCP connection, handed to `bbs -H` as
wwivd hands each connection, with a telnet client's manners, reading the
screen through pyte.

    test_wwiv.py ECHOREQ_BINARY SOURCE_DIR
"""
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import needs

SOURCE = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
HOSTS = os.environ.get("ECHOREQ_HOSTS") or (
    os.path.join(os.path.dirname(SOURCE), "shared", "hosts") if SOURCE else "")
if not os.path.isfile(os.path.join(HOSTS, "build-wwiv.sh")):
    print(f"skipped: no WWIV sources beside the checkout ({HOSTS or '../shared/hosts'} "
          "is missing), so the door is not run under WWIV")
    sys.exit(needs.SKIP)
needs.require(modules=[("pyte", "python3-pyte")])
import pyte  # noqa: E402

import doorharness  # noqa: E402

# Where tests/setup-debian.sh builds WWIV.
WWIV = os.path.join(os.environ.get("XDG_CACHE_HOME")
                    or os.path.join(os.environ.get("HOME", "/tmp"), ".cache"), "wwiv-host", "build")
BBS = os.path.join(WWIV, "bbs", "bbs")
WWIVCONFIG = os.path.join(WWIV, "wwivconfig", "wwivconfig")
BINARY = None

# wwivconfig --initialize sets this system password; the chain editor asks for it.
SYSTEM_PASSWORD = "SYSOP"
SYSOP = "Ada Lovelace"
# The README's directory for the door, which the reader replaces by his own.
README_DOOR_DIR = "/bbs/doors/echoreq"

ANSI_CODE = re.compile(r"\x1b\[[0-9;?]*[ -/]*[@-~]")
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA = 1, 3


def readme_chain(marker):
    """The chain editor's fields as the README's block with `marker` shows
    them: [(letter, label, value)]."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    match = re.search(r"\n\n((?:    .*\n)+)\n<!-- test: %s -->" % re.escape(marker), readme)
    if not match:
        raise AssertionError(f"the README has no block marked {marker}")
    fields = []
    for line in match.group(1).rstrip("\n").split("\n"):
        field = re.fullmatch(r"    ([A-Z])\) (\S.*?) +: (.*)", line)
        if not field:
            raise AssertionError(f"{line!r} is no line of WWIV's chain editor")
        fields.append(field.groups())
    return fields


class CallerScreen(pyte.Screen):
    """A BBS terminal: ESC[2J also homes the cursor, and the terminal answers
    a cursor position request, as WWIV and the door ask."""

    def __init__(self, caller):
        super().__init__(80, 25)
        self.caller = caller

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()

    def write_process_input(self, data):
        self.caller.send(data.encode("ascii"))


class Caller:
    """A telnet caller on a loopback TCP connection whose other end is a new
    `bbs` process, as wwivd starts one for each connection: it answers the
    host's telnet options as a telnet client in character mode does (the
    host echoes and suppresses go-ahead), sends Enter as CR NUL and reads
    code page 437."""

    def __init__(self, bbs, user=None):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.client = socket.create_connection(listener.getsockname())
        server, _ = listener.accept()
        listener.close()
        argv = [BBS, "--bbsdir=" + bbs.root, "--bindir=" + os.path.dirname(BBS), "-N1", "-XT",
                "-H%d" % server.fileno()]
        if user:
            argv.append("-U%d" % user)
        self.log = open(os.path.join(bbs.root, "bbs-output.log"), "ab")
        self.process = subprocess.Popen(argv, cwd=bbs.root, pass_fds=[server.fileno()],
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        server.close()
        self.screen = CallerScreen(self)
        self.stream = pyte.Stream(self.screen)
        self.pending = b""  # a telnet command cut off at the end of a read
        self.raw_transcript = ""  # all text received, never reset
        self.raw_since = ""  # text received since the caller last typed
        self.answered = set()
        self.closed = False

    def send(self, data):
        self.raw_since = ""
        self.client.sendall(data)

    def type(self, text):
        """Keys as a telnet client sends them: Enter is CR NUL."""
        self.send(text.encode("cp437").replace(b"\r", b"\r\0"))

    def answer(self, command, option):
        if (command, option) in self.answered:
            return
        self.answered.add((command, option))
        if command == WILL:
            reply = DO if option in (ECHO, SGA) else DONT
        elif command == DO:
            reply = WILL if option == SGA else WONT
        else:
            return
        self.client.sendall(bytes([IAC, reply, option]))

    def feed(self, data):
        data = self.pending + data
        self.pending = b""
        text = bytearray()
        i = 0
        while i < len(data):
            byte = data[i]
            if byte != IAC:
                text.append(byte)
                i += 1
                continue
            if i + 1 >= len(data):
                self.pending = data[i:]
                break
            command = data[i + 1]
            if command == IAC:
                text.append(IAC)
                i += 2
            elif command in (WILL, WONT, DO, DONT):
                if i + 2 >= len(data):
                    self.pending = data[i:]
                    break
                self.answer(command, data[i + 2])
                i += 3
            elif command == SB:
                end = data.find(bytes([IAC, SE]), i)
                if end < 0:
                    self.pending = data[i:]
                    break
                i = end + 2
            else:
                i += 2
        decoded = bytes(text).decode("cp437")
        self.raw_since += decoded
        self.raw_transcript += decoded
        self.stream.feed(decoded)

    @property
    def since(self):
        """The text sent since the caller last typed, without its ANSI codes."""
        return ANSI_CODE.sub("", self.raw_since)

    @property
    def transcript(self):
        return ANSI_CODE.sub("", self.raw_transcript)

    def pump(self, seconds):
        ready, _, _ = select.select([self.client], [], [], seconds)
        if ready:
            try:
                data = self.client.recv(65536)
            except OSError:
                data = b""
            if not data:
                self.closed = True
                return False
            self.feed(data)
        return True

    def text(self):
        return "\n".join(self.screen.display)

    def wait_for(self, text, timeout=30.0):
        """Waits until `text` has been sent since the caller last typed."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.since:
                return
            if self.closed:
                break
            self.pump(0.1)
        raise AssertionError(f"the caller never saw {text!r}; the screen shows:\n{self.text()}")

    def wait_for_any(self, texts, timeout=30.0):
        """The one of `texts` sent last since the caller last typed."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = max(texts, key=self.since.rfind)
            if found in self.since:
                return found
            if self.closed:
                break
            self.pump(0.1)
        raise AssertionError(f"the caller saw none of {texts}; the screen shows:\n{self.text()}")

    def hang_up(self, timeout=30.0):
        """Closes the connection; WWIV ends."""
        self.client.close()
        try:
            self.process.wait(timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.log.close()


# WWIV's main menu prompt: the sub-board's number and name.
MAIN_PROMPT = "[1] [General]:"


class Bbs:
    """A WWIV BBS of its own: the installation's files copied as WWIV's
    install guide says and initialised by wwivconfig."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="wwiv", dir="/tmp")

    def install(self):
        install = os.path.join(WWIV, "..", "src", "install")
        for name in ("data", "gfiles", "menus", "scripts"):
            shutil.copytree(os.path.join(install, name), os.path.join(self.root, name))
        inifiles = os.path.join(install, "inifiles")
        for name in os.listdir(inifiles):
            if name.endswith(".ini"):
                shutil.copy(os.path.join(inifiles, name), self.root)
        subprocess.run([WWIVCONFIG, "--initialize", "--bbsdir=" + self.root], cwd=self.root,
                       check=True, capture_output=True, timeout=120)
        # The new user's questions beyond the name are switched off (in
        # wwivconfig's new user configuration) to keep the registration short.
        config = self.read_json("config.json")
        for field in config["config"]["newuser_config"]:
            config["config"]["newuser_config"][field] = "unused"
        self.write_json("config.json", config)

    def read_json(self, name):
        with open(os.path.join(self.root, name)) as f:
            return json.load(f)

    def write_json(self, name, value):
        with open(os.path.join(self.root, name), "w") as f:
            json.dump(value, f, indent=4)

    def set_minutes_per_call(self, security, minutes):
        """wwivconfig's security level table: the time a call may take."""
        levels = self.read_json("data/sl.json")
        for level in levels["sl"]:
            if level["key"] == security:
                level["value"]["time_per_logon"] = minutes
        self.write_json("data/sl.json", levels)

    def drop_file(self):
        return os.path.join(self.root, "e", "1", "temp", "door32.sys")

    def register(self, name):
        """The first caller types NEW at the log-on prompt and becomes user 1,
        WWIV's sysop."""
        caller = Caller(self)
        try:
            caller.wait_for("NN:")
            caller.type("NEW\r")
            answer(caller, {
                "More? [Y/n/c]": "\r",
                "Create a new user account on": "Y",
                "How wide is your screen": "\r",
                "How tall is your screen": "\r",
                "Name (alias or real)": name + "\r",
                "Item to change or [Q] to Quit": "Q",
                "Do you want a different password": "N",
            }, "PW:")
            caller.wait_for("PW:")
            password = re.search(r"Your Password:\s+(\S+)", caller.transcript).group(1)
            caller.type(password + "\r")
            # The new user's feedback to the sysop, which WWIV asks for.
            caller.wait_for("Enter /S at the start of a blank line")
            caller.type("Hello\r/S\r")
            caller.wait_for("Copy this mail to others?")
            caller.type("N")
            caller.wait_for("Attach a file to this message?")
            caller.type("N")
            log_on(caller)
        finally:
            caller.hang_up()

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def answer(caller, answers, goal):
    """Answers WWIV's prompts, each as it comes, until `goal` comes."""
    for _ in range(30):
        prompt = caller.wait_for_any([*answers, goal])
        if prompt == goal:
            return
        caller.type(answers[prompt])
    raise AssertionError(f"WWIV never showed {goal!r}; the screen shows:\n{caller.text()}")


def log_on(caller):
    """From WWIV's log-on screens to its main menu."""
    answer(caller, {
        "More? [Y/n/c]": "\r",
        "Read your mail now?": "N",
        "Scan All Message Areas For New Messages?": "N",
    }, MAIN_PROMPT)


# The chain editor's text fields and the question each asks.
TEXT_FIELDS = {"Description": "New Description?", "Filename": "Enter Command Line."}


def edit_chain(caller, fields, door_dir):
    """Inserts a chain at the end of WWIV's list and sets its fields in the
    chain editor as the README's block shows them: a text is typed after
    Ctrl-X clears the old one, a choice is stepped through until it shows."""
    caller.wait_for("Chains: (D)elete, (I)nsert, (M)odify, (Q)uit")
    caller.type("I")
    caller.wait_for("Insert before which chain ('$' for end)")
    caller.type("$\r")
    caller.wait_for("Which (A-JL,[=Prev,]=Next)")
    for letter, label, value in fields:
        value = value.replace(README_DOOR_DIR, door_dir)
        shown = re.compile(r"^%s\) %s +: %s *$" % (letter, re.escape(label), re.escape(value)),
                           re.M)
        if label in TEXT_FIELDS:
            caller.type(letter)
            caller.wait_for(TEXT_FIELDS[label])
            caller.type("\x18" + value + "\r")
            caller.wait_for("Which (A-JL,[=Prev,]=Next)")
        else:
            for _ in range(8):
                if shown.search(caller.text()):
                    break
                caller.type(letter)
                caller.wait_for("Which (A-JL,[=Prev,]=Next)")
        if not shown.search(caller.text()):
            raise AssertionError(f"the chain editor does not show {letter}) {label}: {value};"
                                 f" it shows:\n{caller.text()}")
    caller.type("Q")


class UnderWwiv(unittest.TestCase):
    """One BBS for the whole test: registering the sysop and setting up the
    chains are what a sysop does once."""

    @classmethod
    def setUpClass(cls):
        for program in (BBS, WWIVCONFIG):
            if not os.access(program, os.X_OK):
                raise AssertionError(f"WWIV is not built ({program} is missing): "
                                     "tests/setup-debian.sh builds it from " + HOSTS)
        # Cleaned up even when the set-up fails half-way.
        cls.bbs = Bbs()
        cls.addClassCleanup(cls.bbs.cleanup)
        cls.bbs.install()
        cls.home = doorharness.Home([{"name": "Fidonet", "allowance": 5}])
        cls.addClassCleanup(cls.home.cleanup)
        # A byte 255 in the list (code page 437's no-break space), which a
        # telnet connection carries doubled.
        with open(cls.home.networks[0]["listing"], "ab") as f:
            f.write(b"ECHO31".ljust(20) + b"The\xffECHO31 echo\r\n")
        door_dir = cls.home.home.rstrip("/")
        os.symlink(BINARY, os.path.join(door_dir, "echoreq"))
        cls.bbs.register(SYSOP)
        cls.chains = {}
        sysop = Caller(cls.bbs, user=1)
        try:
            log_on(sysop)
            sysop.type("//CE\r")
            sysop.wait_for("SY:")
            sysop.type(SYSTEM_PASSWORD + "\r")
            for number, marker in enumerate(("wwiv-door32", "wwiv-stdio"), start=1):
                edit_chain(sysop, readme_chain(marker), door_dir)
                cls.chains[marker] = number
            sysop.wait_for("Chains: (D)elete, (I)nsert, (M)odify, (Q)uit")
            sysop.type("Q")
            sysop.wait_for(MAIN_PROMPT)
        finally:
            sysop.hang_up()
        saved = cls.bbs.read_json("data/chains.json")["chains"]
        assert [chain["description"] for chain in saved] == ["ECHOREQ", "ECHOREQ"], saved
        # Three minutes a call, so that WWIV leaves the door about two:
        # under the door's two-minute warning, and enough for the call.
        cls.bbs.set_minutes_per_call(255, 3)

    def call_the_door(self, marker, echo):
        netmail = self.home.networks[0]["netmail"]
        before = set(os.listdir(netmail))
        caller = Caller(self.bbs, user=1)
        try:
            log_on(caller)
            caller.type(".")
            caller.wait_for("Which Chain")
            caller.type(str(self.chains[marker]))
            caller.wait_for("Exit to BBS", timeout=60)
            with open(self.bbs.drop_file(), encoding="cp437") as f:
                drop = f.read().splitlines()
            self.assertTrue(drop[3].startswith("WWIV"), drop)
            self.assertIn(f"Hello {SYSOP}, welcome to", caller.transcript)
            # WWIV gives the door its time left in seconds; under two
            # minutes the door warns the caller at once.
            self.assertLess(int(drop[8]) // 60, 3, drop)
            self.assertIn("Warning: Less than 2 minutes remaining this call.", caller.transcript)

            caller.type("2")
            caller.wait_for("View list of Fidonet echos")
            caller.type("2")
            caller.wait_for("ENTER to continue:")
            self.assertIn("ECHO01", caller.text())
            self.assertIn("The ECHO05 echo", caller.text())
            caller.type(echo + "\r")
            caller.wait_for("Your request has been processed.")
            caller.wait_for("ENTER to continue:")
            # The list's next page, with its byte 255 whole.
            self.assertIn("The\xa0ECHO31 echo", caller.text())
            caller.type("quit\r")
            caller.wait_for("Exit to main menu")
            caller.type("1")
            caller.wait_for("Exit to BBS")
            caller.type("1")
            caller.wait_for("Thank you for using the Quorix Areafix door by")
            # Back in WWIV's list of chains.
            caller.wait_for("Which Chain", timeout=20)
            caller.type("Q")
            caller.wait_for(MAIN_PROMPT)
        finally:
            caller.hang_up()
        written = sorted(set(os.listdir(netmail)) - before)
        self.assertEqual(len(written), 1, written)
        with open(os.path.join(netmail, written[0]), "rb") as f:
            message = f.read()
        self.assertEqual(len(message), 590)
        self.assertEqual(doorharness.to_name(message), "AREAFIX")
        self.assertEqual(message[0:36].split(b"\0")[0].decode(), SYSOP)
        self.assertEqual(doorharness.requested_echo(message), echo.upper())

    def test_the_native_door32_chain(self):
        self.call_the_door("wwiv-door32", "echo05")

    def test_the_stdio_chain(self):
        self.call_the_door("wwiv-stdio", "echo07")


def main():
    global BINARY
    BINARY = os.path.abspath(sys.argv[1])
    doorharness.use_binary(BINARY)
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
