"""The sysop's console in a real terminal: inside tmux, the console demo of
test_platform draws a shadowed box and a line of box-drawing characters
through the Linux console presenter; every cell that tmux then shows must be
the one the screen cells hold, in its colours.

Usage: test_console_tmux.py <echoreq binary> <source dir>
"""
import os
import re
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


def main():
    needs.require(programs=[("tmux", "tmux")])
    test_platform = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "test_platform")
    if not os.path.exists(test_platform):
        # The demo is a GoogleTest case: without GoogleTest it is not built.
        print("skipped: GoogleTest is not installed (Debian package libgtest-dev)")
        return needs.SKIP
    work = tempfile.mkdtemp(prefix="echoreq-tmux-")
    stop = os.path.join(work, "stop")
    dump = os.path.join(work, "cells")
    server = "echoreq-console-%d" % os.getpid()
    command = ("env ECHOREQ_DRAW_DEMO=%s ECHOREQ_DRAW_DEMO_CELLS=%s %s "
               "--gtest_filter=ConsoleDemo.* >%s/log 2>&1; sleep 30" %
               (stop, dump, test_platform, work))
    tmux = ["tmux", "-L", server, "-f", "/dev/null"]
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", command], check=True)
    try:
        capture = ""
        for _ in range(200):
            time.sleep(0.05)
            if not os.path.exists(dump):
                continue
            capture = subprocess.run(tmux + ["capture-pane", "-p", "-e", "-N", "-t", "0"],
                                     capture_output=True, text=True, check=True).stdout
            if "Echo areas" in capture:
                break
        time.sleep(0.2)  # let the last bytes settle, then look once more
        capture = subprocess.run(tmux + ["capture-pane", "-p", "-e", "-N", "-t", "0"],
                                 capture_output=True, text=True, check=True).stdout
        cursor = subprocess.run(tmux + ["display-message", "-p", "-t", "0",
                                        "#{cursor_y},#{cursor_x}"],
                                capture_output=True, text=True, check=True).stdout.strip()
    finally:
        open(stop, "w").close()
        time.sleep(0.2)
        subprocess.run(tmux + ["kill-server"], check=False)

    with open(dump) as f:
        lines = f.read().split("\n")
    cells = [[tuple(int(x) for x in cell.split(",")) for cell in line.split(" ")]
             for line in lines[:25]]
    want_row, want_column = (int(x) for x in lines[25].split(","))
    shown = parse_capture(capture)

    faults = []
    drawn = 0
    for r in range(25):
        for c in range(80):
            character, attribute = cells[r][c]
            have = shown[r][c] if r < len(shown) and c < len(shown[r]) else (" ", (None, None, False))
            if have[0] != glyph(character):
                faults.append("row %d column %d: %r shown, %r held" %
                              (r + 1, c + 1, have[0], glyph(character)))
            elif have[1] != expected_look(attribute):
                faults.append("row %d column %d: colours %s shown, %s held (attribute %d)" %
                              (r + 1, c + 1, have[1], expected_look(attribute), attribute))
            if character != 32:
                drawn += 1
    if "%d,%d" % (want_row - 1, want_column - 1) != cursor:
        faults.append("cursor at %s (0-based), cells have %d,%d" % (cursor, want_row, want_column))
    # The picture itself: a double frame with a dark grey shadow and the line.
    if glyph(cells[2][4][0]) != "\u2554" or cells[3][30][1] != 8 or drawn < 100:
        faults.append("the demo did not draw the expected picture")
    for fault in faults[:20]:
        print(fault)
    if faults:
        print("%d cells differ" % len(faults))
        return 1
    print("console matches the cells: %d drawn cells, cursor %s" % (drawn, cursor))
    return 0


if __name__ == "__main__":
    sys.exit(main())
