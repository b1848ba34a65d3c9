#!/usr/bin/python3
"""Runs every example of README.md.

Each fenced sh block and each indented configuration snippet after the first
two lines carries a marker <!-- test: NAME --> naming the check below that
runs it; a block without a marker, or a marker without a check, fails. The
commands run in a scratch copy of examples/ with ./build/ replaced by the
build directory under test, so the repository's demo is never changed.

Usage: test_readme.py ECHOREQ_BINARY SOURCE_DIR
"""
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

import pyte

DOOR = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
BUILD = os.path.dirname(DOOR)
README = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
WORK = tempfile.mkdtemp(prefix="echoreq-readme-")
shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(WORK, "examples"))

RECORD = 225
ALLOWANCE_OFFSET = 177


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def localise(command):
    return command.replace("./build/", BUILD + "/")


def run(command, env=None, timeout=60):
    merged = dict(os.environ, **(env or {}))
    return subprocess.run(localise(command), shell=True, cwd=WORK, env=merged, timeout=timeout,
                          capture_output=True)


def blocks():
    """(marker, lines) for every marked example after the first two lines."""
    found = []
    body = README.split("\n", 2)[2]
    for match in re.finditer(r"```sh\n(.*?)```\n(<!-- test: ([\w-]+) -->)?", body, re.S):
        found.append((match.group(3), match.group(1).strip("\n").split("\n")))
    for match in re.finditer(r"\n\n((?:    .*\n)+)\n(<!-- test: ([\w-]+) -->)?", body):
        lines = [line[4:] for line in match.group(1).rstrip("\n").split("\n")]
        found.append((match.group(3), lines))
    return found


class BbsScreen(pyte.Screen):
    """A caller's BBS terminal: ESC[2J also homes the cursor, as ANSI.SYS
    and the BBS terminals that follow it do (a VT100 leaves it in place)."""

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()


