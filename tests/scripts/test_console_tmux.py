"""The sysop's console in a real terminal: inside tmux, the console demo of
test_terminal draws through the Linux console presenter, and every cell that
tmux shows must be the one the screen cells hold, in its colours, with the
cursor where the cells have it:

- first a shadowed box and a line of box-drawing characters; then the
  pane is made smaller than 80 x 25 (one line saying the size needed),
  larger (the screen at the top left, the rest blank) and 80 x 25 again;
- then a non-stop listing of 3000 lines above two status rows. While its
  first half runs (each drawing scrolls the window by a few lines), every
  row tmux shows must be a whole listing line (or one being drawn, or
  blank), in order, in the line's colours, and the status rows must stay as
  they are; at its end the screen must match the cells.

Usage: test_console_tmux.py <echoreq binary> <source dir>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import needs

# The glyphs the PC shows for the control bytes.
LOW_GLYPHS = " \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a" \
             "\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192" \
             "\u2190\u221f\u2194\u25b2\u25bc"
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
BLANK = (" ", (None, None, False))
LISTED = 3000


def glyph(byte):
    if byte < 32:
        return LOW_GLYPHS[byte]
    if byte == 127:
        return "\u2302"
    return bytes([byte]).decode("cp437")


def expected_look(attribute):
    """(foreground 0-15 as ANSI, background 0-7 as ANSI, blink)"""
    fg = PC_TO_ANSI[attribute & 7] + (8 if attribute & 8 else 0)
    return fg, PC_TO_ANSI[(attribute >> 4) & 7], bool(attribute & 0x80)


def listing_line(n):
    """The demo's listing line n, and the PC attribute it is printed in."""
    text = "%05d \u2502 ECHO%02d the echo of line %d" % (n, n % 97, n)
    return text, 9 + n % 7 + (0x10 if n % 3 == 0 else 0)


def parse_capture(text):
    """tmux capture-pane -e output as rows of (character, (fg, bg, blink)).
    The pen carries over from one line to the next."""
    fg, bg, blink = None, None, False
    rows = []
    for line in text.split("\n"):
        cells = []
        for token in re.finditer(r"\x1b\[([0-9;]*)m|(.)", line):
            if token.group(2) is not None:
                cells.append((token.group(2), (fg, bg, blink)))
                continue
            values = [int(v) if v else 0 for v in token.group(1).split(";")]
            i = 0
            while i < len(values):
                v = values[i]
                if v == 0:
                    fg, bg, blink = None, None, False
                elif v == 5:
                    blink = True
                elif v == 25:
                    blink = False
                elif 30 <= v <= 37:
                    fg = v - 30
                elif 90 <= v <= 97:
                    fg = v - 90 + 8
                elif 40 <= v <= 47:
                    bg = v - 40
                elif v == 39:
                    fg = None
                elif v == 49:
                    bg = None
                elif v in (38, 48) and i + 2 < len(values) and values[i + 1] == 5:
                    if v == 38:
                        fg = values[i + 2]
                    else:
                        bg = values[i + 2]
                    i += 2
                i += 1
        rows.append(cells)
    return rows


def shown(rows, r, c):
    return rows[r][c] if r < len(rows) and c < len(rows[r]) else BLANK


class Pane:
    def __init__(self, command):
        self.tmux = ["tmux", "-L", "echoreq-console-%d" % os.getpid(), "-f", "/dev/null"]
        subprocess.run(self.tmux + ["new-session", "-d", "-x", "80", "-y", "25", command],
                       check=True)

    def run(self, *args):
        return subprocess.run(self.tmux + list(args), capture_output=True, text=True,
                              check=True).stdout

    def capture(self):
        return parse_capture(self.run("capture-pane", "-p", "-e", "-N", "-t", "0"))

    def cursor(self):
        return self.run("display-message", "-p", "-t", "0", "#{cursor_y},#{cursor_x}").strip()

    def resize(self, columns, rows):
        self.run("resize-window", "-t", "0", "-x", str(columns), "-y", str(rows))

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], check=False)


