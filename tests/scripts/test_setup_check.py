#!/usr/bin/python3
"""echoreq --check, the sysop's test of a door directory, as a whole-program
call: a door directory made by examples/make_demo.py is broken one way per
case, and the door's exit code and its lines are compared. Each problem is
one line naming the record (number and network name), the path and what to
do; exit 1 when there is one, 0 with a summary when all is well.

The case that needs a user without root's rights runs --check as nobody
(setpriv), and is skipped where the test is not root.

    test_setup_check.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

BINARY = None
SOURCE = None
RECORD = 225
NOBODY = 65534


def put_int(data, record, offset, value):
    struct.pack_into("<h", data, (record - 1) * RECORD + offset, value)


def put_text(data, record, offset, width, text):
    at = (record - 1) * RECORD + offset
    data[at:at + width] = text.encode("cp437").ljust(width, b" ")


class Door:
    """A door directory from make_demo.py (records with paths relative to
    it), with ways to break it."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "door")
        subprocess.run([sys.executable, os.path.join(SOURCE, "examples", "make_demo.py"),
                        self.home], check=True, capture_output=True)
        # Relative paths, as a door directory too long for absolute ones has.
        data = self.data()
        for record, network in ((1, "fidonet"), (2, "harbour")):
            put_text(data, record, 51, 40, f"lists/{network}.na")
            put_text(data, record, 135, 40, f"netmail/{network}/")
        self.write(data)
        self.env = {}

    def path(self, name):
        return os.path.join(self.home, name)

    def data(self):
        with open(self.path("ECHOREQ.DAT"), "rb") as f:
            return bytearray(f.read())

    def write(self, data):
        with open(self.path("ECHOREQ.DAT"), "r+b") as f:
            f.truncate(0)
            f.write(data)

    def change(self, edit):
        data = self.data()
        edit(data)
        self.write(data)


def check(door, as_nobody=False):
    argv = [BINARY, "--check", "--home=" + door.home]
    if as_nobody:
        argv = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                *argv]
    env = dict(os.environ)
    env.pop("FD", None)
    env.update(door.env)
    result = subprocess.run(argv, cwd="/", env=env, capture_output=True, timeout=30)
    return result.returncode, result.stdout.decode("cp437"), result.stderr.decode()


def chown_tree(path, uid):
    for directory, names, files in os.walk(path):
        os.chown(directory, uid, uid)
        for name in files:
            os.chown(os.path.join(directory, name), uid, uid)


# Each case: a name, how the directory is broken, and the one problem line
# expected (a regular expression; HOME stands for the door directory).
def no_home(d):
    shutil.rmtree(d.home)


def no_data(d):
    os.remove(d.path("ECHOREQ.DAT"))


def half_a_record(d):
    d.change(lambda data: data.extend(b"\0" * 100))


def data_for_all(d):
    os.chmod(d.path("ECHOREQ.DAT"), 0o644)


def no_echo_list(d):
    os.remove(d.path("lists/fidonet.na"))


def empty_echo_list(d):
    open(d.path("lists/fidonet.na"), "wb").close()


def echo_list_a_directory(d):
    os.remove(d.path("lists/harbour.na"))
    os.mkdir(d.path("lists/harbour.na"))


def no_netmail_directory(d):
    shutil.rmtree(d.path("netmail/harbour"))


def netmail_a_file(d):
    shutil.rmtree(d.path("netmail/harbour"))
    open(d.path("netmail/harbour"), "w").close()


def netmail_full(d):
    with open(d.path("netmail/fidonet/32767.msg"), "wb") as f:
        f.write(b"\0" * 590)


def blank_netmail(d):
    d.change(lambda data: put_text(data, 2, 135, 40, ""))


def no_uplink(d):
    d.change(lambda data: [put_int(data, 1, offset, 0) for offset in (0, 2, 4, 6)])


def no_own_zone(d):
    d.change(lambda data: put_int(data, 2, 8, 0))


def no_password(d):
    d.change(lambda data: put_text(data, 1, 16, 35, ""))


