#!/usr/bin/python3
"""Runs every example of README.md as a reader would.

Each fenced block and each indented configuration after the first two lines
carries a marker <!-- test: NAME --> naming the check below that runs it; a
block without a marker, or a marker without a check, fails. The checks run
in the order of CHECKS, as a sysop follows the guide: the door installed,
a door directory made, crashmail configured, a caller's requests made
through ENiGMA's entry, the rescan script tossing them.

Everything runs in a scratch directory that holds a copy of examples/ and a
link "build" to the build directory under test, so the commands run as they
are written. The only changes are the ones the README asks of the reader:
its directories (PATHS) are put in the scratch directory, and HOME is the
scratch directory's home/.

Usage: test_readme.py ECHOREQ_BINARY SOURCE_DIR
"""
import json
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

import needs

SSHD = "/usr/sbin/sshd"

needs.require(programs=[("socat", "socat"), ("crashmail", "crashmail"), ("man", "man-db"),
                        ("node", "nodejs"), ("tmux", "tmux"), (SSHD, "openssh-server"),
                        ("ssh", "openssh-client"), ("ssh-keygen", "openssh-client"),
                        ("unshare", "util-linux")],
              modules=[("pyte", "python3-pyte")],
              node_modules=[("hjson", "hjson")])
import pyte  # noqa: E402

DOOR = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
BUILD = os.path.dirname(DOOR)
README = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
# Short: a record's paths hold 40 characters.
WORK = tempfile.mkdtemp(prefix="er", dir="/tmp")
shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(WORK, "examples"), symlinks=True)
os.symlink(BUILD, os.path.join(WORK, "build"))
HOME = os.path.join(WORK, "home")
os.makedirs(HOME)
# The directories the README tells the reader to put their own in place of.
PATHS = {
    "/bbs/doors/echoreq": os.path.join(WORK, "door"),
    "/var/spool/ftn": os.path.join(WORK, "ftn"),
    "/etc/crashmail": os.path.join(WORK, "etc"),
}
os.makedirs(PATHS["/etc/crashmail"])
FTN = PATHS["/var/spool/ftn"]
DOOR_DIR = PATHS["/bbs/doors/echoreq"]

RECORD = 225
ALLOWANCE_OFFSET = 177
NETMAIL_OFFSET, NETMAIL_WIDTH = 135, 40


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def localise(text):
    for path, mine in PATHS.items():
        text = text.replace(path, mine)
    return text


def environment(extra=None):
    return dict(os.environ, HOME=HOME, **(extra or {}))


def run(command, env=None, timeout=60):
    return subprocess.run(localise(command), shell=True, cwd=WORK, env=environment(env),
                          timeout=timeout, capture_output=True)


