"""Shared harness for the whole-program script tests.

The door runs as a separate process the way a Linux BBS host starts it: its
home directory given with --home, a drop file on the command line, standard
input and output a pseudo-terminal. The scripted caller (the pty's other
end, read through pyte) comes from test_dialogue.py; this module adds what
the fault and load tests need on top of it: door directories with several
networks, DOOR32.SYS, a working directory of the door's own, the sysop's
local mode, waiting on the emulated screen, and the checks on ECHOREQ.DAT
and the netmail directory.
"""
import os
import pty
import re
import shutil
import signal
import subprocess
import tempfile
import time

import needs

needs.require(modules=[("pyte", "python3-pyte")])
import pyte  # noqa: E402

import test_dialogue
from test_dialogue import door_sys, network_record

RECORD_SIZE = 225
MESSAGE_SIZE = 590
ALLOWANCE_AT = 177
MESSAGE_NAME = re.compile(r"^([0-9]+)\.msg$", re.IGNORECASE)


def use_binary(path):
    """Names the door binary for every Door started afterwards."""
    test_dialogue.BINARY = os.path.abspath(path)


def door32_sys(user, security, comm_type=2, handle=-1, emulation=1, node=1):
    """A DOOR32.SYS; handle -1 makes the door use its standard streams."""
    lines = [str(comm_type), str(handle), "38400", "HARBOUR BBS", "7", user, user,
             str(security), "60", str(emulation), str(node)]
    return "\r\n".join(lines) + "\r\n"


def echo_list(names):
    """List lines: the name in the first 20 columns, then a description."""
    return b"".join(n.ljust(20).encode("cp437") + b"The %s echo\r\n" % n.encode() for n in names)


