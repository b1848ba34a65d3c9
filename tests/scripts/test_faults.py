#!/usr/bin/python3
"""The real door under faults: a full disk, a netmail directory that went
away, a read-only home, ECHOREQ.DAT deleted during a call, a hang-up or
SIGTERM while a huge list is read, and SIGKILL in the middle of a request
and of a record removal.

Whatever happens, the call ends in the error report and exit code 0 (or a
clean exit), no numbered message file is left half-written, no allowance is
lowered for a request that was not written, and ECHOREQ.DAT holds whole
records, old or new.

    test_faults.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import re
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorharness as h  # noqa: E402

REPORT = "Please notify SYSOP: Pgm failure in ECHOREQ.EXE"


def start_caller(home, number=1):
    node, drop = home.node(number)
    return h.Door(["--home=" + home.home, drop], cwd=node), node


def open_listing(door, network_item="2"):
    """From the main menu to the first listing prompt of a network."""
    door.wait_for("Exit to BBS")
    door.send(network_item)
    door.wait_for("View list of")
    door.send("2")
    door.wait_for("ENTER to continue:")


def start_sysop(home):
    return h.start_sysop(home, 1)


class FaultCase(unittest.TestCase):
    def setUp(self):
        self.doors = []
        self.cleanups = []

    def tearDown(self):
        for door in self.doors:
            door.close()
        for cleanup in reversed(self.cleanups):
            cleanup()

    def home(self, **kwargs):
        home = h.Home(**kwargs)
        self.cleanups.append(home.cleanup)
        return home

    def door(self, door):
        self.doors.append(door)
        return door

    def home_on_tmpfs(self, size_kb, **kwargs):
        """A door directory whose home is a tmpfs of its own."""
        root = tempfile.mkdtemp(prefix="erq", dir="/tmp")
        self.cleanups.append(lambda: shutil.rmtree(root, ignore_errors=True))
        fs = self.tmpfs(os.path.join(root, "h"), size_kb)
        return h.Home(root=root, **kwargs), fs

    def tmpfs(self, path, size_kb):
        fs = h.Tmpfs(path, size_kb)
        if not fs.mounted:
            self.skipTest(fs.reason)
        self.cleanups.append(fs.unmount)
        return fs

    def expect_error_report(self, door, number):
        """The report on the caller's screen, then exit 0; the report once."""
        door.wait_for(REPORT, timeout=15)
        door.wait_for("Error %d in line" % number, timeout=5)
        self.assertEqual(door.finish(timeout=15), 0)
        self.assertEqual(door.transcript.count(REPORT.encode()), 1, "the report ran again")

    def expect_logged(self, home, number):
        """One entry: the DOS door's line, and under it, indented, what failed."""
        log = home.error_log()
        self.assertEqual(len(log), 2, log)
        self.assertTrue(log[0].startswith("ECHOREQ.EXE ERROR  %d  AT LINE " % number), log)
        self.assertRegex(log[1], r"^    \S")


GONE = "That network has been changed or removed by the sysop."


