#!/usr/bin/python3
"""Where a request goes and who may do what, with the real door in real
processes: a removal on another node while a caller waits at a prompt, a
record the sysop adds, drop files that say "local", and a rescan semaphore
that cannot be written.

    test_where_requests_go.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorharness as h  # noqa: E402

import pyte  # noqa: E402

GONE = "That network has been changed or removed by the sysop."
REPORT = "Please notify SYSOP: Pgm failure in ECHOREQ.EXE"

# Three networks with uplinks and passwords of their own, so that a message
# shows by its header which network it was meant for.
NETWORKS = [
    {"name": "Alpha", "allowance": 5, "uplink": (2, 100, 1, 0), "password": "ALPHAPW"},
    {"name": "Bravo", "allowance": 5, "uplink": (2, 200, 2, 0), "password": "BRAVOPW"},
    {"name": "Charlie", "allowance": 5, "uplink": (2, 300, 3, 0), "password": "CHARLIEPW"},
]


def destination(message):
    """(zone, net, node, point) a stored message is addressed to."""
    node, = struct.unpack_from("<H", message, 166)
    net, zone = struct.unpack_from("<HH", message, 174)
    point, = struct.unpack_from("<H", message, 180)
    return (zone, net, node, point)


def subject(message):
    return message[72:144].split(b"\0")[0].decode("cp437")


def records(home):
    data = home.data()
    return [data[i:i + h.RECORD_SIZE] for i in range(0, len(data), h.RECORD_SIZE)]


def name_of(record):
    return record[95:135].decode("cp437").rstrip()


def start_sysop(home, number=9):
    return h.start_sysop(home, number)


class Case(unittest.TestCase):
    def setUp(self):
        self.doors = []
        self.homes = []

    def tearDown(self):
        for door in self.doors:
            door.close()
        for home in self.homes:
            home.cleanup()

    def home(self, networks=None):
        home = h.Home(networks=[dict(n) for n in (networks or NETWORKS)])
        self.homes.append(home)
        return home

    def keep(self, door):
        self.doors.append(door)
        return door

    def caller(self, home, number=1, env=None, stderr_path=None):
        node, drop = home.node(number)
        return self.keep(h.Door(["--home=" + home.home, drop], cwd=node, env=env,
                                stderr_path=stderr_path))


class ARemovalOnAnotherNode(Case):
    """A caller waits at the request prompt of Bravo (record 2 of Alpha,
    Bravo, Charlie) while the sysop, on another node, removes a record."""

    def caller_at_bravos_prompt(self, home):
        caller = self.caller(home)
        caller.wait_for("Exit to BBS")
        caller.send("3")  # item 3: record 2
        caller.wait_for("You have selected the Bravo Network.")
        caller.send("4")
        caller.wait_for("Echo area name to request: ")
        return caller

    def remove_record(self, home, number):
        sysop = self.keep(start_sysop(home))
        for _ in range(number - 1):
            sysop.send("T")
            sysop.wait_for_screen("Record number %d of" % (number))
        sysop.send("S")
        sysop.wait_for_screen("Record number 1 of 2")
        return sysop

    def test_the_request_goes_to_the_network_the_caller_chose(self):
        home = self.home()
        caller = self.caller_at_bravos_prompt(home)
        self.remove_record(home, 1)  # Alpha goes; Bravo is record 1 now
        self.assertEqual([name_of(r) for r in records(home)], ["Bravo", "Charlie"])

        caller.send("ECHO05\r")
        caller.wait_for("Your request has been processed.")
        sent = h.check_messages(self, home.networks[1]["netmail"])
        self.assertEqual(len(sent), 1, "no request in Bravo's netmail directory")
        message = next(iter(sent.values()))
        self.assertEqual(destination(message), (2, 200, 2, 0))
        self.assertEqual(subject(message), "BRAVOPW")
        self.assertEqual(h.messages(home.networks[2]["netmail"]), {}, "sent to Charlie's uplink")
        self.assertEqual([r[h.ALLOWANCE_AT] for r in records(home)], [4, 5],
                         "Bravo's allowance must pay for Bravo's request")

    def test_a_network_removed_meanwhile_sends_nothing(self):
        home = self.home()
        caller = self.caller_at_bravos_prompt(home)
        self.remove_record(home, 2)  # Bravo itself goes
        caller.send("ECHO05\r")
        caller.wait_for(GONE)
        caller.wait_for("Exit to BBS")  # back at the main menu
        for net in home.networks:
            self.assertEqual(h.messages(net["netmail"]), {}, net["name"])
        self.assertEqual([r[h.ALLOWANCE_AT] for r in records(home)], [5, 5])

    def test_a_field_edit_follows_its_record(self):
        home = self.home()
        editor = self.keep(start_sysop(home, number=8))
        editor.send("T")
        editor.wait_for_screen("Record number 2 of 3")  # Bravo on the form
        self.remove_record(home, 1)  # another sysop removes Alpha meanwhile
        editor.send("N")
        editor.wait_for_screen("New User security level:")
        editor.send("33\r")
        editor.wait_for_screen("Record number 1 of 2")  # Bravo, where it is now
        stored = records(home)
        self.assertEqual([name_of(r) for r in stored], ["Bravo", "Charlie"])
        self.assertEqual([struct.unpack_from("<h", r, 175)[0] for r in stored], [33, 10])


class ANewRecord(Case):
    def test_grants_no_caller_the_editor(self):
        home = self.home(NETWORKS[:1])
        sysop = self.keep(start_sysop(home))
        sysop.send("R")
        sysop.wait_for_screen("Record number 2 of 2")
        sysop.wait_for_screen("M) Sysop security..: 32767")
        sysop.send("Q")
        sysop.wait_for_screen("Exit to BBS")
        sysop.send("1")
        self.assertEqual(sysop.finish(), 0)

        caller = self.caller(home)
        caller.wait_for("Exit to BBS")
        caller.wait_for("<\x1b[D")  # the pointer, drawn once the whole menu stands
        self.assertNotIn(b"Sysop Functions", caller.transcript)
        self.assertIn("2) Alpha", caller.text())
        caller.send("1")
        self.assertEqual(caller.finish(), 0)


def pcboard_sys(user, port_byte):
    """A PCBOARD.SYS block: the fields the door reads at their offsets."""
    block = bytearray(b" " * 128)
    block[11:12] = b"Y"                        # ANSI
    block[18:23] = b"38400"
    block[84:109] = user.encode("cp437").ljust(25)
    struct.pack_into("<H", block, 109, 60)     # minutes left
    block[125] = port_byte
    return bytes(block)


LOCAL_DROP_FILES = {
    "DOOR.SYS with COM0:": ("DOOR.SYS", None),
    "DOOR.SYS with TELNET": ("DOOR.SYS", "TELNET"),
    "PCBOARD.SYS port byte FFh": ("PCBOARD.SYS", None),
    "DOOR32.SYS comm type 0": ("DOOR32.SYS", None),
}


class ADropFileThatSaysLocal(Case):
    """Hosts that run a native door for a remote caller on the standard
    streams write port 0 or comm type 0. The caller must get the call on
    those streams, and the sysop's hot keys must stay out of his reach,
    whether or not his pseudo-terminal is the door's controlling terminal."""

    def drop_file(self, home, kind, port_text):
        directory = os.path.join(home.root, "node1")
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, kind)
        if kind == "DOOR.SYS":
            text = h.door_sys("JOHN CALLER", 20).replace("COM1:", port_text or "COM0:", 1)
            data = text.encode()
        elif kind == "PCBOARD.SYS":
            data = pcboard_sys("JOHN CALLER", 0xFF)
        else:
            data = h.door32_sys("JOHN CALLER", 20, comm_type=0, handle=0).encode()
        with open(path, "wb") as f:
            f.write(data)
        return directory, path

    def shell_that_leaves_a_mark(self, home):
        mark = os.path.join(home.root, "shell-ran")
        shell = os.path.join(home.root, "shell.sh")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\ntouch %s\nexit 0\n" % mark)
        os.chmod(shell, 0o755)
        return shell, mark

    def run_without_controlling_terminal(self, args, cwd, env):
        """The door with a pty as its three streams but no controlling terminal."""
        master, slave = os.openpty()
        process = subprocess.Popen([h.test_dialogue.BINARY, *args], cwd=cwd, env=env,
                                   stdin=slave, stdout=slave, stderr=slave,
                                   start_new_session=True)
        os.close(slave)
        return process, master

    def test_is_the_standard_streams_and_never_the_sysop_console(self):
        for what, (kind, port_text) in LOCAL_DROP_FILES.items():
            for controlling in (True, False):
                with self.subTest(what, controlling_terminal=controlling):
                    home = self.home(NETWORKS[:1])
                    directory, drop = self.drop_file(home, kind, port_text)
                    shell, mark = self.shell_that_leaves_a_mark(home)
                    env = dict(os.environ, SHELL=shell)
                    args = ["--home=" + home.home, drop]
                    if controlling:
                        door = self.keep(h.Door(args, cwd=directory, env=env))
                        door.wait_for("Hello John Caller, welcome")
                        door.send(b"\x1bj")  # ESC j: ALT-J, the shell, on a console
                        door.pump(0.5)
                        door.send("1")
                        self.assertEqual(door.finish(), 0)
                    else:
                        process, master = self.run_without_controlling_terminal(
                            args, directory, env)
                        try:
                            screen = pyte.Screen(80, 25)
                            stream = pyte.ByteStream(screen)
                            seen = self.read_until(master, stream, b"Hello John Caller, welcome")
                            self.assertIn(b"Hello John Caller, welcome", seen)
                            os.write(master, b"\x1bj")
                            self.read_until(master, stream, None, 0.5)
                            os.write(master, b"1")
                            self.assertEqual(process.wait(timeout=15), 0)
                        finally:
                            if process.poll() is None:
                                process.kill()
                                process.wait()
                            os.close(master)
                    self.assertFalse(os.path.exists(mark), "the caller's ESC j ran the shell")

    @staticmethod
    def read_until(fd, stream, text, timeout=10.0):
        import select
        seen = b""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    break
                if not data:
                    break
                seen += data
                stream.feed(data)
                if text is not None and text in seen:
                    break
        return seen


