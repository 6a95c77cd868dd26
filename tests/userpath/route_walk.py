#!/usr/bin/env python3
"""What a new user meets on the way, as found by walking the program with real X input: the real
program under Xvfb with a window manager, against the demo service, driven only by xdotool. Its
own short route:

- a song whose task leaves the download list shows its Download link again on the result page:
  a running download removed by the list's menu (Remove Task, Yes to the question), and one
  removed by Remove All (OK). Before, the page kept "Downloading" for a task that was gone.

Usage: route_walk.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER [--shots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import route_main, list_row, show_download_list  # noqa: E402
from route_state import dl_state, download, search  # noqa: E402


def answer(s, button):
    """Click a button of the message box that is open (Yes, OK)."""
    s.click(s.wait(lambda: s.find("." + button), "the question's " + button))
    s.wait(lambda: not s.find("." + button), "the question to close")
    s.no_grab_left()


def removed_task_steps(s):
    search(s, "faults", "slow")
    show_download_list(s)

    s.step("a running download removed by the list's menu: the page shows Download again")
    download(s, "slow")
    s.wait(lambda: dl_state(s, "slow") == "Downloading", "the page to show the slow song downloading", 30)
    s.right_click(list_row(s, 0))
    s.click_menu("Remove Task")
    answer(s, "Yes")
    s.wait(lambda: dl_state(s, "slow") == "Download", "the page to show the removed song's Download link (it shows %r)"
           % dl_state(s, "slow"), 20)

    s.step("a running download removed by Remove All: the page shows Download again")
    download(s, "slow")
    s.wait(lambda: dl_state(s, "slow") == "Downloading", "the page to show the slow song downloading", 30)
    s.click_control("btnClearAll")
    answer(s, "OK")
    s.wait(lambda: dl_state(s, "slow") == "Download", "the page to show the song's Download link after Remove All "
           "(it shows %r)" % dl_state(s, "slow"), 20)


def run(s):
    s.step("start the X server, the window manager and the demo service")
    s.start_x()
    # Slow enough that the stream is still arriving when its task is removed.
    s.start_service(["--slow-rate", "8000"])
    s.start_tray()
    s.step("start the program")
    s.start_program()
    s.no_grab_left()
    removed_task_steps(s)


if __name__ == "__main__":
    sys.modules.setdefault("route_walk", sys.modules[__name__])
    sys.exit(route_main("route_walk.py", "walk", run))