class LostFiles(FaultCase):
    def test_netmail_directory_removed_before_the_request(self):
        # Once with a host that logs the door's standard error, once with one
        # that hands the door the caller's terminal for all three streams.
        for logged in (True, False):
            with self.subTest(logged=logged):
                home = self.home()
                netmail = home.networks[0]["netmail"]
                node, drop = home.node(1)
                errors = os.path.join(home.root, "stderr.log") if logged else None
                door = self.door(h.Door(["--home=" + home.home, drop], cwd=node, stderr_path=errors))
                open_listing(door)
                shutil.rmtree(netmail)
                door.send("echo05\r")
                self.expect_error_report(door, 76)
                self.expect_logged(home, 76)
                self.assertEqual(home.allowance(), 5,
                                 "allowance lowered for a request never written")
                self.assertEqual(h.messages(node), {}, "the message went elsewhere")
                # The caller sees the numbers only, never the path or the reason.
                self.assertNotIn(netmail.encode(), door.transcript)
                self.assertNotIn(b"No such file", door.transcript)
                if not logged:
                    continue
                # The sysop's line: the same numbers, the operation, the path
                # and the system's reason.
                line = re.search(rb"Error 76 in line (\d+)", door.transcript).group(1).decode()
                with open(errors, "rb") as f:
                    report = f.read().decode().splitlines()
                self.assertEqual(len(report), 1, report)
                self.assertRegex(report[0], r"^echoreq: error 76 in line %s: read directory %s: "
                                 r"No such file or directory$" % (line, re.escape(netmail)))
                self.assertEqual(home.error_log()[1],
                                 "    read directory %s: No such file or directory" % netmail)
                self.assertTrue(home.error_log()[0].startswith(
                    "ECHOREQ.EXE ERROR  76  AT LINE  %s  ON " % line))

    def test_home_directory_that_cannot_serve_stops_the_door_at_once(self):
        home = self.home()
        node, drop = home.node(1)
        plain = home.home + "ECHOREQ.DAT"
        errors = os.path.join(home.root, "stderr.log")
        for args, argv0, said in (
                (["--home=/nonexistent", drop], None,
                 "home directory /nonexistent/ does not exist"),
                (["--home=" + plain, drop], None,
                 "home directory %s/ is not a directory" % plain),
                ([drop], "/nonexistent/echoreq",
                 "home directory /nonexistent/ (the program's own directory) does not exist")):
            with self.subTest(said=said):
                if os.path.exists(errors):
                    os.remove(errors)
                door = self.door(h.Door(args, cwd=node, stderr_path=errors, argv0=argv0))
                self.assertEqual(door.finish(timeout=5), 0)
                with open(errors, "rb") as f:
                    self.assertEqual(f.read().decode(), "echoreq: ERROR: %s\n" % said)
                # The line was never opened: nothing reached the caller.
                self.assertEqual(door.transcript, b"")
                self.assertEqual(home.error_log(), [])

    def test_data_file_deleted_during_the_call(self):
        # The caller is inside the network when the sysop deletes the data
        # file. The request must not be sent built from an empty record (no
        # uplink, no password, no netmail directory) nor reported as done:
        # the caller is told the network is gone.
        home = self.home()
        door, node = start_caller(home)
        self.door(door)
        open_listing(door)
        os.remove(home.data_path())
        door.send("echo05\r")
        outcome = door.wait_for_any(["Your request has been processed.", REPORT,
                                     "I was not able to locate", GONE], timeout=15)
        strays = sorted(h.messages(node))
        self.assertEqual(strays, [], "a request built from a blank record landed in the "
                         "door's working directory")
        self.assertEqual(outcome, GONE)
        self.assertEqual(h.messages(home.networks[0]["netmail"]), {})
        door.wait_for("Main menu")
        h.check_data_file(self, home.data(), [[]])

    def test_home_read_only(self):
        # The door opens ECHOREQ.DAT for reading and writing; in a read-only
        # home that fails, and so does the report's own log line: the call
        # must still end, once, with exit 0.
        if os.geteuid() == 0:
            # Root ignores file modes: the home is a read-only mount instead.
            home, fs = self.home_on_tmpfs(1024)
            if not fs.read_only():
                self.skipTest("cannot remount the tmpfs read-only")
        else:
            home = self.home()
            os.chmod(home.home, 0o555)
            self.cleanups.append(lambda: os.chmod(home.home, 0o755))
        before = home.data()
        door, _ = start_caller(home)
        self.door(door)
        if door.wait_for_any([REPORT, "Exit to BBS"], timeout=15) == REPORT:
            door.wait_for("Error 70 in line", timeout=5)
            self.assertEqual(door.finish(timeout=15), 0)
            self.assertEqual(door.transcript.count(REPORT.encode()), 1, "the report ran again")
        else:
            door.send("1")
            self.assertEqual(door.finish(timeout=15), 0)
        self.assertEqual(home.data(), before)
        self.assertEqual(home.error_log(), [])