def no_allowance(d):
    d.change(lambda data: data.__setitem__(RECORD + 177, 0))


def sysop_level_for_callers(d):
    # Record 2 decides; FidoNet's callers (level 10 and up) would reach it.
    d.change(lambda data: put_int(data, 2, 93, 10))


def twins(d):
    d.change(lambda data: data.extend(data[RECORD:2 * RECORD]))


def nine_networks(d):
    def nine(data):
        second = data[RECORD:2 * RECORD]
        for n in range(3, 10):
            data.extend(second)
            put_text(data, n, 95, 40, f"Net{n}")
    d.change(nine)


def fd_missing(d):
    d.env["FD"] = os.path.join(d.root, "fd")


def fd_semaphore_a_link(d):
    os.mkdir(os.path.join(d.root, "fd"))
    os.symlink(d.path("ECHOREQ.DAT"), os.path.join(d.root, "fd", "FDRESCAN.NOW"))
    d.env["FD"] = os.path.join(d.root, "fd")


REC1 = r"record 1 \(FidoNet\): "
REC2 = r"record 2 \(HarbourNet\): "
CASES = [
    ("home missing", no_home, r"home directory HOME/ does not exist: create it, or name the door "
     r"directory with --home=DIR"),
    ("no data file", no_data, r"ECHOREQ\.DAT: HOME/ECHOREQ\.DAT not found: make the networks in "
     r"the record editor .*"),
    ("half a record", half_a_record, r"ECHOREQ\.DAT: HOME/ECHOREQ\.DAT is 550 bytes, not whole "
     r"records of 225: .*"),
    ("data file for all", data_for_all, r"ECHOREQ\.DAT: HOME/ECHOREQ\.DAT can be read or written "
     r"by other users, .*: chmod 600 HOME/ECHOREQ\.DAT"),
    ("echo list missing", no_echo_list, REC1 + r"echo list HOME/lists/fidonet\.na not found: put "
     r"the list there, or set J\) Areafix listing in the record editor \(a relative path is "
     r"taken from the home directory HOME/\)"),
    ("echo list empty", empty_echo_list, REC1 + r"echo list HOME/lists/fidonet\.na holds no "
     r"line: .*"),
    ("echo list a directory", echo_list_a_directory, REC2 + r"echo list HOME/lists/harbour\.na is "
     r"not a file: .*"),
    ("netmail directory missing", no_netmail_directory, REC2 + r"netmail directory "
     r"HOME/netmail/harbour/ does not exist: create it \(mkdir -p HOME/netmail/harbour/\), or "
     r"set P\) Netmail path in the record editor \(a relative path is taken from the home "
     r"directory HOME/\)"),
    ("netmail a file", netmail_a_file, REC2 + r"netmail directory HOME/netmail/harbour/ is not a "
     r"directory: .*"),
    ("no message number left", netmail_full, REC1 + r"netmail directory HOME/netmail/fidonet/ has "
     r"no message number left .*"),
    ("blank netmail path", blank_netmail, REC2 + r"no netmail directory .*set P\) Netmail path.*"),
    ("no uplink", no_uplink, REC1 + r"the uplink address 0:0/0 is not a node's address: set A\) "
     r"to D\) in the record editor"),
    ("no own zone", no_own_zone, REC2 + r"the own address 0:3/150\.2 is not a node's address: set "
     r"E\) to H\) in the record editor"),
    ("no password", no_password, REC1 + r"no AreaFix password: set I\) Areafix Password .*"),
    ("allowance used up", no_allowance, REC2 + r"the allowance is 0: .*set O\) Maximum Request"),
    ("sysop level within callers' reach", sysop_level_for_callers, REC2 + r"its sysop security 10 "
     r"decides who is offered Sysop Functions .*record 1 reach it: set M\) Sysop security above "
     r"every user security"),
    ("twin records", twins, r"record 2 \(HarbourNet\) and record 3 are alike in every field "
     r"but the allowance: .*"),
    ("a ninth network", nine_networks, r"record 9 \(Net9\): the main menu offers the first 8 "
     r"networks only, .*"),
    ("FD missing", fd_missing, r"FD directory ROOT/fd/ is not a directory: .*"),
    ("FD semaphore a link", fd_semaphore_a_link, r"FD directory ROOT/fd/: ROOT/fd/FDRESCAN\.NOW "
     r"is no plain file \(a link, a directory, a FIFO\): .*; remove it"),
]


