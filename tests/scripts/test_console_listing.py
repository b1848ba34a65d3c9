"""The whole door on the sysop's console during a non-stop listing: the door
runs in local mode inside tmux (the pane is its console and keyboard), the
keys choose the network menu's keyword search and answer it with Enter, so
the whole echo list of 100,000 lines scrolls past. While it runs, every row
tmux shows must be a listing line or a line of the search screen, and the
status rows must stay as they were; at the prompt after it, the screen must
be the list's last lines, the separator and the prompt, in their colours,
with the cursor in the prompt's field.

Prints how long the listing took, what the door wrote to the console for it
and its peak resident memory; fails when the console gets more than 200
bytes a listed line (a redraw of the window for every line is 2,000).

Usage: test_console_listing.py <echoreq binary> <source dir>
"""
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import needs  # noqa: E402
from test_console_tmux import Pane, expected_look, shown  # noqa: E402

LINES = 100000
LISTING_LINE = re.compile(r"Echo\d{6} {10}Echo Number \d+$")
PROMPT = "Echo name -:- QUIT -:- ENTER to continue:"


def listing_line(n):
    """Line n of the echo list as the search shows it (in proper case)."""
    return ("Echo%06d" % n).ljust(20) + "Echo Number %d" % n


def texts(rows, count=25):
    return ["".join(shown(rows, r, c)[0] for c in range(80)).rstrip() for r in range(count)]


def io_counters(pid):
    with open("/proc/%d/io" % pid) as f:
        return {k: int(v) for k, v in (line.split(": ") for line in f.read().splitlines())}


def peak_memory_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def door_pid(binary, home):
    """The door's process: the one whose command line is the door's own."""
    want = ("%s\0--home=%s\0--line=local\0" % (binary, home)).encode()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if f.read() == want:
                        return int(entry)
            except OSError:
                pass
    return None


def wait_for_text(pane, text, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if any(text in row for row in texts(pane.capture())):
            return True
        time.sleep(0.05)
    print("never saw %r; the screen:\n%s" % (text, "\n".join(texts(pane.capture()))))
    return False


def during_faults(rows, allowed, status):
    faults = []
    for r, text in enumerate(texts(rows, 23)):
        if text and text not in allowed and not LISTING_LINE.match(text) and \
                not text.startswith(PROMPT):
            faults.append("row %d: %r is neither a listing line nor the search screen" %
                          (r + 1, text))
    if [[shown(rows, r, c) for c in range(80)] for r in (23, 24)] != status:
        faults.append("the status rows changed during the listing")
    return faults


def after_faults(rows, status, cursor):
    faults = []
    want = [listing_line(n) for n in range(LINES - 20, LINES + 1)] + ["-" * 79, PROMPT]
    have = texts(rows, 23)
    for r in range(23):
        if have[r] != want[r]:
            faults.append("row %d: %r shown, %r expected" % (r + 1, have[r], want[r]))
        elif r < 21 and any(shown(rows, r, c)[1] != expected_look(7) for c in range(80)):
            faults.append("row %d: not in the list's colours" % (r + 1))
    if [[shown(rows, r, c) for c in range(80)] for r in (23, 24)] != status:
        faults.append("the status rows are not as before the listing")
    if cursor != "22,%d" % (len(PROMPT) + 1):
        faults.append("cursor at %s (0-based), not in the prompt's field" % cursor)
    return faults


def main():
    # The record maker comes with the dialogue tests, which read screens with pyte.
    needs.require(programs=[("tmux", "tmux")], modules=[("pyte", "python3-pyte")])
    from test_dialogue import network_record
    binary = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="erq", dir="/tmp")
    home = root + "/"
    os.mkdir(home + "nm")
    with open(home + "fido.na", "wb") as f:
        f.write(b"".join(("ECHO%06d" % n).ljust(20).encode() + b"Echo number %d\r\n" % n
                         for n in range(1, LINES + 1)))
    with open(home + "ECHOREQ.DAT", "wb") as f:
        f.write(network_record("Fidonet", home + "fido.na", home + "nm/", 3))
    pane = Pane("%s --home=%s --line=local; sleep 30" % (binary, home))
    pid = None
    faults = []
    try:
        if not wait_for_text(pane, "Main menu"):
            return 1
        pid = door_pid(binary, home)
        pane.run("send-keys", "-t", "0", "2")
        if not wait_for_text(pane, "KEYWORD SEARCH of Fidonet list"):
            return 1
        pane.run("send-keys", "-t", "0", "3")
        if not wait_for_text(pane, "KEYWORD/partial word:"):
            return 1
        time.sleep(0.2)
        before = pane.capture()
        status = [[shown(before, r, c) for c in range(80)] for r in (23, 24)]
        allowed = set(texts(before, 23)) | {"-" * 79, "NAME:               DESCRIPTION:"}
        written = io_counters(pid)
        started = time.monotonic()
        pane.run("send-keys", "-t", "0", "Enter")
        looks = 0
        while time.monotonic() - started < 120:
            rows = pane.capture()
            if any(text.startswith(PROMPT) for text in texts(rows, 23)):
                break
            looks += 1
            found = during_faults(rows, allowed, status)
            if found:
                faults += found
                break
        took = time.monotonic() - started
        time.sleep(0.3)
        after = io_counters(pid)
        console_bytes = after["wchar"] - written["wchar"]
        print("listing of %d lines: %.2f s, %d bytes in %d writes to the console "
              "(%.1f a line), peak resident memory %d KiB; looked %d times while it ran" %
              (LINES, took, console_bytes, after["syscw"] - written["syscw"],
               console_bytes / LINES, peak_memory_kib(pid), looks))
        if console_bytes > 200 * LINES:
            faults.append("%d bytes to the console for %d lines" % (console_bytes, LINES))
        deadline = time.monotonic() + 5
        while True:
            found = after_faults(pane.capture(), status, pane.cursor())
            if not found or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        faults += found
    finally:
        if pid:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        pane.close()
        shutil.rmtree(root, ignore_errors=True)
    for fault in faults[:20]:
        print(fault)
    if faults:
        print("%d faults" % len(faults))
        return 1
    print("the console showed the listing and the prompt after it exactly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
