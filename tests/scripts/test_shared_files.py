#!/usr/bin/python3
"""The real door against the directories it shares with tossers, mailers,
hosts and other users: the FD spool where it writes the rescan semaphore,
and the netmail directory where killed doors leave temporary files; and what
the sysop hears of a full netmail directory, a missing data file and a bad
ECHOREQ_CHARSET.

* FDRESCAN.NOW is never followed through a link nor emptied unless it is a
  regular file of the door's own (a link to ECHOREQ.DAT, a hard link, a
  FIFO, a directory, another user's file), as root and as an unprivileged
  user in a sticky spool; the request still goes out and the sysop is told.
* The leftover cleanup goes on past an entry it cannot remove, and removes
  only regular files of the door's own user, even as root.
* A netmail directory with no message number left refuses the request,
  spends nothing, and is reported once a call.
* Twin records (one name, uplink and password; other netmail directories and
  allowances) stay apart when a sysop on another node removes a record
  before them: a caller's request and another sysop's removal reach the
  twin that was chosen.
* A missing ECHOREQ.DAT is logged; a bad ECHOREQ_CHARSET never reaches the
  caller's screen, and its control bytes reach the sysop shown safely.

Cases that need root (another user's files, running the door as nobody)
are skipped without it.

    test_shared_files.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import re
import shutil
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorharness as h  # noqa: E402
import test_dialogue  # noqa: E402

NOBODY = 65534
OTHER = 12345  # a user id that is nobody's on the test machine
SEMAPHORE_REFUSED = re.compile(r"^    write .*/FDRESCAN\.NOW: (a symbolic link|a FIFO|a directory|a "
                               r"file with another name too), not a file of the door's own; left "
                               r"as it is$")


def dead_pid():
    """The id of a process that ran and has ended."""
    pid = os.fork()
    if pid == 0:
        os._exit(0)
    os.waitpid(pid, 0)
    return pid


def age(path, seconds):
    old = time.time() - seconds
    os.utime(path, (old, old), follow_symlinks=False)


class SharedCase(unittest.TestCase):
    def setUp(self):
        self.doors = []
        self.homes = []

    def tearDown(self):
        for door in self.doors:
            door.close()
        for home in self.homes:
            home.cleanup()

    def home(self, **kwargs):
        home = h.Home(**kwargs)
        os.chmod(home.root, 0o755)
        self.homes.append(home)
        return home

    def start(self, home, env=None, as_user=None, stderr_path=None, number=1, options=()):
        node, drop = home.node(number)
        args = ["--home=" + home.home, *options, drop]
        binary = test_dialogue.BINARY
        environment = dict(os.environ, **(env or {}))
        if as_user is not None:
            # setpriv runs the door as that user; the harness starts setpriv.
            test_dialogue.BINARY = shutil.which("setpriv")
            args = ["--reuid=%d" % as_user, "--regid=%d" % as_user, "--clear-groups", binary,
                    *args]
        try:
            door = h.Door(args, cwd=node, env=environment, stderr_path=stderr_path)
        finally:
            test_dialogue.BINARY = binary
        self.doors.append(door)
        return door

    def request(self, door, echo="ECHO05", network="2"):
        door.wait_for("Exit to BBS")
        door.send(network)
        door.wait_for("View list of")
        door.send("2")
        door.wait_for("ENTER to continue:")
        door.send(echo + "\r")
        return door.wait_for_any(["Your request has been processed.",
                                  "The sysop's netmail area for this network is full.",
                                  "Please notify SYSOP"])

    def need_root(self):
        if os.geteuid() != 0:
            self.skipTest("not running as root: cannot make another user's files")


class RescanSemaphore(SharedCase):
    def spool(self, home):
        fd = os.path.join(home.root, "spool")
        os.mkdir(fd)
        os.chmod(fd, 0o1777)  # a shared sticky spool
        return fd

    def test_only_a_regular_file_of_the_doors_own_is_emptied(self):
        self.need_root()
        victim_text = b"the sysop's precious file\r\n"
        cases = [
            # (what stands at FDRESCAN.NOW, how it is made, refused, contents kept)
            ("link to ECHOREQ.DAT", lambda p, v: os.symlink(v, p), True),
            ("hard link", lambda p, v: os.link(v, p), True),
            ("FIFO", lambda p, v: os.mkfifo(p), True),
            ("directory", lambda p, v: os.mkdir(p), True),
            ("another user's file", lambda p, v: (open(p, "wb").write(b"theirs"),
                                                  os.chown(p, OTHER, OTHER)), False),
            ("the door's own old one", lambda p, v: open(p, "wb").write(b"old, longer"), False),
        ]
        for name, make, refused in cases:
            with self.subTest(name):
                home = self.home()
                fd = self.spool(home)
                victim = os.path.join(home.root, "victim")
                with open(victim, "wb") as f:
                    f.write(victim_text)
                semaphore = os.path.join(fd, "FDRESCAN.NOW")
                make(semaphore, victim)
                door = self.start(home, env={"FD": fd})
                self.assertEqual(self.request(door), "Your request has been processed.")
                door.wait_for("ENTER to continue:", timeout=15)  # the list goes on
                door.kill()
                self.assertEqual(h.read_file(victim), victim_text)
                self.assertEqual(home.allowance(), 4, "the request was counted")
                self.assertEqual(len(h.messages(home.networks[0]["netmail"])), 1)
                log = home.error_log()
                if refused:
                    self.assertEqual(len(log), 2, log)
                    self.assertTrue(log[0].startswith("ECHOREQ.EXE ERROR  75  AT LINE "), log)
                    self.assertRegex(log[1], SEMAPHORE_REFUSED)
                else:
                    self.assertEqual(log, [])
                if name == "the door's own old one":
                    self.assertEqual(h.read_file(semaphore), b"X\r\n")
                elif name == "another user's file":
                    self.assertEqual(h.read_file(semaphore), b"theirs")
                else:
                    self.assertTrue(os.path.lexists(semaphore))

    def test_an_unprivileged_door_is_not_turned_against_its_own_data_file(self):
        self.need_root()
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv is not installed (Debian package util-linux)")
        home = self.home()
        fd = self.spool(home)
        for directory, _, names in os.walk(home.root):
            os.chown(directory, NOBODY, NOBODY)
            for name in names:
                os.chown(os.path.join(directory, name), NOBODY, NOBODY)
        os.chown(fd, 0, 0)
        # Another user of the spool points the semaphore at the door's data file.
        os.symlink(home.data_path(), os.path.join(fd, "FDRESCAN.NOW"))
        before = home.data()
        door = self.start(home, env={"FD": fd}, as_user=NOBODY)
        self.assertEqual(self.request(door), "Your request has been processed.")
        door.wait_for("ENTER to continue:", timeout=15)
        door.kill()
        after = home.data()
        self.assertEqual(len(after), len(before), "ECHOREQ.DAT was emptied")
        self.assertEqual(after[h.ALLOWANCE_AT], before[h.ALLOWANCE_AT] - 1)
        self.assertEqual(after[:h.ALLOWANCE_AT], before[:h.ALLOWANCE_AT])
        self.assertRegex(home.error_log()[1], SEMAPHORE_REFUSED)


class Leftovers(SharedCase):
    def test_cleanup_goes_past_what_it_cannot_remove_and_removes_only_its_own(self):
        self.need_root()
        home = self.home()
        netmail = home.networks[0]["netmail"]
        pid = dead_pid()
        removed = [".echoreq-%d-%d.tmp" % (pid, n) for n in range(1, 21)]
        for name in removed:
            with open(os.path.join(netmail, name), "wb") as f:
                f.write(b"\0" * 100)
        kept = {
            ".echoreq-%d-100.tmp" % pid: lambda p: os.mkdir(p),
            ".echoreq-%d-101.tmp" % pid: lambda p: os.mkfifo(p),
            ".echoreq-%d-102.tmp" % pid: lambda p: (open(p, "wb").write(b"theirs"),
                                                    os.chown(p, OTHER, OTHER)),
            ".echoreq-%d-103.tmp" % pid: lambda p: os.symlink(home.data_path(), p),
        }
        for name, make in kept.items():
            make(os.path.join(netmail, name))
        for name in removed + list(kept):
            age(os.path.join(netmail, name), 7200)
        door = self.start(home)
        self.assertEqual(self.request(door), "Your request has been processed.")
        door.wait_for("ENTER to continue:", timeout=15)
        door.kill()
        left = sorted(n for n in os.listdir(netmail) if not h.MESSAGE_NAME.match(n))
        self.assertEqual(left, sorted(kept))
        self.assertTrue(stat.S_ISFIFO(os.lstat(os.path.join(netmail, ".echoreq-%d-101.tmp"
                                                            % pid)).st_mode))
        self.assertEqual(home.error_log(), [])


class SysopReports(SharedCase):
    def test_a_full_netmail_directory_refuses_spends_nothing_and_is_reported_once(self):
        home = self.home()
        netmail = home.networks[0]["netmail"]
        with open(os.path.join(netmail, "32767.msg"), "wb") as f:
            f.write(b"\0" * 590)
        errors = os.path.join(home.root, "stderr.log")
        door = self.start(home, stderr_path=errors)
        for _ in range(2):
            self.assertEqual(self.request(door),
                             "The sysop's netmail area for this network is full.")
            door.wait_for("Your request for ECHO05 was not sent; the sysop has been told.")
        door.wait_for("Exit to BBS", timeout=15)
        door.send("1")
        self.assertEqual(door.finish(timeout=15), 0)
        self.assertNotIn(b"Please notify SYSOP", door.transcript)
        self.assertEqual(home.allowance(), 5)
        self.assertEqual(sorted(os.listdir(netmail)), ["32767.msg"])
        log = home.error_log()
        self.assertEqual(len(log), 2, log)
        self.assertTrue(log[0].startswith("ECHOREQ.EXE ERROR  67  AT LINE "), log)
        self.assertEqual(log[1], "    store a message in %s: every message number up to 32767 "
                         "is taken" % netmail)
        with open(errors) as f:
            reports = f.read().splitlines()
        self.assertEqual(len(reports), 1, reports)
        self.assertRegex(reports[0], r"^echoreq: error 67 in line \d+: store a message in ")

    def test_a_missing_data_file_is_logged_once_a_call(self):
        home = self.home()
        os.remove(home.data_path())
        door = self.start(home, options=["--emulation=ascii"])
        door.wait_for("I was not able to locate the data file.")
        door.send("7")  # no such item: the menu again
        door.wait_for("I was not able to locate the data file.")
        door.send("1")
        self.assertEqual(door.finish(timeout=15), 0)
        log = home.error_log()
        self.assertEqual(len(log), 2, log)
        self.assertTrue(log[0].startswith("ECHOREQ.EXE ERROR  53  AT LINE "), log)
        self.assertEqual(log[1], "    open %sECHOREQ.DAT: No such file or directory" % home.home)

    def test_a_bad_charset_variable_never_reaches_the_caller(self):
        home = self.home()
        bad = "latin1\x1b[2J\x1b]0;owned\x07"
        errors = os.path.join(home.root, "stderr.log")
        for logged in (False, True):
            with self.subTest(logged=logged):
                door = self.start(home, env={"ECHOREQ_CHARSET": bad},
                                  stderr_path=errors if logged else None)
                door.wait_for("Exit to BBS")
                door.send("1")
                self.assertEqual(door.finish(timeout=15), 0)
                self.assertNotIn(b"ECHOREQ_CHARSET", door.transcript)
                self.assertNotIn(b"owned", door.transcript)
        with open(errors, "rb") as f:
            reports = f.read().decode().splitlines()
        self.assertEqual(reports, ['echoreq: ECHOREQ_CHARSET must be cp437, utf-8 or auto, not '
                                   '"latin1\\x1B[2J\\x1B]0;owned\\x07"; the door finds out the '
                                   "caller's character set itself"])


class TwinRecords(SharedCase):
    """Records Zeta, Fidonet and its twin: the twin differs only in its
    netmail directory and allowance. A sysop on another node removes Zeta,
    so both Fidonet records move up by one."""

    def twins(self):
        home = self.home(networks=[{"name": "Zeta", "allowance": 9}])
        listing = home.networks[0]["listing"]
        for allowance in (5, 7):
            netmail = "%snm%d/" % (home.home, len(home.networks) + 1)
            os.makedirs(netmail)
            home.networks.append({"name": "Fidonet", "allowance": allowance, "listing": listing,
                                  "netmail": netmail})
        home.write_records()
        return home

    def remove_zeta(self, home):
        sysop = h.start_sysop(home, 9)
        self.doors.append(sysop)
        sysop.send("S")
        sysop.wait_for_screen("Record number 1 of 2", timeout=15)
        sysop.kill()

    def test_a_request_goes_to_the_twin_the_caller_chose(self):
        home = self.twins()
        first, second = home.networks[1]["netmail"], home.networks[2]["netmail"]
        caller = self.start(home)
        caller.wait_for("Exit to BBS")
        caller.send("4")  # the second Fidonet, record 3
        caller.wait_for("View list of")
        caller.send("2")
        caller.wait_for("ENTER to continue:")
        self.remove_zeta(home)
        caller.send("ECHO05\r")
        caller.wait_for("Your request has been processed.", timeout=15)
        caller.kill()
        self.assertEqual(h.messages(first), {})
        self.assertEqual(len(h.messages(second)), 1)
        data = home.data()
        self.assertEqual(len(data), 2 * h.RECORD_SIZE)
        self.assertEqual((home.allowance(1), home.allowance(2)), (5, 6))

    def test_a_removal_takes_the_twin_on_the_form(self):
        home = self.twins()
        kept = home.record_bytes(home.networks[1])
        editor = h.start_sysop(home, 8)
        self.doors.append(editor)
        editor.send("T")
        editor.wait_for_screen("Record number 2 of 3")
        editor.send("T")
        editor.wait_for_screen("Record number 3 of 3")
        self.remove_zeta(home)
        editor.send("S")
        editor.wait_for_screen("Record number 1 of 1", timeout=15)
        editor.kill()
        self.assertEqual(home.data(), kept)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: test_shared_files.py ECHOREQ_BINARY [SOURCE_DIR]")
    h.use_binary(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
