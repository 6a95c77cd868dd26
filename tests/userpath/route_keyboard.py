#!/usr/bin/env python3
"""Where the keyboard is when the main window comes up and when it comes back: the program under
Xvfb with openbox (its stock bindings) and trayer (a real notification area), in one shipped skin
(--skin Default, Midnight or Paper), driven only by X input (xdotool).

- At start, with nothing clicked, letters typed land in the keyword box (the welcome page asks the
  user to type there).
- The keyboard in the keyword box, then in the download list (a click on a row): the window sent to
  the notification area by its close button and brought back by a click on the icon, minimised by
  its minimise button and brought back by the icon menu's Open..., minimised and brought back by
  the window manager (an activation request, as a task bar sends): each time the keyboard is back
  where it was. In the keyword box the next letters typed land there; in the list Down moves its
  focused row on.

Usage: route_keyboard.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER --skin NAME [--shots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import (route_main, StepFailed, close_main_window, exit_by_tray_menu, focused,  # noqa: E402
                           list_row, park_pointer, show_download_list, wait_wearing)
from route_window_manager import (caption_button, main_window, minimise_by_button, restore_by_window_manager,  # noqa: E402
                                  start_panel, tray_icon, tray_menu_closed, tray_menu_level, wait_active, wait_framed,
                                  wait_state, wm_state)
import steps_keys  # noqa: E402

CLOSE = 0  # the caption button's command

KEYWORD = "cbKeyword."
LIST = "lvDL"


def has_keyboard(s, name):
    f = focused(s) or ""
    return f == name or f.endswith("." + name)


def keyword_text(s):
    return s.prop(KEYWORD, "Text")


def wait_keyboard(s, name, what):
    try:
        s.wait(lambda: has_keyboard(s, name), "%s: the keyboard on %s" % (what, name), 30)
    except StepFailed:
        raise StepFailed("%s: the keyboard is on %s, not on %s" % (what, focused(s), name))


def type_lands_in_keyword_box(s, letters, what):
    """Letters typed, with nothing clicked first, land in the keyword box: after its text, or in
    its place where the box selected its text as it took the keyboard back."""
    before = keyword_text(s) or ""
    s.type_text(letters)
    try:
        s.wait(lambda: keyword_text(s) in (before + letters, letters), "%s: the typed letters in the keyword box" % what,
               30)
    except StepFailed:
        raise StepFailed("%s: the keyword box holds %r after %r was typed to %r (the keyboard on %s)"
                         % (what, keyword_text(s), letters, before, focused(s)))


def down_moves_the_list(s, what):
    """Down, with nothing clicked first, moves the list's focused row on."""
    before = s.region_bytes(s.find(LIST))
    s.key("Down")
    try:
        s.wait(lambda: s.region_bytes(s.find(LIST)) != before, "%s: Down to move the list's focused row" % what, 30)
    except StepFailed:
        raise StepFailed("%s: Down changed nothing in the list (the keyboard on %s)" % (what, focused(s)))


def close_to_tray(s, skin, wid):
    if skin == "Paper":
        # The window manager's frame: its close key, as its close button sends the same request.
        close_main_window(s)
    else:
        s.click(caption_button(s, CLOSE))
    s.wait(lambda: wm_state(s, wid) in (None, "Withdrawn"), "the window hidden in the notification area")
    s.no_grab_left()


def back_by_icon_click(s, wid):
    s.click(tray_icon(s))
    back(s, wid, "the icon's click")


def back_by_icon_menu(s, wid):
    s.right_click(tray_icon(s))
    s.wait(lambda: tray_menu_level(s), "the tray menu")
    s.click_menu("Open...")
    tray_menu_closed(s, "the tray menu to close after Open...")
    back(s, wid, "the icon menu's Open...")


def back(s, wid, what):
    wait_state(s, wid, "Normal", "the window back by " + what)
    wait_active(s, wid, "the window back by " + what)
    wait_framed(s, wid, "the window back by " + what)
    s.wait(lambda: s.find("frmMain.pnlCenter.btnSearchNow"), "the main window's controls")
    park_pointer(s)


def run(s, skin):
    s.step("start the X server, the window manager, the panel, the demo service")
    s.wm_config = "/etc/xdg/openbox/rc.xml"
    s.start_x()
    s.start_service()
    steps_keys.seed_finished_tasks(s)
    if skin != "Default":
        path = os.path.join(s.root, "config", "Quillory", "setting.dat")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text.replace("[setting]\n", "[setting]\nSkin=%s\n" % skin, 1))
    panel = start_panel(s)
    s.step("start the program (%s)" % skin)
    s.start_program()
    s.no_grab_left()
    wait_wearing(s, "frmMain", skin)
    wid = main_window(s)
    wait_active(s, wid, "the first start")
    wait_framed(s, wid, "the first start")
    park_pointer(s)

    s.step("at start, nothing clicked: typed letters land in the keyword box")
    wait_keyboard(s, KEYWORD, "at start")
    type_lands_in_keyword_box(s, "moon", "at start")
    s.shot("keyboard-at-start-%s.png" % skin.lower())

    ways = (
        ("the close button and the icon's click", lambda: close_to_tray(s, skin, wid), lambda: back_by_icon_click(s, wid)),
        ("the minimise button and the icon menu's Open...", lambda: minimise_by_button(s, skin, wid, "minimised"),
         lambda: back_by_icon_menu(s, wid)),
        ("the minimise button and the window manager's restore", lambda: minimise_by_button(s, skin, wid, "minimised"),
         lambda: restore_by_window_manager(s, wid)),
    )
    def each_way(where, name, check):
        for way, leave, come_back in ways:
            s.step("the keyboard in %s; away and back by %s" % (where, way))
            leave()
            come_back()
            park_pointer(s)
            wait_keyboard(s, name, "back by " + way)
            check("back by " + way)

    letters = iter(("light", "river", "stone"))
    each_way("the keyword box", KEYWORD, lambda what: type_lands_in_keyword_box(s, next(letters), what))

    s.step("the keyboard moved to the download list by a click on a row")
    show_download_list(s)
    s.click(list_row(s, 0), dx=60)
    s.no_grab_left()
    park_pointer(s)
    wait_keyboard(s, LIST, "a row clicked")
    each_way("the download list", LIST, lambda what: down_moves_the_list(s, what))

    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, panel)


def main():
    return route_main("route_keyboard.py", "keyboard", run, skinned=True)


if __name__ == "__main__":
    sys.exit(main())