class SetupCheck(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="erc", dir="/tmp")
        os.chmod(self.root, 0o755)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def door(self, name):
        root = os.path.join(self.root, re.sub(r"\W+", "-", name))
        os.makedirs(root)
        return Door(root)

    def test_a_working_directory_is_all_well_with_a_summary(self):
        door = self.door("good")
        code, out, err = check(door)
        self.assertEqual((code, err), (0, ""), out)
        home = door.home + "/"
        self.assertEqual(out.splitlines(), [
            f"home directory {home}: ECHOREQ.DAT holds 2 networks",
            f"record 1 (FidoNet): 2:2452/1701 to AreaFix at 2:2452/250, echo list "
            f"{home}lists/fidonet.na (298 lines), netmail {home}netmail/fidonet/, allowance 25, "
            "callers at level 10 or above",
            f"record 2 (HarbourNet): 21:3/150.2 to AreaFix at 21:1/100, echo list "
            f"{home}lists/harbour.na (23 lines), netmail {home}netmail/harbour/, allowance 5, "
            "callers at level 20 or above",
            "Sysop Functions: callers at level 100 or above, and the local console "
            "(record 2 (HarbourNet) decides)",
            f"help file {home}Echoreq.hlp (19 lines)",
            "FD is not set: no rescan semaphore is written",
            "echoreq --check: all is well",
        ])
        # It leaves nothing behind in the directories it tried.
        for network in ("fidonet", "harbour"):
            self.assertEqual(os.listdir(os.path.join(home, "netmail", network)), ["1.msg"])

    def test_each_broken_setup_is_one_line_and_exit_code_1(self):
        for name, breaks, expected in CASES:
            with self.subTest(name):
                door = self.door(name)
                breaks(door)
                code, out, err = check(door)
                self.assertEqual(err, "")
                lines = out.splitlines()
                self.assertEqual(code, 1, out)
                self.assertEqual(lines[-1], "echoreq --check: 1 problem found", out)
                pattern = expected.replace("HOME", re.escape(door.home)).replace(
                    "ROOT", re.escape(door.root))
                self.assertEqual(len(lines), 2, out)
                self.assertRegex(lines[0], "^" + pattern + "$")

    def test_a_netmail_directory_the_doors_user_cannot_write(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to run --check as nobody")
        door = self.door("unwritable")
        chown_tree(door.root, NOBODY)
        os.chown(door.path("netmail/fidonet"), 0, 0)
        os.chmod(door.path("netmail/fidonet"), 0o755)
        code, out, _ = check(door, as_nobody=True)
        self.assertEqual(code, 1, out)
        self.assertRegex(out.splitlines()[0], "^" + REC1 + r"netmail directory " +
                         re.escape(door.home) + r"/netmail/fidonet/ cannot take a message "
                         r"\(Permission denied\): let the door's user write there, .*")
        self.assertEqual(len(out.splitlines()), 2, out)

    def test_control_bytes_in_a_name_are_shown_safely(self):
        door = self.door("escape")
        door.change(lambda data: put_text(data, 1, 95, 40, "Fido\x1b[2J"))
        os.remove(door.path("lists/fidonet.na"))
        code, out, _ = check(door)
        self.assertEqual(code, 1)
        self.assertNotIn("\x1b", out)
        self.assertIn("record 1 (Fido\\x1B[2J): echo list", out)


def main():
    global BINARY, SOURCE
    if len(sys.argv) < 3:
        sys.exit("usage: test_setup_check.py ECHOREQ_BINARY SOURCE_DIR")
    BINARY = os.path.abspath(sys.argv[1])
    SOURCE = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
