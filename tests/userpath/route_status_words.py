#!/usr/bin/env python3
"""The download list's Status column as a user reads it, in one shipped skin: the real program
under Xvfb with a window manager, against the demo service, driven only by X input (xdotool).

Real downloads take their tasks through every state: one finishes, one fails (the stream is
missing), one is kept connecting by the service and then runs slowly, and one waits behind it
(one task at a time). Whenever a row's Status cell holds a state (or a percentage) not read yet,
the cell is taken off the screen and read: the word must be drawn whole, not cut short with an
ellipsis ("Finish..."), in the skin's own list font at the column's own width.

Usage: route_status_words.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER --skin NAME [--shots DIR]
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import (route_main, StepFailed, exit_by_tray_menu, show_download_list,  # noqa: E402
                           shot_to, wait_wearing)
from route_state import download, search  # noqa: E402

STATUS = 3  # the Status column: Title, Save Location, Length, Status
STATES = ("Ready", "Connecting", "Downloading", "Finished", "Failed")
PERCENT = re.compile(r"^\d{1,3}%$")
CHANGED = "the cell changed while it was looked at"


def status_cells(s, m=None):
    """(task's row, text, place of its text) of every row of the download list in view."""
    lv = s.find("lvDL", m)
    if not lv:
        return []
    return [(r["index"], r["texts"][STATUS], r["cells"][STATUS]) for r in lv.get("rows", [])]


def ink_runs(pixels, w, h):
    """The drawn text of a cell cut into runs of columns with ink, split by empty columns: each
    (first column, last column, top row, bottom row). The background is the cell's commonest
    colour; ink is any pixel clearly away from it."""
    counts = {}
    for i in range(0, len(pixels), 3):
        counts[pixels[i:i + 3]] = counts.get(pixels[i:i + 3], 0) + 1
    bg = max(counts, key=counts.get)

    def ink(x, y):
        p = 3 * (y * w + x)
        return sum(abs(pixels[p + k] - bg[k]) for k in range(3)) > 120
    runs, current = [], None
    for x in range(w):
        rows = [y for y in range(h) if ink(x, y)]
        if rows:
            if current:
                current = (current[0], x, min(current[2], rows[0]), max(current[3], rows[-1]))
            else:
                current = (x, x, rows[0], rows[-1])
        elif current:
            runs.append(current)
            current = None
    if current:
        runs.append(current)
    return runs


def cut_short(runs):
    """Why the drawn text is no whole state, or None. Every state and percentage ends in a letter
    or "%", which stand up from the baseline; a word cut short ends in an ellipsis: dots, low and
    flat on the line, the last two apart (or all three run together into one flat mark)."""
    if not runs or runs[-1][1] - runs[0][0] < 3:
        return "nothing readable is drawn"
    top = min(r[2] for r in runs)
    bottom = max(r[3] for r in runs)

    def flat_and_low(r, widest):
        return r[3] - r[2] <= 2 and r[1] - r[0] < widest and r[2] > (top + bottom) // 2
    last = runs[-1]
    dots = len(runs) >= 2 and all(flat_and_low(r, 3) for r in runs[-2:]) and abs(runs[-2][3] - last[3]) <= 1
    if dots or flat_and_low(last, 16):
        return "it ends in an ellipsis (its last marks are flat dots on the line, %s)" % ", ".join(
            "%dx%d px" % (r[1] - r[0] + 1, r[3] - r[2] + 1) for r in runs[-3:])
    return None


def read_cell(s, row, text, cell):
    """Why the cell as drawn is no whole state (None: it is one), or CHANGED when the map no
    longer says the cell holds text after the look."""
    time.sleep(0.3)  # the repaint after the change the map saw
    # One pixel in from the cell's top and bottom: a focus or selection frame may run there.
    region = {"x": cell["x"], "y": cell["y"] + 1, "w": cell["w"], "h": cell["h"] - 2}
    pixels = s.region_bytes(region)
    after = [c for c in status_cells(s) if c[0] == row]
    if not after or after[0][1] != text or after[0][2] != cell:
        return CHANGED
    return cut_short(ink_runs(pixels, region["w"], region["h"]))


def watch_status_words(s, seen, wanted, limit, skin):
    """Reads every Status text of the rows not read yet (a state, or a percentage as "%") until
    each wanted one was read whole; a text drawn cut short ends the route. seen keeps what was
    read across calls."""
    s.step("the Status column: %s read whole" % ", ".join(wanted))
    end = time.monotonic() + limit
    while True:
        for row, text, cell in status_cells(s):
            key = "%" if PERCENT.match(text or "") else text
            if key not in STATES + ("%",) or key in seen:
                continue
            why = read_cell(s, row, text, cell)
            if why is CHANGED:
                continue
            if why is None:
                seen.add(key)
                print("   row %d: %r drawn whole in %d px" % (row, text, cell["w"]), flush=True)
            elif why:
                shot_to(s, "status-cut-%s.png" % skin.lower())
                raise StepFailed("row %d's Status %r is not drawn whole in its %d px: %s"
                                 % (row, text, cell["w"], why))
        if seen >= set(wanted):
            return
        if time.monotonic() > end:
            raise StepFailed("waited %ds for the Status column to show %s (read: %s)"
                             % (limit, ", ".join(sorted(set(wanted) - seen)), ", ".join(sorted(seen))))
        time.sleep(0.1)


def run(s, skin):
    s.step("start the X server, the window manager and the demo service")
    s.start_x()
    # The slow song keeps its answer back long enough to be seen connecting, then comes in 4 KB
    # blocks a few seconds apart: its Downloading stands until the first percentage.
    s.start_service(["--slow-rate", "1000", "--slow-start", "30"])
    # One task at a time: a second one waits.
    s.add_settings("Settings.MaxTasks=1\n")
    s.start_in_skin(skin)
    tray = s.start_tray()
    s.step("start the program in %s" % skin)
    s.start_program()
    s.no_grab_left()
    wait_wearing(s, "frmMain", skin)
    show_download_list(s)
    seen = set()
    search(s, "test song", "abc123")
    s.step("download abc123")
    download(s, "abc123")
    watch_status_words(s, seen, ("Finished",), 120, skin)
    search(s, "faults", "e404")
    s.step("download e404")
    download(s, "e404")
    watch_status_words(s, seen, ("Failed",), 120, skin)
    # The watch runs from the slow song's start on: its Connecting and its Downloading (a few
    # seconds, until the first percentage) come while no dialog is open.
    s.step("download slow")
    download(s, "slow")
    watch_status_words(s, seen, ("Connecting", "Downloading", "%"), 120, skin)
    # While the slow song is under way the next one waits for it (one task at a time).
    s.step("download short")
    download(s, "short")
    watch_status_words(s, seen, STATES + ("%",), 120, skin)
    if s.shots:
        shot_to(s, "status-words-%s.png" % skin.lower())
    s.step("Remove All and OK: the list empties, nothing is downloading any more")
    s.click_control("btnClearAll")
    s.click(s.wait(lambda: s.find("OK"), "the message box"))
    s.wait(lambda: not s.find("OK"), "the message box to close")
    s.wait(lambda: s.find("lvDL") and not status_cells(s), "the list to be empty")
    s.no_grab_left()
    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, tray)


def main():
    return route_main("route_status_words.py", "status_words", run, skinned=True)


if __name__ == "__main__":
    sys.exit(main())