class Terminal:
    """A program on a pseudo-terminal (its controlling terminal), read through pyte."""

    def __init__(self, command, rows=30):
        self.screen = pyte.Screen(80, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(WORK)
            os.environ["TERM"] = "xterm"
            os.execv("/bin/sh", ["/bin/sh", "-c", localise(command)])
        import fcntl
        import termios
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
        self.status = None

    def text(self):
        return "\n".join(self.screen.display)

    def pump(self, seconds):
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if ready:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            if data:
                self.stream.feed(data)
                return True
            self.reap(5)
        return False

    def expect(self, text, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.text():
                return
            if self.status is not None:
                break
            self.pump(0.2)
        raise Failure(f"screen never showed {text!r}; it shows:\n{self.text()}")

    def send(self, data):
        os.write(self.fd, data)

    def reap(self, timeout):
        deadline = time.time() + timeout
        while self.status is None and time.time() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                break
            self.pump(0.1)
        return self.status

    def close(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


def exit_code(status):
    return os.waitstatus_to_exitcode(status) if status is not None else None


# ---------------------------------------------------------------------------
# The checks.

def check_top_lines():
    first, second = README.split("\n")[:2]
    expected_build = "cmake -S . -B build && cmake --build build -j && "
    check(first.strip().startswith(expected_build), "line 1 does not build the door first")
    check(second.strip().startswith(expected_build), "line 2 does not build the tests first")
    # Line 2 is what .ci/run runs; building again here would only repeat the
    # build that produced the binary under test.
    ci = open(os.path.join(SOURCE, ".ci", "run"), encoding="utf-8").read()
    check("sed -n 2p README.md" in ci, ".ci/run does not run the README's test command")
    # Line 1: the demo door in local mode on a terminal, left with ALT-X.
    door = first.strip()[len(expected_build):]
    terminal = Terminal(door)
    try:
        terminal.expect("press a key to continue")
        terminal.send(b" ")
        terminal.expect("welcome to Quorix's AreaFix door")
        terminal.expect("FidoNet")
        terminal.expect("HarbourNet")
        terminal.send(b"\x1bx")
        status = terminal.reap(15)
        check(exit_code(status) == 0, f"the demo door ended with {status}")
    finally:
        terminal.close()


def check_install(lines):
    check(lines[0].startswith("cmake -S . -B build"), "the install block does not build first")
    home = os.path.join(WORK, "home")
    os.makedirs(home)
    result = run(lines[1].replace(" build ", f" {BUILD} "), env={"HOME": home})
    check(result.returncode == 0, f"cmake --install failed: {result.stderr.decode()}")
    for name in ("bin/echoreq", "bin/echoreq-view", "share/man/man1/echoreq.1"):
        check(os.path.exists(os.path.join(home, "echoreq", name)), f"{name} was not installed")
    man = subprocess.run(["man", "-l", os.path.join(home, "echoreq/share/man/man1/echoreq.1")],
                         capture_output=True, env=dict(os.environ, MANWIDTH="80"))
    check(man.returncode == 0 and b"--home" in man.stdout.replace(b"\xe2\x80\x90", b"-"),
          "the manual page does not format")


def check_version_help(lines):
    for line in lines:
        result = run(line)
        check(result.returncode == 0, f"{line} exits with {result.returncode}")
        out = result.stdout.decode()
        if "--version" in line:
            check(re.fullmatch(r"echoreq 4\.1\S*\n", out), f"{line} printed {out!r}")
        else:
            check(out.startswith("Usage: echoreq"), f"{line} printed {out!r}")


def strip_telnet(data):
    out = bytearray()
    i = 0
    while i < len(data):
        if data[i] == 255 and i + 1 < len(data):
            command = data[i + 1]
            if command == 255:
                out.append(255)
                i += 2
            elif 251 <= command <= 254:
                i += 3
            elif command == 250:
                end = data.find(b"\xff\xf0", i)
                i = len(data) if end < 0 else end + 2
            else:
                i += 2
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def check_socat(lines):
    check(len(lines) == 1 and "bind=127.0.0.1" in lines[0], "the listener is not on loopback")
    port = free_port()
    command = localise(lines[0].replace("TCP-LISTEN:2323", f"TCP-LISTEN:{port}"))
    listener = subprocess.Popen(command, shell=True, cwd=WORK, start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        client = None
        for _ in range(50):
            try:
                client = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                time.sleep(0.1)
        check(client is not None, "the socat listener does not answer")
        screen = BbsScreen(80, 25)
        stream = pyte.Stream(screen)
        closed = False

        def expect(text, timeout=20):
            nonlocal closed
            deadline = time.time() + timeout
            while time.time() < deadline:
                if text in "\n".join(screen.display):
                    return
                if closed:
                    break
                ready, _, _ = select.select([client], [], [], 0.2)
                if ready:
                    data = client.recv(65536)
                    if not data:
                        closed = True
                    stream.feed(strip_telnet(data).decode("cp437"))
            raise Failure(f"the caller never saw {text!r}; the screen shows:\n"
                          + "\n".join(screen.display))

        expect("press a key to continue")
        client.sendall(b" ")
        expect("Hello Test Caller, welcome to Quorix's AreaFix door")
        client.sendall(b"2")
        expect("You have selected the FidoNet Network.")
        client.sendall(b"4")
        expect("Echo area name to request:")
        client.sendall(b"linux_bbs\r")
        expect("Your request has been processed.")
        expect("Exit to BBS")
        client.sendall(b"1")
        expect("Thank you for using the Quorix Areafix door by ")
        deadline = time.time() + 15
        while not closed and time.time() < deadline:
            ready, _, _ = select.select([client], [], [], 0.2)
            if ready and not client.recv(65536):
                closed = True
        check(closed, "the door did not hang up after the closing screen")
        client.close()
    finally:
        os.killpg(listener.pid, signal.SIGTERM)
        listener.wait(10)
    netmail = os.path.join(WORK, "examples/demo/netmail/fidonet")
    message = os.path.join(netmail, "2.msg")
    check(os.path.exists(message), f"no request in {netmail}: {sorted(os.listdir(netmail))}")
    data = open(message, "rb").read()
    check(len(data) == 590, f"the request is {len(data)} bytes")
    mode = os.stat(message).st_mode & 0o777
    check(mode == 0o600, f"the request has mode {mode:o}, not owner-only 600")
    check(data[36:44] == b"AREAFIX\0", "the request is not addressed to AREAFIX")
    text = data[190:].split(b"\0")[0]
    check(text == b"+LINUX_BBS\r---\r" or text.endswith(b"\r+LINUX_BBS\r---\r"),
          f"the request's text is {text!r}")
    records = open(os.path.join(WORK, "examples/demo/ECHOREQ.DAT"), "rb").read()
    check(len(records) == 2 * RECORD, "ECHOREQ.DAT changed size")
    check(records[ALLOWANCE_OFFSET] == 24, f"FidoNet allowance is {records[ALLOWANCE_OFFSET]}")


def fts_message():
    """A request as the door writes it, built from the FTS-0001 offsets."""
    m = bytearray(b" " * 590)
    for offset, width, text in ((0, 36, b"Test Caller"), (36, 36, b"AREAFIX"),
                                (72, 72, b"FIDOSECRET")):
        field = (text + b"\0")[:width]
        m[offset:offset + len(field)] = field
    m[144:164] = b"23 Dec 26  12:00:00 "
    for offset, value in ((166, 250), (168, 1701), (172, 2452), (174, 2452), (176, 2),
                          (178, 2), (186, 896)):
        struct.pack_into("<h", m, offset, value)
    body = b"+LINUX_BBS\r---\r\0\r"
    m[190:190 + len(body)] = body
    return bytes(m)


def check_crashmail(lines):
    if not shutil.which("crashmail"):
        raise Failure("crashmail is not installed")
    ftn = os.path.join(WORK, "ftn")
    for sub in ("inb", "outb", "tmp", "bad", "netmail/fidonet", "netmail/harbour"):
        os.makedirs(os.path.join(ftn, sub), exist_ok=True)
    header = [f'SYSOP "Sysop"', f'LOGFILE "{ftn}/crashmail.log"', "LOGLEVEL 5",
              f'INBOUND "{ftn}/inb"', f'OUTBOUND "{ftn}/outb"', f'TEMPDIR "{ftn}/tmp"',
              f'CREATEPKTDIR "{ftn}/tmp"', f'PACKETDIR "{ftn}/outb"',
              f'DUPEFILE "{ftn}/dupes" 200', f'STATSFILE "{ftn}/stats"']
    snippet = [line.replace("/var/spool/ftn", ftn) for line in lines]
    prefs = os.path.join(ftn, "crashmail.prefs")
    with open(prefs, "w") as f:
        f.write("\n".join(header + snippet + [f'AREA "BAD" 2:2452/1701 MSG "{ftn}/bad"']) + "\n")
    # The door's own request from the socat check when there is one.
    target = os.path.join(ftn, "netmail/fidonet")
    door_message = os.path.join(WORK, "examples/demo/netmail/fidonet/2.msg")
    open(os.path.join(target, "1.msg"), "wb").close()
    if os.path.exists(door_message):
        shutil.copy(door_message, os.path.join(target, "2.msg"))
    else:
        print("  (no request from the door; tossing one built from the message layout)")
        with open(os.path.join(target, "2.msg"), "wb") as f:
            f.write(fts_message())
    result = subprocess.run(["crashmail", "SETTINGS", prefs, "SCAN"], capture_output=True,
                            timeout=60)
    check(result.returncode == 0, f"crashmail failed: {result.stdout.decode()}")
    # Hold for pickup: an unpacked netmail packet of the hold flavour for
    # 2:2452/250 (net 0x0994, node 0x00fa) in the outbound.
    packet = os.path.join(ftn, "outb", "099400fa.hut")
    check(os.path.exists(packet), f"no held packet for the uplink: {result.stdout.decode()}")
    check(not os.listdir(os.path.join(ftn, "bad")), "crashmail put the request in BAD")


def check_hpt(lines):
    # hpt is not packaged for the test machines; its snippet is checked for
    # the same directories and addresses as the crashmail one.
    crashmail = "\n".join(dict(blocks()).get("crashmail", []))
    for line in lines:
        _, _, directory, _, address = line.split()
        check(f'MSG "{directory}"' in crashmail and address in crashmail,
              f"the hpt line {line!r} does not match the crashmail configuration")


def check_rescan(lines):
    mailer = os.path.join(WORK, "mailer")
    os.makedirs(mailer)
    marker = os.path.join(WORK, "scanned")
    command = re.sub(r"FD=\S+", f"FD={mailer}", lines[0])
    env = {"TOSSER_SCAN": f"touch {marker}"}
    result = run(command, env=env)
    check(result.returncode == 0 and not os.path.exists(marker), "scanned without a semaphore")
    with open(os.path.join(mailer, "FDRESCAN.NOW"), "wb") as f:
        f.write(b"X\r\n")
    result = run(command, env=env)
    check(result.returncode == 0 and os.path.exists(marker), "no scan for the semaphore")
    check(not os.path.exists(os.path.join(mailer, "FDRESCAN.NOW")), "the semaphore stayed")


def check_view(lines):
    result = run(lines[0])
    check(result.returncode == 0, f"echoreq-view failed: {result.stderr.decode()}")
    rows = result.stdout.decode("utf-8").split("\n")
    check(len(rows) == 51 and rows[50] == "", f"{len(rows) - 1} rows printed")
    check(rows[0].startswith("\u2554\u2550"), f"the help file's box is missing: {rows[0]!r}")
    check(all(re.fullmatch(r"[0-9A-F]{160}", row) for row in rows[25:50]), "bad attribute rows")
    check(rows[25][:2] == "09", f"the box is not bright blue: {rows[25][:2]}")


CHECKS = {
    "install": check_install,
    "version-help": check_version_help,
    "socat": check_socat,
    "crashmail": check_crashmail,
    "hpt": check_hpt,
    "rescan": check_rescan,
    "view": check_view,
}


def main():
    failures = 0
    todo = [("top lines", check_top_lines)]
    for marker, lines in blocks():
        if marker is None:
            todo.append((f"unmarked {lines[0]!r}", lambda: check(False, "no test marker")))
        elif marker not in CHECKS:
            todo.append((marker, lambda: check(False, "no check of that name")))
        else:
            todo.append((marker, lambda f=CHECKS[marker], l=lines: f(l)))
    # The socat check makes the request that the crashmail check tosses.
    order = ["top lines", "install", "version-help", "view", "socat", "crashmail"]
    todo.sort(key=lambda item: order.index(item[0]) if item[0] in order else len(order))
    for name, step in todo:
        try:
            step()
            print(f"ok    {name}")
        except (Failure, subprocess.TimeoutExpired, OSError) as e:
            failures += 1
            print(f"FAIL  {name}: {e}")
    shutil.rmtree(WORK, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