class DiskFull(FaultCase):
    """Needs root and tmpfs; skipped with the reason otherwise."""

    def test_netmail_on_a_full_disk(self):
        home = self.home()
        netmail = home.networks[0]["netmail"]
        fs = self.tmpfs(netmail, 64)
        fs.fill()
        door, node = start_caller(home)
        self.door(door)
        open_listing(door)
        door.send("echo05\r")
        self.expect_error_report(door, 61)
        self.expect_logged(home, 61)
        self.assertEqual(home.allowance(), 5, "allowance lowered for a request never written")
        self.assertEqual(h.check_messages(self, netmail), {})
        self.assertEqual(set(os.listdir(netmail)) - {".filler"}, set(), "leftovers")

    def full_home(self, records):
        """A home on a full tmpfs holding `records` networks that share one
        list and one netmail directory."""
        home, fs = self.home_on_tmpfs(256, networks=[])
        listing, netmail = home.home + "l.na", home.home + "nm/"
        os.mkdir(netmail)
        with open(listing, "wb") as f:
            f.write(h.echo_list(["ECHO01"]))
        home.networks = [{"name": "Net%02d" % i, "allowance": 5, "listing": listing,
                          "netmail": netmail} for i in range(1, records + 1)]
        home.write_records()
        fs.fill()
        return home

    def test_sysop_edits_on_a_full_disk_keep_the_data_file_whole(self):
        # 18 records end 46 bytes short of a page: the 19th record would
        # need a block the disk does not have.
        for command, done in (("R", "Record number 19 of 19"), ("S", "Record number 1 of 17")):
            with self.subTest(command=command):
                home = self.full_home(18)
                before = home.data()
                old = [before[i:i + h.RECORD_SIZE] for i in range(0, len(before), h.RECORD_SIZE)]
                door = self.door(start_sysop(home))
                door.send(command)
                if door.wait_for_any([REPORT, done], timeout=15, screen=True) == REPORT:
                    self.assertEqual(door.finish(timeout=15), 0)
                else:
                    door.send("Q")
                    door.wait_for_screen("Exit to BBS")
                    door.send(b"1\r")
                    self.assertEqual(door.finish(timeout=15), 0)
                # The removal takes out record 1, the one on the form.
                h.check_data_file(self, home.data(), [old, old[1:]] if command == "S" else None)
                if command == "R":
                    self.assertIn(len(home.data()), (len(before), len(before) + h.RECORD_SIZE))
                    self.assertEqual(home.data()[:len(before)], before)


class HugeList(FaultCase):
    """A list of one line of 64 GiB (a sparse file: nothing on the disk) takes
    the door a long while to read through; the host's hang-up or request to
    end must not wait for the end of it."""

    def test_signal_during_the_read_ends_the_door_promptly(self):
        for signo, within in ((signal.SIGHUP, 3.0), (signal.SIGTERM, 2.0)):
            with self.subTest(signal=signo.name):
                home = self.home()
                listing = home.networks[0]["listing"]
                with open(listing, "wb") as f:
                    f.write(b"ECHO01".ljust(20) + b"The first echo ")
                os.truncate(listing, 64 << 30)
                door, node = start_caller(home)
                self.door(door)
                door.wait_for("Exit to BBS")
                door.send("2")
                door.wait_for("Exit to main menu")
                door.send("4")
                door.wait_for("Echo area name to request: ")
                door.send("ECHO02\r")
                door.wait_for("Checking name")
                door.pump(0.5)
                self.assertTrue(door.alive(), "the door ended before the signal")
                self.assertNotIn(b"I was not able to locate", door.transcript)
                started = time.monotonic()
                os.kill(door.pid, signo)
                self.assertEqual(door.finish(timeout=15), 0)
                took = time.monotonic() - started
                self.assertLess(took, within, "the door read on for %.1f s" % took)
                self.assertNotIn(b"I was not able to locate", door.transcript)
                self.assertEqual(h.messages(home.networks[0]["netmail"]), {})
                self.assertEqual(home.allowance(), 5)


