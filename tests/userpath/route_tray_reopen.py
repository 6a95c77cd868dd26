#!/usr/bin/env python3
"""The notification area's menu opened again at once: the program under Xvfb with openbox and
trayer (a real notification area), the main window shown, driven only by X input (xdotool).

Round after round, a right click on the icon opens the menu, Escape closes it, and the next right
click at the same place, soon after, opens it again. The toolkit makes a press that comes within
the double-click time of the one before a double click; the icon must still take it as the right
click it is. The desktop's double-click time is set long here (a desktop settings owner publishes
Net/DoubleClickTime, as a user who clicks slowly sets it), so that every round's second click
falls within it however slow the machine is; each round prints how long after the first it came.

Usage: route_tray_reopen.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER [--shots DIR]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import route_main, StepFailed  # noqa: E402
from route_window_manager import active_window, main_window, start_panel, tray_icon, tray_menu_level  # noqa: E402

DOUBLE_CLICK_MS = 5000
ROUNDS = 20


def start_settings_owner(s):
    owner = subprocess.Popen([os.path.join(os.path.dirname(s.tray_owner), "userpath_xsettings_owner"),
                              "Net/DoubleClickTime=%d" % DOUBLE_CLICK_MS], env=s.env, stdout=subprocess.PIPE, text=True)
    s.procs.append(owner)
    if owner.stdout.readline().strip() != "ready":
        raise StepFailed("the desktop settings owner did not start")


def wait_menu(s, what):
    # The window map is written several times a second: polled often, so that the next click
    # follows the menu's closing as a quick hand's does.
    end = time.monotonic() + 30
    while not tray_menu_level(s):
        if time.monotonic() > end:
            raise StepFailed("waited 30s for %s (the main window active: %s)"
                             % (what, active_window(s) == int(s.main_wid)))
        time.sleep(0.02)


def wait_closed(s, what):
    end = time.monotonic() + 30
    while s.map().get("menus"):
        if time.monotonic() > end:
            raise StepFailed("waited 30s for %s" % what)
        time.sleep(0.02)


def run(s):
    s.step("start the X server, the window manager, the panel, the desktop's settings, the demo service")
    s.start_x()
    start_settings_owner(s)
    s.start_service()
    start_panel(s)
    s.step("start the program")
    s.start_program()
    s.no_grab_left()
    icon = tray_icon(s)
    s.main_wid = main_window(s)

    s.step("a right click on the icon opens the menu")
    s.right_click(icon)  # the pointer stays on the icon from here on
    pressed = time.monotonic()
    wait_menu(s, "the tray menu")
    for i in range(ROUNDS):
        s.step("round %d: Escape closes the menu; a right click opens it again" % (i + 1))
        s.key("Escape")
        wait_closed(s, "the tray menu to close by Escape")
        s.xdo("click", 3)
        print("   the second right click came %.2f s after the first" % (time.monotonic() - pressed), flush=True)
        pressed = time.monotonic()
        wait_menu(s, "the tray menu opened again by the right click after Escape")
    s.key("Escape")
    wait_closed(s, "the tray menu to close by Escape")
    s.no_grab_left()


def main():
    return route_main("route_tray_reopen.py", "tray_reopen", run)


if __name__ == "__main__":
    sys.exit(main())