def read_cells(path):
    with open(path) as f:
        lines = f.read().split("\n")
    cells = [[tuple(int(x) for x in cell.split(",")) for cell in line.split(" ")]
             for line in lines[:25]]
    row, column = (int(x) for x in lines[25].split(","))
    return cells, (row, column)


def screen_faults(pane, cells, cursor, width=80, height=25):
    """What differs between the pane and the cells (empty when they match);
    a pane larger than 80 x 25 must be blank beyond them."""
    rows = pane.capture()
    faults = []
    for r in range(height):
        for c in range(width):
            have = shown(rows, r, c)
            if r >= 25 or c >= 80:
                if have[0] != " " or have[1][1] is not None:
                    faults.append("row %d column %d: %r shown outside the screen" %
                                  (r + 1, c + 1, have[0]))
                continue
            character, attribute = cells[r][c]
            if have[0] != glyph(character):
                faults.append("row %d column %d: %r shown, %r held" %
                              (r + 1, c + 1, have[0], glyph(character)))
            elif have[1] != expected_look(attribute):
                faults.append("row %d column %d: colours %s shown, %s held (attribute %d)" %
                              (r + 1, c + 1, have[1], expected_look(attribute), attribute))
    if "%d,%d" % (cursor[0] - 1, cursor[1] - 1) != pane.cursor():
        faults.append("cursor at %s (0-based), cells have %d,%d" % (pane.cursor(), *cursor))
    return faults


def wait_for(what, check, seconds=10.0):
    """Runs check() until it returns no faults; the last faults otherwise."""
    deadline = time.monotonic() + seconds
    while True:
        faults = check()
        if not faults or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    if faults:
        print("%s:" % what)
        for fault in faults[:20]:
            print("  " + fault)
        print("  %d faults" % len(faults))
    return faults


def listing_faults(rows):
    """A look at the pane while the listing runs: every window row is blank,
    a whole listing line or the start of one, in order; the status rows stay."""
    faults = []
    numbers = []
    for r in range(23):
        text = "".join(shown(rows, r, c)[0] for c in range(80)).rstrip()
        if not text:
            continue
        match = re.match(r"(\d{5}) ", text)
        if not match:
            faults.append("row %d: %r is no listing line" % (r + 1, text))
            continue
        n = int(match.group(1))
        line, attribute = listing_line(n)
        if not line.startswith(text):
            faults.append("row %d: %r is not line %d" % (r + 1, text, n))
        elif text == line:
            numbers.append(n)
            for c in range(len(line)):
                if shown(rows, r, c)[1] != expected_look(attribute):
                    faults.append("row %d: line %d not in its colours" % (r + 1, n))
                    break
    if numbers != sorted(numbers):
        faults.append("lines out of order: %s" % numbers)
    return faults + status_faults(rows)


# The status rows of the listing stage, as the demo writes them: (character, attribute).
STATUS = {
    23: [(ord(ch), 0x70) for ch in " Status row 24 "] + [(0xC4, 0x70)] * 65,
    24: [(0xB1, 0x1E)] * 40 + [(0xDB, 0x1E)] * 40,
}


def status_faults(rows):
    faults = []
    for r, cells in STATUS.items():
        for c, (character, attribute) in enumerate(cells):
            if shown(rows, r, c) != (glyph(character), expected_look(attribute)):
                faults.append("status row %d column %d is not as written" % (r + 1, c + 1))
                break
    return faults