class Home:
    """A door directory: ECHOREQ.DAT, one echo list per network, netmail
    directories, and a node directory per caller for drop file and cwd.

    networks: list of dicts with the keys of `network_record` (name,
    allowance, user_security, sysop_security, uplink, own, password); listing
    and netmail default to
    files of this home. Record paths hold at most 40 characters, so the tree
    sits directly under /tmp with a short name.
    """

    def __init__(self, networks=None, list_names=None, root=None):
        self.root = root or tempfile.mkdtemp(prefix="erq", dir="/tmp")
        self.home = os.path.join(self.root, "h") + "/"
        os.makedirs(self.home, exist_ok=True)
        self.list_names = list_names or ["ECHO%02d" % n for n in range(1, 31)]
        self.networks = []
        if networks is None:
            networks = [{"name": "Fidonet", "allowance": 5}]
        for i, net in enumerate(networks):
            listing = net.get("listing") or "%sl%d.na" % (self.home, i + 1)
            netmail = net.get("netmail") or "%snm%d/" % (self.home, i + 1)
            if not net.get("listing"):
                with open(listing, "wb") as f:
                    f.write(echo_list(self.list_names))
            if not net.get("netmail"):
                os.makedirs(netmail, exist_ok=True)
            self.networks.append(dict(net, listing=listing, netmail=netmail))
        self.write_records()

    def record_bytes(self, net):
        extra = {key: net[key] for key in ("uplink", "own", "password") if key in net}
        return network_record(net["name"], net["listing"], net["netmail"], net["allowance"],
                              net.get("user_security", 10), net.get("sysop_security", 100),
                              **extra)

    def write_records(self):
        with open(self.data_path(), "wb") as f:
            f.write(b"".join(self.record_bytes(s) for s in self.networks))

    def data_path(self):
        return self.home + "ECHOREQ.DAT"

    def node(self, number, user="JOHN CALLER", security=20, kind="DOOR.SYS"):
        """A node directory with its drop file; returns (directory, drop file)."""
        directory = os.path.join(self.root, "node%d" % number)
        os.makedirs(directory, exist_ok=True)
        drop = os.path.join(directory, kind)
        text = door_sys(user, security) if kind == "DOOR.SYS" else door32_sys(user, security,
                                                                            node=number)
        with open(drop, "w", newline="") as f:
            f.write(text)
        return directory, drop

    def data(self):
        try:
            with open(self.data_path(), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def allowance(self, record=1):
        return self.data()[(record - 1) * RECORD_SIZE + ALLOWANCE_AT]

    def error_log(self):
        try:
            with open(self.home + "ECHOREQ.ERR", "rb") as f:
                return f.read().decode("cp437").split("\r\n")[:-1]
        except FileNotFoundError:
            return []

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def message_files(directory):
    """[(number, bytes)] of the numbered message files in `directory`; a
    number can show twice (12.msg and 12.MSG)."""
    found = []
    for name in sorted(os.listdir(directory)):
        m = MESSAGE_NAME.match(name)
        if m:
            with open(os.path.join(directory, name), "rb") as f:
                found.append((int(m.group(1)), f.read()))
    return found


def messages(directory):
    """{number: bytes} of the numbered message files in `directory`."""
    return dict(message_files(directory))


def to_name(message):
    return message[36:72].split(b"\0")[0].decode("cp437")


def requested_echo(message):
    """The echo name after "+" in a request's text, or None."""
    body = message[190:].split(b"\0")[0]
    for line in body.split(b"\r"):
        if line.startswith(b"+"):
            return line[1:].decode("cp437")
    return None


class Door(test_dialogue.Caller):
    """The door on a pty, started from a node directory; `args` are its
    words after the binary (options and drop file). With `stderr_path` the
    door's standard error goes to that file instead of the pty, as hosts
    that log a door's standard error have it; `argv0` is the program path
    the door is started under."""

    def __init__(self, args, cwd=None, env=None, stderr_path=None, argv0=None):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.received = b""
        self.transcript = b""  # everything the door sent, never reset
        self.status = None
        self.exit_code = None
        binary = test_dialogue.BINARY
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                if cwd:
                    os.chdir(cwd)
                if stderr_path:
                    log = os.open(stderr_path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
                    os.dup2(log, 2)
                    os.close(log)
                os.execve(binary, [argv0 or binary, *args], env if env is not None else os.environ)
            finally:
                os._exit(127)

    def pump(self, timeout):
        before = len(self.received)
        more = super().pump(timeout)
        self.transcript += self.received[before:]
        return more

    def wait_for_screen(self, text, timeout=10.0):
        """Waits until `text` stands on the emulated screen (for the local
        console, which draws cells out of order)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.text():
                return
            if not self.pump(0.05):
                break
        raise AssertionError("screen never showed %r; screen:\n%s" % (text, self.text()))

    def wait_for_any(self, texts, timeout=10.0, screen=False):
        """Waits for the first of `texts` sent since the last key (or, with
        `screen`, standing on the emulated screen); returns it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for text in texts:
                if text.encode("cp437") in self.received or (screen and text in self.text()):
                    return text
            if not self.pump(0.05):
                break
        raise AssertionError("door showed none of %r; screen:\n%s" % (texts, self.text()))

    def alive(self):
        if self.status is not None:
            return False
        pid, status = os.waitpid(self.pid, os.WNOHANG)
        if pid == self.pid:
            self.status = status
            self.exit_code = os.waitstatus_to_exitcode(status)
            return False
        return True

    def finish(self, timeout=10.0):
        """The exit code once the door ended (reading its output meanwhile)."""
        if self.status is None:
            self.exit_code = self.wait_exit(timeout)
        return self.exit_code

    def kill(self):
        """SIGKILL, as a host or the kernel would end a stuck door."""
        if self.alive():
            os.kill(self.pid, signal.SIGKILL)
            _, self.status = os.waitpid(self.pid, 0)
            self.exit_code = os.waitstatus_to_exitcode(self.status)
        self.hang_up()


def request_from_the_menu(caller, echo):
    """From the main menu, a request through the first network's request
    item, back to the main menu."""
    caller.wait_for("Exit to BBS")
    caller.send("2")
    caller.wait_for("REQUEST an echo")
    caller.send("4")
    caller.wait_for("Echo area name to request: ")
    caller.send(echo + "\r")
    caller.wait_for("Your request has been processed.")
    caller.wait_for("Exit to BBS")


def start_sysop(home, number):
    """The sysop at the console (local mode) on node `number`, at the record
    editor's form."""
    node, drop = home.node(number, user="THE SYSOP", security=200)
    door = Door(["--home=" + home.home, "--line=local", drop], cwd=node)
    door.wait_for_screen("Sysop Functions")
    # The sysop item is the menu's last line: one step up from the first.
    door.send(b"\x1b[A")
    door.send(b"\r")
    door.wait_for_screen("Record number 1 of")
    door.wait_for_screen("S) Remove this record")
    return door


def check_data_file(test, data, valid_sets=None):
    """ECHOREQ.DAT is whole: a whole number of records and, when given, one
    of the record sets it may hold (each a list of 225-byte records)."""
    if data is None:
        return
    test.assertEqual(len(data) % RECORD_SIZE, 0,
                     "ECHOREQ.DAT is %d bytes, not whole records" % len(data))
    if valid_sets is not None:
        records = [data[i:i + RECORD_SIZE] for i in range(0, len(data), RECORD_SIZE)]
        test.assertIn(records, valid_sets, "ECHOREQ.DAT holds records of neither state")


def check_messages(test, directory):
    """Every numbered message is one whole message under a number of its
    own; returns {number: bytes}."""
    files = message_files(directory)
    for number, message in files:
        test.assertEqual(len(message), MESSAGE_SIZE,
                         "%d.msg is %d bytes: half-written" % (number, len(message)))
    found = dict(files)
    test.assertEqual(len(found), len(files), "two message files under one number")
    return found


class Tmpfs:
    """A small tmpfs of our own, mounted when we may (root in CI)."""

    def __init__(self, path, size_kb):
        self.path = path
        os.makedirs(path, exist_ok=True)
        self.mounted = False
        if os.geteuid() != 0:
            self.reason = "not running as root: cannot mount a tmpfs"
            return
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk,mode=0755" % size_kb,
                                 "tmpfs", path], capture_output=True, text=True, check=False)
        self.mounted = result.returncode == 0
        self.reason = "mount -t tmpfs failed: " + result.stderr.strip()

    def fill(self):
        """Takes every free block, so the next allocation fails with ENOSPC."""
        with open(os.path.join(self.path, ".filler"), "wb", buffering=0) as f:
            chunk = b"\0" * 4096
            try:
                while True:
                    f.write(chunk)
            except OSError:
                pass
            try:
                while True:
                    f.write(b"\0")
            except OSError:
                pass

    def read_only(self):
        return subprocess.run(["mount", "-o", "remount,ro", self.path],
                              capture_output=True, check=False).returncode == 0

    def unmount(self):
        if self.mounted:
            subprocess.run(["umount", "-l", self.path], capture_output=True, check=False)
            self.mounted = False