class TheRescanSemaphore(Case):
    def test_a_semaphore_that_cannot_be_written_does_not_undo_the_request(self):
        home = self.home([dict(NETWORKS[0], allowance=1)])
        missing = os.path.join(home.root, "no-such-mailer")
        env = dict(os.environ, FD=missing)
        log_path = os.path.join(home.root, "door-stderr.log")

        caller = self.caller(home, env=env, stderr_path=log_path)
        h.request_from_the_menu(caller, "ECHO05")
        self.assertNotIn(REPORT.encode(), caller.transcript)
        caller.send("1")
        self.assertEqual(caller.finish(), 0)
        self.assertEqual(home.allowance(), 0, "a request that was written must be counted")
        with open(log_path, "rb") as f:
            report = f.read().decode()
        self.assertIn(missing, report)
        self.assertIn("FDRESCAN.NOW", report)
        self.assertIn("No such file or directory", report)
        self.assertEqual(len(home.error_log()), 2, home.error_log())  # the line and what failed

        # Two more calls: the network is refused at the gate; no second request.
        for number in (2, 3):
            caller = self.caller(home, number=number, env=env, stderr_path=log_path)
            caller.wait_for("Exit to BBS")
            caller.send("2")
            caller.wait_for("Sorry but that network is not allowing request at this time.")
            caller.wait_for("Exit to BBS")
            caller.send("1")
            self.assertEqual(caller.finish(), 0)
        sent = h.check_messages(self, home.networks[0]["netmail"])
        self.assertEqual(sorted(h.to_name(m) for m in sent.values()),
                         ["AREAFIX", "SYSOP", "SYSOP"])

    def test_only_the_variable_named_fd_names_the_mailer(self):
        home = self.home(NETWORKS[:1])
        mailer = os.path.join(home.root, "mailer")
        os.mkdir(mailer)
        env = dict(os.environ, SOCK_FD="5", FD=mailer)
        caller = self.caller(home, env=env)
        h.request_from_the_menu(caller, "ECHO05")
        caller.send("1")
        self.assertEqual(caller.finish(), 0)
        with open(os.path.join(mailer, "FDRESCAN.NOW"), "rb") as f:
            self.assertEqual(f.read(), b"X\r\n")
        self.assertEqual(home.error_log(), [])

    def test_a_report_never_reaches_the_callers_screen(self):
        # The door's standard error is the caller's pty here, as under a host
        # that gives a door one terminal for all three streams.
        home = self.home(NETWORKS[:1])
        env = dict(os.environ, FD=os.path.join(home.root, "no-such-mailer"))
        caller = self.caller(home, env=env)
        h.request_from_the_menu(caller, "ECHO05")
        caller.send("1")
        self.assertEqual(caller.finish(), 0)
        self.assertNotIn(b"FDRESCAN", caller.transcript)
        self.assertNotIn(b"no-such-mailer", caller.transcript)


def main():
    h.use_binary(sys.argv[1])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