def main():
    needs.require(programs=[("tmux", "tmux")])
    test_terminal = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "test_terminal")
    if not os.path.exists(test_terminal):
        # The demo is a GoogleTest case: without GoogleTest it is not built.
        print("skipped: GoogleTest is not installed (Debian package libgtest-dev)")
        return needs.SKIP
    work = tempfile.mkdtemp(prefix="echoreq-tmux-")
    command = ("env ECHOREQ_DRAW_DEMO=%s %s --gtest_filter=ConsoleDemo.* >%s/log 2>&1; sleep 30" %
               (work, test_terminal, work))
    pane = Pane(command)
    faults = []
    try:
        picture_cells = os.path.join(work, "cells1")
        for _ in range(1200):
            if os.path.exists(picture_cells):
                break
            time.sleep(0.05)
        cells, cursor = read_cells(picture_cells)
        drawn = sum(1 for row in cells for cell in row if cell[0] != 32)
        # The picture itself: a double frame with a dark grey shadow and the line.
        if glyph(cells[2][4][0]) != "\u2554" or cells[3][30][1] != 8 or drawn < 100:
            faults.append("the demo did not draw the expected picture")
        faults += wait_for("the picture", lambda: screen_faults(pane, cells, cursor))

        pane.resize(60, 20)
        faults += wait_for("a console of 60 x 20", lambda: small_faults(pane, 60, 20))
        pane.resize(100, 30)
        faults += wait_for("a console of 100 x 30",
                           lambda: screen_faults(pane, cells, cursor, 100, 30))
        # The small console again last: the picture that comes back at 80 x 25 shows
        # that the door has taken its last resize, so that no redraw of it
        # (which clears the terminal first) falls into the listing below.
        pane.resize(60, 20)
        faults += wait_for("a console of 60 x 20", lambda: small_faults(pane, 60, 20))
        pane.resize(80, 25)
        faults += wait_for("80 x 25 again", lambda: screen_faults(pane, cells, cursor))

        open(os.path.join(work, "go1"), "w").close()
        listing_cells = os.path.join(work, "cells2")
        looks = 0
        fast = os.path.join(work, "fast")
        while not os.path.exists(listing_cells):
            rows = pane.capture()
            # Once the fast half may have begun, whole rows are drawn over
            # others and a look can catch one half drawn; only the end counts.
            if os.path.exists(fast):
                break
            # From the moment the status rows are drawn, with the listing's first lines.
            if looks == 0 and status_faults(rows):
                time.sleep(0.01)
                continue
            looks += 1
            found = listing_faults(rows)
            if found:
                print("during the listing:")
                for fault in found[:10]:
                    print("  " + fault)
                faults += found
                break
        for _ in range(1200):
            if os.path.exists(listing_cells):
                break
            time.sleep(0.05)
        cells, cursor = read_cells(listing_cells)
        last = "".join(glyph(c[0]) for c in cells[21]).rstrip()
        if last != listing_line(LISTED)[0]:
            faults.append("the listing ended with %r" % last)
        faults += wait_for("after the listing", lambda: screen_faults(pane, cells, cursor))
        print("looked at the listing %d times while it ran" % looks)
        if looks < 5:
            faults.append("the listing was seen running only %d times" % looks)
    finally:
        open(os.path.join(work, "go1"), "w").close()
        open(os.path.join(work, "go2"), "w").close()
        time.sleep(0.2)
        pane.close()
    if faults:
        print("%d faults; the first: %s" % (len(faults), faults[0]))
        with open(os.path.join(work, "log")) as f:
            print(f.read()[-2000:])
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("console matches the cells: picture, resized, after a %d-line listing" % LISTED)
    return 0


def small_faults(pane, columns, rows_count):
    rows = pane.capture()
    want = "echoreq needs 80 x 25; this console is %d x %d" % (columns, rows_count)
    first = "".join(shown(rows, 0, c)[0] for c in range(columns)).rstrip()
    faults = [] if first == want[:columns] else ["first line %r, not %r" % (first, want)]
    for r in range(1, rows_count):
        if "".join(shown(rows, r, c)[0] for c in range(columns)).strip():
            faults.append("row %d is not blank" % (r + 1))
    return faults


if __name__ == "__main__":
    sys.exit(main())