def run_ok(command, env=None):
    result = run(command, env)
    check(result.returncode == 0,
          f"{command} exits with {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result


def blocks():
    """(marker, lines) for every example after the first two lines."""
    found = []
    body = README.split("\n", 2)[2]
    for match in re.finditer(r"```\w*\n(.*?)```\n(<!-- test: ([\w-]+) -->)?", body, re.S):
        found.append((match.group(3), match.group(1).strip("\n").split("\n")))
    for match in re.finditer(r"\n\n((?:    .*\n)+)\n(<!-- test: ([\w-]+) -->)?", body):
        lines = [line[4:] for line in match.group(1).rstrip("\n").split("\n")]
        found.append((match.group(3), lines))
    return found


def block(marker):
    return dict(blocks())[marker]


class BbsScreen(pyte.Screen):
    """A caller's BBS terminal: ESC[2J also homes the cursor, as ANSI.SYS
    and the BBS terminals that follow it do (a VT100 leaves it in place)."""

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()


class Screenful:
    """What a caller sees: self.screen, fed by pump(); ended() once the other
    side is gone."""

    def text(self):
        return "\n".join(self.screen.display)

    def expect(self, text, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.text():
                return
            if self.ended():
                break
            self.pump(0.2)
        raise Failure(f"the screen never showed {text!r}; it shows:\n{self.text()}")


class Terminal(Screenful):
    """A program on a pseudo-terminal (its controlling terminal), read through pyte."""

    def __init__(self, argv, cwd=WORK, env=None, screen=None, rows=30, whole_env=False):
        """With `whole_env`, `env` is the program's whole environment (and
        TERM), as node-pty starts a program; otherwise it is added to ours."""
        self.screen = screen or pyte.Screen(80, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            base = dict(env or {}) if whole_env else environment(env)
            os.execve(argv[0], argv, dict(base, TERM="xterm"))
        import fcntl
        import termios
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ,
                    struct.pack("HHHH", self.screen.lines, 80, 0, 0))
        self.status = None
        self.eof = False

    def ended(self):
        return self.status is not None or self.eof

    def pump(self, seconds):
        if self.eof:
            time.sleep(seconds)
            return False
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if ready:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            if data:
                self.stream.feed(data)
                return True
            # The program's end of the terminal is closed: nothing more
            # comes, and reap waits for the process itself.
            self.eof = True
        return False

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


def shell_terminal(command, **kwargs):
    return Terminal(["/bin/sh", "-c", localise(command)], **kwargs)


def local_demo(terminal):
    """The door in local mode on the demo's networks, left with ALT-X."""
    try:
        terminal.expect("press a key to continue")
        terminal.send(b" ")
        terminal.expect("welcome to Quorix's AreaFix door")
        terminal.expect("FidoNet")
        terminal.expect("HarbourNet")
        terminal.send(b"\x1bx")
        status = terminal.reap(15)
        check(exit_code(status) == 0, f"the door ended with {status}")
    finally:
        terminal.close()


# Requests a caller makes: the main menu key of the network, its name and
# the echo requested.
REQUESTS = [("2", "FidoNet", "linux_bbs"), ("3", "HarbourNet", "hbr_code")]


def request_echoes(caller, requests):
    """A caller's whole call: the help file, one request per network, exit."""
    caller.expect("press a key to continue")
    caller.send(b" ")
    caller.expect("Hello Test Caller, welcome to Quorix's AreaFix door")
    for key, network, echo in requests:
        caller.expect("Exit to BBS")
        caller.send(key.encode())
        caller.expect(f"You have selected the {network} Network.")
        caller.send(b"4")
        caller.expect("Echo area name to request:")
        caller.send(echo.encode() + b"\r")
        caller.expect("Your request has been processed.")
    caller.expect("Exit to BBS")
    caller.send(b"1")
    caller.expect("Thank you for using the Quorix Areafix door by ")


def check_request(path, echo):
    check(os.path.exists(path),
          f"no request in {os.path.dirname(path)}: {sorted(os.listdir(os.path.dirname(path)))}")
    data = open(path, "rb").read()
    check(len(data) == 590, f"the request {path} is {len(data)} bytes")
    mode = os.stat(path).st_mode & 0o777
    check(mode == 0o600, f"the request has mode {mode:o}, not owner-only 600")
    check(data[36:44] == b"AREAFIX\0", "the request is not addressed to AREAFIX")
    text = data[190:].split(b"\0")[0]
    wanted = b"+" + echo.upper().encode() + b"\r---\r"
    check(text == wanted or text.endswith(b"\r" + wanted), f"the request's text is {text!r}")


# ---------------------------------------------------------------------------
# The checks.

def check_top_lines():
    first, second = (line.strip() for line in README.split("\n")[:2])
    configure = "cmake -S . -B build"
    build = 'cmake --build build -j"$(nproc)"'
    demo_build = f"{configure} && {build} --target echoreq && "
    check(first.startswith(demo_build), "line 1 does not build the door alone first")
    check(second == "tests/run-all.sh", "line 2 is not the script that runs every test")
    script = os.path.join(SOURCE, "tests", "run-all.sh")
    setup = os.path.join(SOURCE, "tests", "setup-debian.sh")
    check(os.access(script, os.X_OK) and os.access(setup, os.X_OK),
          "tests/run-all.sh or tests/setup-debian.sh is not executable")
    # The script installs the tests' needs, then builds everything and runs
    # ctest; .ci/run runs the same script. Running it here would only repeat
    # the build that produced the binary under test.
    steps = [line.strip() for line in open(script, encoding="utf-8")
             if line.strip() and not line.startswith("#")]
    wanted = ["tests/setup-debian.sh", "cmake -S . -B build", 'cmake --build build -j"$jobs"']
    check(all(step in steps for step in wanted) and steps[-1].startswith("ctest --test-dir build")
          and steps.index(wanted[0]) < steps.index(wanted[1]) < steps.index(wanted[2]),
          "tests/run-all.sh does not install the tests' needs and build everything first")
    ci = open(os.path.join(SOURCE, ".ci", "run"), encoding="utf-8").read()
    check("\ntests/run-all.sh\n" in ci, ".ci/run does not run the README's test command")
    check("tests/setup-debian.sh" in ci, ".ci/run does not install through tests/setup-debian.sh")
    # Line 1: the demo door in local mode on a terminal.
    local_demo(shell_terminal(first[len(demo_build):]))


def check_install(lines):
    for line in lines:
        run_ok(line)
    prefix = os.path.join(HOME, "echoreq")
    for name in ("bin/echoreq", "bin/echoreq-view", "bin/ftn-rescan.sh", "bin/ssh-door.sh",
                 "share/man/man1/echoreq.1", "share/man/man1/echoreq-view.1"):
        check(os.path.exists(os.path.join(prefix, name)), f"{name} was not installed")
    for script in ("ftn-rescan.sh", "ssh-door.sh"):
        check(os.access(os.path.join(prefix, "bin", script), os.X_OK),
              f"{script} is not installed as a program")
    for page, sections in (("echoreq.1", ("EXIT STATUS", "FILES", "ENVIRONMENT", "--home",
                                          "--requests", "ECHOREQ.LOG")),
                           ("echoreq-view.1", ("EXIT STATUS", "--cells"))):
        man = subprocess.run(["man", "-l", os.path.join(prefix, "share/man/man1", page)],
                             capture_output=True, env=dict(os.environ, MANWIDTH="80"))
        text = man.stdout.replace(b"\xe2\x80\x90", b"-").decode()
        for section in sections:
            check(man.returncode == 0 and section in text, f"{page} lacks {section}")


def check_version_help(lines):
    for line in lines:
        result = run_ok(line)
        out = result.stdout.decode()
        if "--version" in line:
            check(re.fullmatch(r"echoreq 4\.1\S*\n", out), f"{line} printed {out!r}")
        else:
            check(out.startswith("Usage: echoreq"), f"{line} printed {out!r}")


def check_view(lines):
    result = run_ok(lines[0])
    rows = result.stdout.decode("utf-8").split("\n")
    check(len(rows) == 51 and rows[50] == "", f"{len(rows) - 1} rows printed")
    check(rows[0].startswith("\u2554\u2550"), f"the help file's box is missing: {rows[0]!r}")
    check(all(re.fullmatch(r"[0-9A-F]{160}", row) for row in rows[25:50]), "bad attribute rows")
    check(rows[25][:2] == "09", f"the box is not bright blue: {rows[25][:2]}")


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


class TelnetCaller(Screenful):
    """A caller on a TCP connection, its screen a BBS terminal."""

    def __init__(self, client):
        self.client = client
        self.screen = BbsScreen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.closed = False

    def ended(self):
        return self.closed

    def pump(self, seconds):
        ready, _, _ = select.select([self.client], [], [], seconds)
        if ready:
            data = self.client.recv(65536)
            if not data:
                self.closed = True
            self.stream.feed(strip_telnet(data).decode("cp437"))

    def send(self, data):
        self.client.sendall(data)


def check_socat(lines):
    check(len(lines) == 1 and "bind=127.0.0.1" in lines[0], "the listener is not on loopback")
    # The port is the one thing changed: another test may be using 2323.
    port = free_port()
    command = localise(lines[0].replace("TCP-LISTEN:2323", f"TCP-LISTEN:{port}"))
    listener = subprocess.Popen(command, shell=True, cwd=WORK, start_new_session=True,
                                env=environment(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
    try:
        client = None
        for _ in range(50):
            try:
                client = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                time.sleep(0.1)
        check(client is not None, "the socat listener does not answer")
        caller = TelnetCaller(client)
        request_echoes(caller, REQUESTS[:1])
        deadline = time.time() + 15
        while not caller.closed and time.time() < deadline:
            caller.pump(0.2)
        check(caller.closed, "the door did not hang up after the closing screen")
        client.close()
    finally:
        os.killpg(listener.pid, signal.SIGTERM)
        listener.wait(10)
    check_request(os.path.join(WORK, "examples/demo/netmail/fidonet/2.msg"), "linux_bbs")
    records = open(os.path.join(WORK, "examples/demo/ECHOREQ.DAT"), "rb").read()
    check(len(records) == 2 * RECORD, "ECHOREQ.DAT changed size")
    check(records[ALLOWANCE_OFFSET] == 24, f"FidoNet allowance is {records[ALLOWANCE_OFFSET]}")


def check_door_directory(lines):
    check(lines[0].startswith("examples/make_demo.py "), "the block does not make a directory")
    helped = run_ok("examples/make_demo.py --help")
    check(helped.stdout.startswith(b"usage: make_demo.py"), "make_demo.py --help prints no usage")
    check(not os.path.exists(DOOR_DIR), "make_demo.py --help wrote something")
    for line in lines[:-1]:
        run_ok(line)
    data = os.path.join(DOOR_DIR, "ECHOREQ.DAT")
    mode = os.stat(data).st_mode & 0o777
    check(mode == 0o600, f"ECHOREQ.DAT has mode {mode:o}, not owner-only 600")
    check(os.path.islink(os.path.join(DOOR_DIR, "echoreq")), "the door is not linked in")
    local_demo(shell_terminal(lines[-1]))


def check_manual(lines):
    # Formatted for a reader (man formats without a pager when its output
    # is no terminal).
    for line in lines:
        result = run_ok(line)
        text = result.stdout.replace(b"\xe2\x80\x90", b"-").decode()
        check("EXIT STATUS" in text and "--check" in text, f"{line} shows no echoreq manual")


def check_setup_check(lines):
    for line in lines:
        result = run_ok(line)
        out = result.stdout.decode()
        check(out.endswith("echoreq --check: all is well\n"), f"{line} printed {out!r}")


def check_check_output(lines):
    # The README's example: the door directory with its HarbourNet netmail
    # directory gone.
    netmail = os.path.join(DOOR_DIR, "netmail", "harbour")
    shutil.move(netmail, netmail + ".away")
    try:
        result = run(os.path.join(DOOR_DIR, "echoreq") + " --check")
    finally:
        shutil.move(netmail + ".away", netmail)
    check(result.returncode == 1, f"--check exits with {result.returncode}")
    check(result.stdout.decode() == localise("\n".join(lines) + "\n"),
          f"--check printed {result.stdout.decode()!r}")


def check_error_log(lines):
    check(len(lines) == 2, "the error log example is not two lines")
    check(re.fullmatch(r"ECHOREQ\.EXE ERROR  \d+  AT LINE  \d+  ON \d\d-\d\d-\d{4} AT "
                       r"\d\d:\d\d:\d\d", lines[0]), f"{lines[0]!r} is no log line")
    check(lines[1].startswith("    ") and not lines[1].startswith("     "),
          f"{lines[1]!r} is not indented by four blanks")


def check_crashmail(lines):
    # The reader saves the block as /etc/crashmail/crashmail.prefs.
    text = "\n".join(lines) + "\n"
    for key in ("LOGFILE", "STATSFILE", "OUTBOUND", "NODE", "ROUTE", "NETMAIL", "ALLOWKILLSENT"):
        check(re.search(rf"^{key}\b", text, re.M), f"the crashmail block has no {key}")
    check("crashmail.prefs" in README and "/etc/crashmail/crashmail.prefs" in README,
          "the README does not say where crashmail.prefs goes")
    with open(localise("/etc/crashmail/crashmail.prefs"), "w") as f:
        f.write(localise(text))


def check_ftn_directories(lines):
    for line in lines:
        run_ok(line)


def netmail_areas():
    """{own address: directory} from the crashmail block's NETMAIL lines."""
    areas = {}
    for line in block("crashmail"):
        match = re.fullmatch(r'NETMAIL "[^"]+" (\S+) MSG "([^"]+)"', line)
        if match:
            areas[match.group(1)] = match.group(2)
    return areas


def set_netmail_directories(path):
    """What the README asks for in the record editor: each record's netmail
    directory is the NETMAIL area of its own address."""
    records = bytearray(open(path, "rb").read())
    areas = netmail_areas()
    for start in range(0, len(records), RECORD):
        zone, net, node, point = struct.unpack_from("<4h", records, start + 8)
        own = f"{zone}:{net}/{node}" + (f".{point}" if point else "")
        directory = localise(areas[own]) + "/"
        check(len(directory) <= NETMAIL_WIDTH, f"{directory} does not fit the record")
        records[start + NETMAIL_OFFSET:start + NETMAIL_OFFSET + NETMAIL_WIDTH] = \
            directory.encode().ljust(NETMAIL_WIDTH, b" ")
    with open(path, "r+b") as f:
        f.write(records)


def parse_hjson(text):
    script = ("let t='';process.stdin.on('data',d=>t+=d).on('end',()=>"
              "console.log(JSON.stringify(require('hjson').parse(t))))")
    result = subprocess.run(["node", "-e", script], input=text.encode(), capture_output=True,
                            env=dict(os.environ, NODE_PATH=needs.NODE_MODULES))
    check(result.returncode == 0, f"the entry is not HJSON: {result.stderr.decode()}")
    return json.loads(result.stdout)


def walk(value):
    """Every (key, value) pair of a parsed document, at any depth."""
    if isinstance(value, dict):
        for key, inner in value.items():
            yield key, inner
            yield from walk(inner)
    elif isinstance(value, list):
        for inner in value:
            yield from walk(inner)


# A menu file of ENiGMA's layout: a "menus" block whose doors menu
# (doorsMainMenu) has a "submit" list.
ENIGMA_MENUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures",
                            "enigma-doors.hjson")
ENIGMA_DOORS_MENU = "doorsMainMenu"


def check_enigma_item(lines):
    item = parse_hjson("\n".join(lines))
    check(item.get("value", {}).get("command") == "E", f"the item is {item}")
    check(item.get("action") == "@menu:doorEchoreq", f"the item leads to {item.get('action')}")
    check(f"`{ENIGMA_DOORS_MENU}`" in README, f"the README does not name {ENIGMA_DOORS_MENU}")


def closing_line(lines, first):
    """The line that closes the list or object opening on line `first`: its
    brackets counted outside quoted strings and comments."""
    depth = 0
    for i in range(first, len(lines)):
        line = re.sub(r'"(?:[^"\\]|\\.)*"', '""', lines[i]).split("//")[0].split("#")[0]
        for c in line:
            if c in "{[":
                depth += 1
            elif c in "}]":
                depth -= 1
                if depth == 0:
                    return i
    raise Failure(f"line {first + 1} of the menu file is never closed")


def paste(lines, first, block, at_end):
    """`block` pasted as a sysop pastes it into the list or object that opens
    on line `first`: after that line, or before the line that closes it."""
    where = closing_line(lines, first) if at_end else first + 1
    return lines[:where] + block + lines[where:]


def menu_file_with_the_door(at_end):
    """ENiGMA's menu file with the README's two entries added as it says:
    the item into the doors menu's submit list, the door's entry into the
    menus block."""
    lines = open(ENIGMA_MENUS, encoding="utf-8").read().split("\n")
    doors_menu = next(i for i, line in enumerate(lines) if f"{ENIGMA_DOORS_MENU}: {{" in line)
    submit = next(i for i in range(doors_menu, len(lines)) if "submit: [" in lines[i])
    lines = paste(lines, submit, block("enigma-item"), at_end)
    menus = next(i for i, line in enumerate(lines) if "menus: {" in line)
    return "\n".join(paste(lines, menus, block("enigma"), at_end))


def check_enigma(lines):
    check(lines[0] == "doorEchoreq: {", f"the entry starts with {lines[0]!r}")
    stock = parse_hjson(open(ENIGMA_MENUS, encoding="utf-8").read())
    for at_end in (False, True):
        document = parse_hjson(menu_file_with_the_door(at_end))
        menus = document.get("menus", {})
        # Nothing of the file is lost, and the door's two entries are there.
        check(set(menus) == set(stock["menus"]) | {"doorEchoreq"},
              f"the menus are {sorted(menus)}")
        submit = menus[ENIGMA_DOORS_MENU]["submit"]
        old = stock["menus"][ENIGMA_DOORS_MENU]["submit"]
        check(len(submit) == len(old) + 1 and all(item in submit for item in old),
              f"the doors menu's items are {submit}")
        check(parse_hjson("\n".join(block("enigma-item"))) in submit, "the item is missing")
        check(menus["doorEchoreq"] == parse_hjson("\n".join(lines))["doorEchoreq"],
              "the door's entry changed")
    pairs = list(walk(document))
    keys = {key for key, _ in pairs}
    texts = {value for _, value in pairs if isinstance(value, str)}
    entry = menus["doorEchoreq"]
    check(entry.get("module") == "abracadabra", "the entry is no abracadabra door")
    config = entry.get("config", {})
    # Every key and value the README's text names about the entry; the
    # environment's names, which it names for being gone, aside.
    row = re.search(r"^\| ENiGMA½ \|.*$", README, re.M).group(0)
    start = README.index("ENiGMA½'s menus are HJSON")
    end = README.index("ENiGMA½'s socket mode")
    prose = row + re.sub(r"```hjson\n.*?```", "", README[start:end], flags=re.S)
    for span in re.findall(r"`([^`]+)`", prose):
        pair = re.fullmatch(r"(\w+): (\S+)", span)
        if pair:
            check((pair.group(1), pair.group(2)) in pairs, f"the entry has no {span}")
        elif span == "socket":
            check(config.get("io") != "socket", "the entry uses the socket mode")
        elif re.fullmatch(r"[a-z]\w*", span):
            check(span in keys or span in texts, f"the README names {span}, the entry has none")
    check(config.get("dropFileType") == "DOOR32", "the entry does not write DOOR32.SYS")
    check(config.get("args") == ["--charset=cp437", "{dropFilePath}"],
          f"args are {config.get('args')}")
    check(set(config.get("env", {})) == {"FD"}, f"env is {config.get('env')}")
    check(config["env"]["FD"] == "/var/spool/ftn", "FD is not the FTN directory of the README")
    check(config["cmd"] == "/bbs/doors/echoreq/echoreq", "cmd is not the door directory's link")

    # The door started as ENiGMA starts it: cmd with the drop file it wrote
    # for the node, on a pseudo-terminal (node-pty) whose environment is the
    # entry's env and TERM alone, in the door's directory.
    set_netmail_directories(os.path.join(DOOR_DIR, "ECHOREQ.DAT"))
    argv = [localise(config["cmd"])] + [
        arg.replace("{dropFilePath}", os.path.join(DOOR_DIR, "node1", "DOOR32.SYS"))
        for arg in config["args"]]
    env = {name: localise(value) for name, value in config["env"].items()}
    caller = Terminal(argv, cwd=os.path.dirname(argv[0]), env=env, screen=BbsScreen(80, 25),
                      whole_env=True)
    try:
        request_echoes(caller, REQUESTS)
        check(exit_code(caller.reap(15)) == 0, "the door did not end with 0")
    finally:
        caller.close()
    areas = netmail_areas()
    check_request(localise(areas["2:2452/1701"]) + "/2.msg", "linux_bbs")
    check_request(localise(areas["21:3/150.2"]) + "/2.msg", "hbr_code")
    check(os.path.exists(os.path.join(FTN, "FDRESCAN.NOW")), "no semaphore in FD")


def listen_everywhere():
    """A listening socket on a port the system picks, on every interface, as
    node's server.listen(0) opens one."""
    if socket.has_dualstack_ipv6():
        try:
            return socket.create_server(("", 0), family=socket.AF_INET6, dualstack_ipv6=True)
        except OSError:
            pass
    return socket.create_server(("", 0))


def check_enigma_socket(lines):
    config = parse_hjson("\n".join(lines)).get("config", {})
    stdio = parse_hjson("\n".join(block("enigma")))["doorEchoreq"]["config"]
    check(config.get("io") == "socket", f"io is {config.get('io')}")
    # The same door, drop file and environment as the stdio entry; only the
    # way to the caller differs.
    for key in ("name", "dropFileType", "cmd", "encoding", "env"):
        check(config.get(key) == stdio.get(key), f"{key} differs from the stdio entry")
    args = config.get("args", [])
    check(args[-1:] == ["{dropFilePath}"] and "--line=connect:127.0.0.1:{srvPort}" in args,
          f"args are {args}")
    check("every interface" in README[README.index("ENiGMA½'s socket mode"):][:400],
          "the README does not say that ENiGMA listens on every interface")

    # The door started as ENiGMA's socket mode starts it: ENiGMA's port on
    # every interface, which the door connects to over the loopback
    # interface, and the entry's env as the door's whole environment.
    server = listen_everywhere()
    server.settimeout(20)
    port = server.getsockname()[1]
    argv = [localise(config["cmd"])] + [
        arg.replace("{srvPort}", str(port))
           .replace("{dropFilePath}", os.path.join(DOOR_DIR, "node1", "DOOR32.SYS"))
        for arg in args]
    door = subprocess.Popen(argv, cwd=os.path.dirname(argv[0]),
                            env={k: localise(v) for k, v in config["env"].items()},
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    try:
        connection, _ = server.accept()
        caller = TelnetCaller(connection)
        caller.expect("press a key to continue")
        caller.send(b" ")
        caller.expect("Hello Test Caller, welcome to Quorix's AreaFix door")
        caller.expect("Exit to BBS")
        caller.send(b"1")
        caller.expect("Thank you for using the Quorix Areafix door by ")
        check(door.wait(15) == 0, f"the door ended with {door.returncode}")
        connection.close()
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
        server.close()


def check_rescan(lines):
    check(len(lines) == 1 and "$HOME/echoreq/bin/ftn-rescan.sh" in lines[0],
          "the rescan command is not the installed script")
    command = lines[0]
    flag = os.path.join(FTN, "FDRESCAN.NOW")
    areas = {address: localise(path) for address, path in netmail_areas().items()}
    fido, harbour = areas["2:2452/1701"], areas["21:3/150.2"]
    # A failed scan keeps the semaphore and the requests for the next run.
    failed = run(command, env={"TOSSER_SCAN": "false"})
    check(failed.returncode != 0, "a failed scan is reported as success")
    check(os.path.exists(flag), "a failed scan removed the semaphore")
    # The scan as the README gives it: crashmail packs both requests.
    result = run_ok(command)
    output = (result.stdout + result.stderr).decode(errors="replace")
    check(not os.path.exists(flag), f"the semaphore stayed after the scan: {output}")
    packets = {
        # Hold for pickup: the uplink 2:2452/250, net 0x0994 node 0x00fa.
        os.path.join(FTN, "outb", "099400fa.hut"): b"+LINUX_BBS\r",
        # Crash, zone 21 (0x015) beside the first AKA's zone 2: 21:1/100.
        os.path.join(FTN, "outb.015", "00010064.cut"): b"+HBR_CODE\r",
    }
    for packet, text in packets.items():
        check(os.path.exists(packet), f"no packet {packet}: {output}")
        check(text in open(packet, "rb").read(), f"{packet} lacks the request")
    for directory in (fido, harbour):
        left = sorted(os.listdir(directory))
        check(left == ["1.msg"], f"crashmail left {left} in {directory} (kill-sent)")
    check(not os.listdir(os.path.join(FTN, "bad")), "crashmail put a request in BAD")
    # Without a semaphore nothing is scanned.
    log = os.path.join(FTN, "log", "crashmail.log")
    size = os.path.getsize(log)
    run_ok(command)
    check(os.path.getsize(log) == size, "crashmail ran without a semaphore")
    # A semaphore that a door writes again during the scan stays.
    with open(flag, "wb") as f:
        f.write(b"x")
    run_ok(command, env={"TOSSER_SCAN": f"sleep 0.01; touch {flag}"})
    check(os.path.exists(flag), "a semaphore written during the scan was removed")
    run_ok(command, env={"TOSSER_SCAN": "true"})
    check(not os.path.exists(flag), "the semaphore stayed after a quiet scan")


def check_hpt(lines):
    # Both tossers serve the same directories and addresses.
    crashmail = "\n".join(block("crashmail"))
    for line in lines:
        if line.startswith("NetmailArea "):
            _, _, directory, *_, address = line.split()
            check(f'MSG "{directory}"' in crashmail and address in crashmail,
                  f"the hpt line {line!r} does not match the crashmail configuration")
    check("untested" in README[README.index("hpt, the Husky tosser"):][:200],
          "the README does not say the hpt configuration is untested")
    if shutil.which("hpt") is None:
        print("  (hpt is not installed: its configuration is checked against crashmail's only)")
        return
    config = os.path.join(WORK, "fidoconfig")
    with open(config, "w") as f:
        f.write(localise("\n".join(lines)) + "\n")
    fido = localise(netmail_areas()["2:2452/1701"])
    shutil.copy(os.path.join(WORK, "examples/demo/netmail/fidonet/2.msg"), fido + "/2.msg")
    outbound = os.path.join(FTN, "outb")

    def uplink_files():
        return {name: os.stat(os.path.join(outbound, name)).st_mtime_ns
                for name in os.listdir(outbound) if name.startswith("099400fa.")}

    before = uplink_files()
    run_ok("hpt scan pack", env={"FIDOCONFIG": config})
    after = uplink_files()
    check(any(before.get(name) != when for name, when in after.items()),
          "hpt packed nothing for the uplink")


# ---------------------------------------------------------------------------
# Callers over ssh: a real sshd of the test's own on a loopback port, with
# its own configuration and host key, and the README's Match block; the
# caller's account (the one the block names, with a full name) lives in a
# copy of /etc/passwd that only the test's mount namespace sees.

SSH = os.path.join(WORK, "ssh")
SSH_FULL_NAME = "John Caller"


class SshAccount:
    """The account the README's block names, in private copies of
    /etc/passwd and /etc/group."""

    def __init__(self, name):
        import pwd
        self.name = name
        self.uid = next(uid for uid in range(61000, 62000) if not _uid_taken(pwd, uid))
        self.home = os.path.join(WORK, "caller-home")
        os.makedirs(self.home)
        os.chown(self.home, self.uid, self.uid)
        os.makedirs(SSH, exist_ok=True)
        self.passwd = os.path.join(SSH, "passwd")
        self.group = os.path.join(SSH, "group")
        with open("/etc/passwd") as f, open(self.passwd, "w") as out:
            # The first field of the full name is the caller's name.
            out.write(f.read() + f"{name}:x:{self.uid}:{self.uid}:{SSH_FULL_NAME},Room 1,,:"
                      f"{self.home}:/bin/sh\n")
        with open("/etc/group") as f, open(self.group, "w") as out:
            out.write(f.read() + f"{name}:x:{self.uid}:\n")

    def namespace(self, command, run_dir=False):
        """argv that runs the shell command `command` where the account
        exists; with `run_dir`, a /run of its own (for sshd's own directory)."""
        setup = f"mount --bind {self.passwd} /etc/passwd && mount --bind {self.group} /etc/group"
        if run_dir:
            setup += " && mount -t tmpfs -o mode=0755 tmpfs /run && mkdir -m 0755 /run/sshd"
        return ["unshare", "--mount", "sh", "-c", setup + ' && exec sh -c "$0"', command]


def _uid_taken(pwd, uid):
    try:
        pwd.getpwuid(uid)
        return True
    except KeyError:
        return False


SSH_STATE = {}


def ssh_possible():
    if os.geteuid() != 0:
        print("  (not root: the ssh recipe needs an sshd and an account of the test's own)")
        return False
    return True


def ssh_account():
    if "account" not in SSH_STATE:
        match = re.search(r"^Match User (\S+)$", "\n".join(block("sshd")), re.M)
        check(match, "the sshd block has no Match User line")
        SSH_STATE["account"] = SshAccount(match.group(1))
    return SSH_STATE["account"]


def check_ssh_link(lines):
    check(lines == ['ln -s "$HOME/echoreq/bin/ssh-door.sh" /bbs/doors/echoreq/ssh-door.sh'],
          f"the link block is {lines}")
    for line in lines:
        run_ok(line)
    check(os.access(os.path.join(DOOR_DIR, "ssh-door.sh"), os.X_OK),
          "the door directory has no ssh-door.sh to run")


def check_ssh_owner(lines):
    if not ssh_possible():
        return
    account = ssh_account()
    for line in lines:
        result = subprocess.run(account.namespace(localise(line)), cwd=WORK,
                                env=environment(), capture_output=True)
        check(result.returncode == 0, f"{line}: {result.stderr.decode(errors='replace')}")
    check(os.stat(os.path.join(DOOR_DIR, "ECHOREQ.DAT")).st_uid == account.uid,
          "the door directory is not the caller's")


def ssh_door_processes(account):
    """The pids of the doors running as the caller's account."""
    door = os.path.realpath(os.path.join(HOME, "echoreq", "bin", "echoreq"))
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if (os.stat(f"/proc/{pid}").st_uid == account.uid
                    and os.readlink(f"/proc/{pid}/exe") == door
                    and not ended(int(pid))):
                found.append(int(pid))
        except OSError:
            pass
    return found


def ended(pid):
    """True once `pid` is gone or a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(") ", 1)[1].startswith("Z")
    except OSError:
        return True


class Pane(Screenful):
    """A UTF-8 tmux pane running `command`, as a caller's terminal."""

    def __init__(self, command):
        self.tmux = ["tmux", "-u", "-L", f"echoreq-readme-{os.getpid()}", "-f", "/dev/null"]
        subprocess.run(self.tmux + ["new-session", "-d", "-x", "80", "-y", "25", command],
                       check=True, env=dict(os.environ, LANG="C.UTF-8", LC_ALL=""))

    def text(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p"], capture_output=True,
                              encoding="utf-8", errors="replace").stdout

    def ended(self):
        return subprocess.run(self.tmux + ["has-session"], capture_output=True).returncode != 0

    def pump(self, seconds):
        time.sleep(seconds)

    def send(self, data):
        subprocess.run(self.tmux + ["send-keys", "-l", data.decode()], check=True)

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)


def check_sshd(lines):
    if not ssh_possible():
        return
    account = ssh_account()
    host_key, client_key = os.path.join(SSH, "host_key"), os.path.join(SSH, "client_key")
    for key in (host_key, client_key):
        run_ok(f"ssh-keygen -q -t ed25519 -N '' -f {key}")
    authorized = os.path.join(SSH, "authorized_keys")
    shutil.copy(client_key + ".pub", authorized)
    # The account reaches the installed door, its keys and the door directory.
    for path in (WORK, SSH, authorized):
        os.chmod(path, 0o755)
    port = free_port()
    known = os.path.join(SSH, "known_hosts")
    with open(known, "w") as f:
        f.write(f"[127.0.0.1]:{port} " + open(host_key + ".pub").read())
    # The test's own sshd on a loopback port; the README's block at its end.
    config = os.path.join(SSH, "sshd_config")
    with open(config, "w") as f:
        f.write(f"Port {port}\nListenAddress 127.0.0.1\nHostKey {host_key}\nPidFile none\n"
                f"AuthorizedKeysFile {authorized}\nStrictModes no\nUsePAM no\n"
                "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                "PermitRootLogin no\n")
        f.write(localise("\n".join(lines)) + "\n")
    log = open(os.path.join(SSH, "sshd.log"), "wb")
    sshd = subprocess.Popen(account.namespace(f"exec {SSHD} -D -e -f {config}", run_dir=True),
                            stdout=log, stderr=log, start_new_session=True)
    pane = None
    try:
        deadline = time.time() + 15
        while not listening(port):
            check(sshd.poll() is None and time.time() < deadline,
                  "sshd does not listen: " + open(log.name).read())
            time.sleep(0.05)
        pane = Pane(f"ssh -F /dev/null -i {client_key} -o IdentitiesOnly=yes "
                    f"-o UserKnownHostsFile={known} -o StrictHostKeyChecking=yes "
                    f"-p {port} {account.name}@127.0.0.1")
        pane.expect("press a key to continue")
        pane.send(b" ")
        # The welcome line names the account's full name; boxes are drawn.
        pane.expect(f"Hello {SSH_FULL_NAME}, welcome to Quorix's AreaFix door")
        pane.expect("Exit to BBS")
        check("\u2552\u2550" in pane.text() and "\u2502" in pane.text(),
              "the menu's frame is not drawn:\n" + pane.text())
        pane.send(b"2")
        pane.expect("You have selected the FidoNet Network.")
        pane.send(b"4")
        pane.expect("Echo area name to request:")
        pane.send(b"bbs_carnival\r")
        pane.expect("Your request has been processed.")
        doors = ssh_door_processes(account)
        check(len(doors) == 1, f"{len(doors)} doors run as {account.name}")
        # ssh's escape hangs up: the door ends within 1.5 s of it.
        pane.send(b"~.")
        hung_up = time.monotonic()
        while not ended(doors[0]) and time.monotonic() - hung_up < 15:
            time.sleep(0.005)
        took = time.monotonic() - hung_up
        print(f"  (the door ended {took:.3f} s after ~. in ssh)")
        check(took < 1.5, f"the door ended {took:.3f} s after ~.")
    finally:
        if pane:
            pane.close()
        os.killpg(sshd.pid, signal.SIGTERM)
        sshd.wait(10)
        log.close()
    fido = localise(netmail_areas()["2:2452/1701"])
    newest = max(messages_in(fido))
    check_request(os.path.join(fido, f"{newest}.msg"), "bbs_carnival")
    sender = open(os.path.join(fido, f"{newest}.msg"), "rb").read()[:36].split(b"\0")[0]
    check(sender == SSH_FULL_NAME.encode(), f"the request is from {sender!r}")
    # The wrapper took its drop file away with it.
    left = [name for name in os.listdir("/tmp") if name.startswith("echoreq-ssh.")
            and os.stat(os.path.join("/tmp", name)).st_uid == account.uid]
    check(not left, f"the wrapper left {left}")


def messages_in(directory):
    return [int(name[:-4]) for name in os.listdir(directory)
            if re.fullmatch(r"[0-9]+\.msg", name)]


def listening(port):
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as f:
        return any(line.split()[1] == wanted and line.split()[3] == "0A"
                   for line in f.readlines()[1:])


def check_wwiv(mode, command):
    """WWIV's chain editor as the README shows it filled in. The chain is
    set up so in the real WWIV, and run there, by test_wwiv.py, which
    reads the same block; here only what it must hold."""

    def check_chain(lines):
        fields = {}
        for line in lines:
            field = re.fullmatch(r"([A-Z])\) (\S.*?) +: (.*)", line)
            check(field, f"{line!r} is no line of WWIV's chain editor")
            fields[field.group(2)] = field.group(3)
        check(list(fields) == ["Description", "Filename", "Exec Mode"], f"the fields are {fields}")
        check(fields["Filename"] == command, f"the command line is {fields['Filename']!r}")
        check(fields["Exec Mode"] == mode, f"the exec mode is {fields['Exec Mode']!r}")
        test = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_wwiv.py")
        check(os.path.exists(test), "there is no test that runs the chain under WWIV")

    return check_chain


def check_requests(lines):
    check(len(lines) == 1 and lines[0].startswith('"$HOME/echoreq/bin/echoreq" --requests'),
          "the block does not run the installed door's --requests")
    log = os.path.join(DOOR_DIR, "ECHOREQ.LOG")
    before = open(log, "rb").read()
    # The callers' requests so far (through ENiGMA's entry, over ssh), as the
    # log has them: date and time, kind, node, caller, network, uplink, area.
    sent = [line.split("\t") for line in before.decode("utf-8").splitlines()]
    sent = [fields for fields in sent if len(fields) > 6 and fields[1] == "sent"]
    check(any(f[4:7:2] == ["FidoNet", "LINUX_BBS"] for f in sent) and
          any(f[4:7:2] == ["HarbourNet", "HBR_CODE"] for f in sent),
          f"the log lacks the requests made through ENiGMA's entry: {sent}")
    result = run_ok(lines[0])
    table = result.stdout.decode("utf-8")
    # All of them still open: the rescan sent them, and no uplink answered.
    check(table.startswith(f"Requests in {log}: {len(sent)} sent, {len(sent)} open, 0 refused\n"),
          f"the table begins {table[:120]!r}")
    for _, _, _, caller, network, _, echo, *_ in sent:
        part = table.split("\n" + network + "\n", 1)
        check(len(part) == 2 and re.search(
            rf"^    \d{{4}}-\d\d-\d\d \d\d:\d\d  {re.escape(caller)} +{re.escape(echo)} +\d+ "
            rf"(minute|hour)s?$", part[1].split("\n\n")[0], re.M),
            f"no open request of {caller} for {echo} under {network}:\n{table}")
    check(open(log, "rb").read() == before, "--requests changed the log")


CHECKS = {
    "install": check_install,
    "manual": check_manual,
    "version-help": check_version_help,
    "view": check_view,
    "socat": check_socat,
    "door-directory": check_door_directory,
    "check": check_setup_check,
    "check-output": check_check_output,
    "error-log": check_error_log,
    "crashmail": check_crashmail,
    "ftn-directories": check_ftn_directories,
    "enigma-item": check_enigma_item,
    "enigma": check_enigma,
    "enigma-socket": check_enigma_socket,
    "ssh-link": check_ssh_link,
    "ssh-owner": check_ssh_owner,
    "sshd": check_sshd,
    "wwiv-door32": check_wwiv("DOOR32 (Socket)", "/bbs/doors/echoreq/echoreq --telnet %E"),
    "wwiv-stdio": check_wwiv("STDIO", "/bbs/doors/echoreq/echoreq --line=stdio --telnet %E"),
    "rescan": check_rescan,
    "requests": check_requests,
    "hpt": check_hpt,
}


def main():
    failures = 0
    todo = [("top lines", check_top_lines)]
    found = blocks()
    for marker, lines in found:
        if marker is None:
            todo.append((f"unmarked {lines[0]!r}", lambda: check(False, "no test marker")))
        elif marker not in CHECKS:
            todo.append((marker, lambda: check(False, "no check of that name")))
    markers = [marker for marker, _ in found]
    for marker, step in CHECKS.items():
        if marker not in markers:
            todo.append((marker, lambda: check(False, "no README block has this marker")))
        else:
            todo.append((marker, lambda f=step, lines=block(marker): f(lines)))
    for name, step in todo:
        try:
            step()
            print(f"ok    {name}")
        except (Failure, subprocess.TimeoutExpired, OSError, KeyError) as e:
            failures += 1
            print(f"FAIL  {name}: {e!r}" if isinstance(e, KeyError) else f"FAIL  {name}: {e}")
    shutil.rmtree(WORK, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
