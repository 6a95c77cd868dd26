#!/usr/bin/env python3
"""The main window's size through skin switches between a skin that draws its own frame and Paper,
whose frame the window manager draws, in one shipped skin (--skin Default, Midnight or Paper): the
program under Xvfb with openbox (its stock bindings) and trayer, driven only by X input (xdotool);
View > Change Skin by the frame's main menu, and under the window manager's frame through Alt+V.

What the window is, is read off the X server: its outer corner (the skin's frame, or the window
manager's frame around it) and its own size (the window without the manager's frame). Every switch
shows the window at once with the outer corner it had and its own size as it was:
- a switch to the other frame and back (Default -> Paper -> Default, Midnight -> Paper -> Midnight,
  Paper -> Default -> Paper) gives the size the window had;
- so it does with the window at its least size, 800 x 500, where openbox's Alt+right-drag leaves
  it when it is asked for less (the window was 525 high after Paper -> Default: the manager's title
  bar was added to it);
- a size the user gave the window under the window manager's frame (openbox's Alt+right-drag in
  Paper) is the size it has in the skin switched to, and back in Paper.

Usage: route_skin_size.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER --skin NAME [--shots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import (route_main, StepFailed, appears_in_place_step, exit_by_tray_menu,  # noqa: E402
                           park_pointer, wait_wearing, watch_top_levels)
from route_keyword_kept import choose_skin  # noqa: E402
from route_window_manager import alt_right_drag, main_window, start_panel, tray_icon, wait_active  # noqa: E402
import steps_skin_size  # noqa: E402
from steps_skin_size import own_size  # noqa: E402

LEAST = (800, 500)  # the main window's least size, in every skin
TALLER = 90  # the user's resize under the window manager's frame


def switch_step(s, wearing, skin, ref):
    """View > Change Skin > skin from wearing: the window appears at once at ref's outer corner, of
    ref's own size."""
    watch = watch_top_levels(s)
    choose_skin(s, wearing, skin)
    try:
        appears_in_place_step(s, watch, "%s -> %s" % (wearing, skin), *steps_skin_size.corner_and_size_kept(s, ref))
    except StepFailed as e:
        raise StepFailed("%s; the window itself is %r" % (e, own_size(s)))
    watch.close()
    print("   %s -> %s: window %r" % (wearing, skin, own_size(s)), flush=True)


def round_trip_steps(s, skin, other, ref, what):
    s.step("%s: %s -> %s -> %s keeps the window's size %dx%d" % (what, skin, other, skin, ref[1][0], ref[1][1]))
    switch_step(s, skin, other, ref)
    switch_step(s, other, skin, ref)


def resize_step(s, dy, expected, what):
    """openbox's Alt+right-drag from the status bar's right end, dy pixels down (up when negative);
    the window's own size once it is expected(size before)."""
    s.step("openbox's Alt+right-drag on the main window: " + what)
    before = s.wait(lambda: own_size(s), "the main window on the X server")
    status = s.wait(lambda: s.find("frmMain.pnlStatus"), "the status bar")
    alt_right_drag(s, status["x"] + status["w"] - 40, status["y"] + status["h"] // 2, 0, dy, lambda _: None)
    s.no_grab_left()
    want = expected(before)
    try:
        s.wait(lambda: own_size(s) == want, "the window %dx%d" % want, 30)
    except StepFailed:
        raise StepFailed("openbox's resize left the main window %r (was %r), not %r" % (own_size(s), before, want))
    park_pointer(s)
    print("   %r -> %r" % (before, want), flush=True)
    return steps_skin_size.reference(s)


def run(s, skin):
    s.step("start the X server, the window manager, the panel, the demo service")
    s.wm_config = "/etc/xdg/openbox/rc.xml"
    s.start_x()
    s.start_service()
    s.start_in_skin(skin)
    panel = start_panel(s)
    s.step("start the program (%s)" % skin)
    s.start_program()
    s.no_grab_left()
    wait_wearing(s, "frmMain", skin)
    wait_active(s, main_window(s), "the first start")
    tray_icon(s)
    park_pointer(s)
    other = "Default" if skin == "Paper" else "Paper"

    round_trip_steps(s, skin, other, steps_skin_size.reference(s), "as started")

    least = resize_step(s, -700, lambda was: LEAST, "lower than its least size")
    round_trip_steps(s, skin, other, least, "at the least size")

    s.step("a size the user gives the window under the window manager's frame")
    ref, wearing = least, skin
    if skin != "Paper":
        switch_step(s, skin, "Paper", ref)
        wearing = "Paper"
    ref = resize_step(s, TALLER, lambda was: (was[0], was[1] + TALLER), "%d pixels taller in Paper" % TALLER)
    for to in ((skin,) if skin != "Paper" else ("Midnight", "Paper")):
        switch_step(s, wearing, to, ref)
        wearing = to

    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, panel)


def main():
    return route_main("route_skin_size.py", "skin_size", run, skinned=True)


if __name__ == "__main__":
    sys.exit(main())
