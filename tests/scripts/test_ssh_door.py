#!/usr/bin/python3
"""examples/ssh-door.sh, the wrapper sshd runs for a caller's account: the
drop file it writes for the account, whatever the account's name and full
name hold (they come from outside: chfn, a directory service), and its
arguments. The wrapper runs as the README has it, by a link in a door
directory beside the door; `id` and `getent` are stand-ins that give the
account, and the door is a stand-in that keeps its drop file and arguments.
(The real door behind a real sshd: test_readme.py.)

    test_ssh_door.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = None

FAKE_DOOR = """#!/bin/sh
printf '%s\\n' "$@" > "$OUT/args"
cp "$2" "$OUT/drop"
ls -d "$(dirname "$2")" > "$OUT/dir"
[ -z "${DOOR_SLEEPS:-}" ] || sleep "$DOOR_SLEEPS"
touch "$OUT/ended"
"""


class Wrapper(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="echoreq-ssh-door-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.door_dir = os.path.join(self.work, "door")
        self.bin = os.path.join(self.work, "bin")
        self.out = os.path.join(self.work, "out")
        for directory in (self.door_dir, self.bin, self.out):
            os.mkdir(directory)
        os.symlink(os.path.join(SOURCE, "examples", "ssh-door.sh"),
                   os.path.join(self.door_dir, "ssh-door.sh"))
        self.script(os.path.join(self.door_dir, "echoreq"), FAKE_DOOR)
        # What a shell would make, in the wrapper's directory, of the caller's
        # "touch expanded".
        self.canary = os.path.join(self.work, "expanded")

    def script(self, path, text):
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def account(self, name, gecos):
        """`id -un` says `name`; `getent passwd` gives `gecos` as its full name."""
        self.script(os.path.join(self.bin, "id"), "#!/bin/sh\nprintf '%s\\n' " +
                    shell_quote(name) + "\n")
        entry = "%s:x:4711:4711:%s:/home/caller:/bin/sh" % (name, gecos)
        self.script(os.path.join(self.bin, "getent"), "#!/bin/sh\nprintf '%s\\n' " +
                    shell_quote(entry) + "\n")

    def run_wrapper(self, *args, env=None, wait=True):
        environment = dict(os.environ, PATH=self.bin + ":" + os.environ["PATH"], OUT=self.out,
                           TMPDIR=self.work, **(env or {}))
        command = [os.path.join(self.door_dir, "ssh-door.sh"), *args]
        if not wait:
            return subprocess.Popen(command, env=environment, cwd=self.work)
        return subprocess.run(command, env=environment, cwd=self.work, capture_output=True,
                              timeout=30)

    def drop_lines(self):
        with open(os.path.join(self.out, "drop"), "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\r\n"), data)
        return data[:-2].split(b"\r\n")

    def test_the_drop_file_for_each_account(self):
        cases = [
            ("the first field of the full name", "jcaller", "John Caller,Room 1,,", b"John Caller"),
            ("no full name: the account's name", "jcaller", "", b"jcaller"),
            ("blanks are no name", "jcaller", "   ,x", b"jcaller"),
            ("UTF-8 letters in code page 437", "jose", "Jos\u00e9 M\u00fcller",
             b"Jos\x82 M\x81ller"),
            ("controls taken out", "eve", "Eve\tthe \x1b[2Jgreat\x07", b"Evethe [2Jgreat"),
            ("a line break adds no line", "eve", "Eve\n0\r\n999\r\n", b"Eve"),
            ("shell words stay words", "eve", "$(touch expanded) `touch expanded`",
             b"$(touch expanded) `touch expanded`"),
            ("an account name with shell words", "e$(touch expanded)", "",
             b"e$(touch expanded)"),
            ("at most 35 characters", "long", "A" * 60, b"A" * 35),
        ]
        for what, name, gecos, shown in cases:
            with self.subTest(what):
                self.account(name, gecos)
                result = self.run_wrapper("45", "20", env={"SSH_ORIGINAL_COMMAND": "sftp"})
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = self.drop_lines()
                self.assertEqual(len(lines), 11, lines)
                # Standard streams, the names, security 20, 45 minutes, ANSI.
                self.assertEqual(lines[0:2], [b"0", b"-1"])
                self.assertEqual(lines[5], shown)
                self.assertEqual(lines[6], shown)
                self.assertEqual(lines[7:10], [b"20", b"45", b"1"])
                self.assertFalse(os.path.exists(self.canary), "a shell ran the caller's text")
                with open(os.path.join(self.out, "args")) as f:
                    args = f.read().split("\n")
                self.assertEqual(args[0], "--line=stdio")
                self.assertTrue(args[1].endswith("/DOOR32.SYS"))
                # The drop file's directory went with the door.
                with open(os.path.join(self.out, "dir")) as f:
                    self.assertFalse(os.path.exists(f.read().strip()))

    def test_defaults_and_wrong_arguments(self):
        self.account("jcaller", "John Caller")
        self.assertEqual(self.run_wrapper().returncode, 0)
        self.assertEqual(self.drop_lines()[7:9], [b"10", b"60"])
        for args in (["6x"], ["60", "-1"], ["60", "20", "extra"], ["1e3"]):
            with self.subTest(args=args):
                if os.path.exists(os.path.join(self.out, "drop")):
                    os.remove(os.path.join(self.out, "drop"))
                result = self.run_wrapper(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"usage: ssh-door.sh", result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.out, "drop")))

    def test_a_hang_up_leaves_no_drop_file(self):
        # sshd hangs up the session's leader, the wrapper: it waits for the
        # door (which sees the hang-up itself) and then clears up.
        self.account("jcaller", "John Caller")
        wrapper = self.run_wrapper(env={"DOOR_SLEEPS": "1"}, wait=False)
        dir_file = os.path.join(self.out, "dir")
        deadline = time.monotonic() + 10
        while not os.path.exists(dir_file) or not os.path.getsize(dir_file):
            self.assertLess(time.monotonic(), deadline, "the door never started")
            time.sleep(0.01)
        wrapper.send_signal(signal.SIGHUP)
        self.assertEqual(wrapper.wait(10), 129)
        self.assertTrue(os.path.exists(os.path.join(self.out, "ended")),
                        "the wrapper ended before the door")
        with open(dir_file) as f:
            self.assertFalse(os.path.exists(f.read().strip()))


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def main():
    global SOURCE
    if len(sys.argv) < 3:
        sys.exit("usage: test_ssh_door.py ECHOREQ_BINARY SOURCE_DIR")
    SOURCE = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
