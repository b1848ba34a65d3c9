#!/usr/bin/python3
"""examples/make_demo.py: run again, it writes the repository's demo as it
is committed; given a directory, it writes a door directory whose records
name that directory's files, by their absolute paths when they fit the
records' fields and relative to it otherwise, and the door started on such
a directory from two different working directories finds them all the same.

Usage: test_make_demo.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SOURCE = None
BINARY = None
RECORD = 225
ALLOWANCE = 177


def run(*args, cwd):
    return subprocess.run([sys.executable, os.path.join(cwd, "examples", "make_demo.py"), *args],
                          cwd=cwd, capture_output=True, timeout=60)


def tree(root):
    files = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


class MakeDemo(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="er", dir="/tmp")
        shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(self.work, "examples"))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_the_repository_demo_comes_back_as_committed(self):
        demo = os.path.join(self.work, "examples", "demo")
        committed = tree(demo)
        # A used demo: the allowance lowered, a request written.
        with open(os.path.join(demo, "ECHOREQ.DAT"), "r+b") as f:
            f.seek(ALLOWANCE)
            f.write(b"\x03")
        with open(os.path.join(demo, "netmail", "fidonet", "2.msg"), "wb") as f:
            f.write(b"\0" * 590)
        result = run(cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        again = tree(demo)
        self.assertEqual(set(again), set(committed) | {os.path.join("netmail", "fidonet", "2.msg")})
        # The checkout's own demo may have been used: its allowances may be
        # lower than the 25 and 5 the script writes.
        records = bytearray(again.pop("ECHOREQ.DAT"))
        self.assertEqual((records[ALLOWANCE], records[RECORD + ALLOWANCE]), (25, 5))
        used = bytearray(committed.pop("ECHOREQ.DAT"))
        used[ALLOWANCE], used[RECORD + ALLOWANCE] = 25, 5
        self.assertEqual(records, used)
        for name, data in committed.items():
            self.assertEqual(again[name], data, name)
        self.assertEqual(os.stat(os.path.join(demo, "ECHOREQ.DAT")).st_mode & 0o777, 0o600)

    def test_a_directory_of_its_own(self):
        target = os.path.join(self.work, "door")
        result = run(target, cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        records = open(os.path.join(target, "ECHOREQ.DAT"), "rb").read()
        self.assertEqual(len(records), 2 * RECORD)
        for start, network in ((0, "fidonet"), (RECORD, "harbour")):
            listing = records[start + 51:start + 91].decode().rstrip()
            netmail = records[start + 135:start + 175].decode().rstrip()
            self.assertEqual(listing, f"{target}/lists/{network}.na")
            self.assertEqual(netmail, f"{target}/netmail/{network}/")
            self.assertTrue(os.path.isfile(listing))
            self.assertTrue(os.path.isfile(netmail + "1.msg"))
        self.assertTrue(os.path.isfile(os.path.join(target, "node1", "DOOR32.SYS")))
        self.assertFalse(os.path.exists(os.path.join(target, ".gitignore")))

    def test_a_long_directory_gets_relative_paths_that_work_from_anywhere(self):
        import doorharness as h
        h.use_binary(BINARY)
        target = os.path.join(self.work, "newbie", "bbs", "doors", "echoreq")
        result = run(target, cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"relative to the door directory", result.stdout)
        records = open(os.path.join(target, "ECHOREQ.DAT"), "rb").read()
        self.assertEqual(records[51:91].decode().rstrip(), "lists/fidonet.na")
        self.assertEqual(records[135:175].decode().rstrip(), "netmail/fidonet/")
        # The door finds them from its home, wherever the host starts it.
        netmail = os.path.join(target, "netmail", "fidonet")
        drop = os.path.join(target, "node1", "DOOR32.SYS")
        for number, cwd in ((2, os.path.join(target, "node1")), (3, "/")):
            with self.subTest(cwd=cwd):
                door = h.Door(["--home=" + target, drop], cwd=cwd)
                try:
                    door.wait_for("press a key to continue")  # the help file
                    door.send("\r")
                    door.wait_for("Exit to BBS")
                    door.send("2")
                    door.wait_for("View list of")
                    door.send("4")
                    door.wait_for("Echo area name to request:")
                    door.send("linux_bbs\r")
                    door.wait_for("Your request has been processed.")
                finally:
                    door.kill()
                    door.close()
                self.assertEqual(sorted(h.messages(netmail)), list(range(1, number + 1)))  # 1.msg is the empty one for tossers
        self.assertFalse(os.path.exists(os.path.join(target, "ECHOREQ.ERR")))

    def test_help_writes_nothing(self):
        before = tree(self.work)
        for words in (["--help"], ["-h", "somewhere"]):
            result = run(*words, cwd=self.work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(result.stdout.startswith(b"usage: make_demo.py"), result.stdout)
        self.assertEqual(tree(self.work), before)
        self.assertFalse(os.path.exists(os.path.join(self.work, "somewhere")))


def main():
    global SOURCE
    if len(sys.argv) < 3:
        sys.exit("usage: test_make_demo.py ECHOREQ_BINARY SOURCE_DIR")
    global BINARY
    BINARY = os.path.abspath(sys.argv[1])
    SOURCE = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
