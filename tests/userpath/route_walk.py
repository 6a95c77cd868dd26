#!/usr/bin/env python3
"""What a new user meets on the way, as found by walking the program with real X input: the real
program under Xvfb with a window manager, against the demo service, driven only by xdotool. Its
own short route:

- a song whose task leaves the download list shows its Download link again on the result page:
  a running download removed by the list's menu (Remove Task, Yes to the question), and one
  removed by Remove All (OK). Before, the page kept "Downloading" for a task that was gone.
- Always On Top: the window goes into the window manager's layer above the others and stays
  mapped, the next click reaches it, and the Options dialog opens in front of it (its Cancel takes
  a click). Before, the window was unmapped and mapped again (a click was lost after it) and the
  dialog opened behind the window kept on top.

Usage: route_walk.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER [--shots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import subprocess  # noqa: E402
from userpath_test import route_main, StepFailed, list_row, open_main_menu_by_mouse, show_download_list  # noqa: E402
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


def main_x_window(s):
    """The main window's X window: the one holding our program's name in its title."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Quillory"], env=s.env, capture_output=True,
                         text=True).stdout.split()
    return out[0] if out else None


def kept_above(s, wid):
    return "_NET_WM_STATE_ABOVE" in subprocess.run(["xprop", "-id", wid, "_NET_WM_STATE"], env=s.env,
                                                   capture_output=True, text=True).stdout


def always_on_top_steps(s):
    s.step("Always On Top: the window goes above the others without being made anew")
    wid = s.wait(lambda: main_x_window(s), "the main window's X window")
    open_main_menu_by_mouse(s, "View", "Always On Top")
    s.click_menu("Always On Top")
    s.wait(lambda: kept_above(s, wid), "the window manager to keep the window above the others", 20)
    if main_x_window(s) != wid:
        raise StepFailed("the window was made anew for Always On Top")
    s.no_grab_left()
    # The first click after the change (the status bar's link) must reach the window.
    show_download_list(s)

    s.step("Always On Top: Options opens by one click, in front of the window kept on top")
    s.click_control("btnOption")
    s.wait(lambda: s.find("frmSettings.btnCancel"), "the options dialog opened by one click after Always On Top", 20)
    s.click_control("frmSettings.btnCancel")
    s.wait(lambda: not s.find("frmSettings.btnCancel"),
           "the options dialog to close by a click on its Cancel (is it behind the window kept on top?)", 20)
    s.no_grab_left()

    s.step("Always On Top off: the window leaves the layer above")
    open_main_menu_by_mouse(s, "View", "Always On Top")
    s.click_menu("Always On Top")
    s.wait(lambda: not kept_above(s, wid), "the window manager to take the window out of the layer above", 20)
    s.no_grab_left()


def run(s):
    s.step("start the X server, the window manager and the demo service")
    s.start_x()
    # Slow enough that the stream is still arriving when its task is removed.
    s.start_service(["--slow-rate", "8000"])
    s.start_tray()
    s.step("start the program")
    s.start_program()
    s.no_grab_left()
    always_on_top_steps(s)
    removed_task_steps(s)


if __name__ == "__main__":
    sys.modules.setdefault("route_walk", sys.modules[__name__])
    sys.exit(route_main("route_walk.py", "walk", run))