class Killed(FaultCase):
    """SIGKILL at a sweep of moments: the host, the kernel's OOM killer or a
    power cut end the door without any chance to tidy up."""

    # Seconds after the key that starts the work; None: at the first sign
    # of the work on the screen (or in the directory).
    MOMENTS = (None, 0.0, 0.0005, 0.001, 0.002, 0.004, 0.008, 0.016, 0.025, 0.035, 0.05)

    def test_killed_during_a_request(self):
        # A long list puts the name check, the message and the allowance
        # update a little apart.
        names = ["AREA%05d" % n for n in range(1, 20001)]
        home = self.home(networks=[{"name": "Fidonet", "allowance": 200}], list_names=names)
        netmail = home.networks[0]["netmail"]
        sent = 0
        killed = []
        for i, moment in enumerate(self.MOMENTS):
            with self.subTest(moment=moment):
                allowance = home.allowance()
                count = len(h.messages(netmail))
                door, _ = start_caller(home, number=i + 1)
                self.door(door)
                killed.append(door.pid)
                open_listing(door)
                door.send(names[-1 - i] + "\r")
                if moment is None:
                    door.wait_for("Checking name")
                else:
                    time.sleep(moment)
                door.kill()
                written = len(h.check_messages(self, netmail)) - count
                self.assertIn(written, (0, 1))
                sent += written
                lowered = allowance - home.allowance()
                self.assertLessEqual(lowered, written, "allowance lowered, nothing written")
                h.check_data_file(self, home.data())
        # The temporary files killed doors left (or, should none have, one
        # made as they make it) are aged past a minute; a young one of a
        # killed door and an old one of a running process must stay.
        old = time.time() - 120
        gone = [n for n in os.listdir(netmail) if n.startswith(".echoreq-")]
        gone.append(".echoreq-%d-99.tmp" % killed[0])
        young = ".echoreq-%d-98.tmp" % killed[0]
        running = ".echoreq-%d-1.tmp" % os.getpid()
        for name in gone + [young, running]:
            with open(os.path.join(netmail, name), "ab") as f:
                f.write(b"\0" * 100)
            if name != young:
                os.utime(os.path.join(netmail, name), (old, old))
        # A killed door leaves no lock behind: the next caller's request
        # goes through and is counted, and clears the leftovers.
        allowance = home.allowance()
        door, _ = start_caller(home, number=99)
        self.door(door)
        open_listing(door)
        door.send(names[0] + "\r")
        door.wait_for("Your request has been processed.")
        door.wait_for("ENTER to continue:")  # the list goes on: the request is complete
        door.kill()
        self.assertEqual(home.allowance(), allowance - 1)
        found = h.check_messages(self, netmail)
        self.assertEqual(len(found), sent + 1)
        self.assertEqual(sorted(h.requested_echo(m) for m in found.values()),
                         sorted(set(h.requested_echo(m) for m in found.values())))
        self.assertEqual(sorted(n for n in os.listdir(netmail) if not h.MESSAGE_NAME.match(n)),
                         sorted([young, running]))

    def test_killed_during_a_removal(self):
        # Enough records that the copy into ECHOREQ.tmp takes a while.
        home = self.home(networks=[{"name": "Net%04d" % i, "allowance": i % 250}
                                   for i in range(1, 2001)])
        data = home.data()
        old = [data[i:i + h.RECORD_SIZE] for i in range(0, len(data), h.RECORD_SIZE)]
        new = old[1:]  # the editor removes record 1, the one on its form
        temp = home.home + "ECHOREQ.tmp"
        for moment in self.MOMENTS:
            with self.subTest(moment=moment):
                home.write_records()
                door = self.door(start_sysop(home))
                door.send("S")
                if moment is None:
                    deadline = time.monotonic() + 10
                    while not os.path.exists(temp) and time.monotonic() < deadline:
                        pass
                else:
                    time.sleep(moment)
                door.kill()
                h.check_data_file(self, home.data(), [old, new])
        # A copy that a killed removal left (or one made here as it makes
        # them) is replaced by the next removal, and gone when it is done.
        home.write_records()
        with open(temp, "ab") as f:
            f.write(b"\0" * 1000)
        door = self.door(start_sysop(home))
        door.send("S")
        door.wait_for_screen("Record number 1 of 1999", timeout=15)
        self.assertFalse(os.path.exists(temp))
        h.check_data_file(self, home.data(), [new])


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: test_faults.py ECHOREQ_BINARY [SOURCE_DIR]")
    h.use_binary(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
