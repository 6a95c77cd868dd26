#!/usr/bin/env python3
"""The skinned window frames as a user meets them: the real program under Xvfb with a window
manager, against the demo service, driven only by X input (xdotool). Its own route, with its own
program and service:

- a lone Alt, then a click into the keyword box, then typing: the typed text arrives (the frame's
  main menu is highlighted by the Alt and lets go on the click);
- the system-menu icon of the main window, the about, options and update windows: a click opens the
  window's system menu (Minimize where the window has the button, Close always); Escape closes it;
- a drag from the right end of the main window's caption, just left of its caption buttons, moves
  the window in each shipped skin (Default and Midnight draw the frame, Paper leaves it to the
  window manager, whose caption is dragged there).

Usage: route_frame.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER [--shots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import (route_main, StepFailed, exit_by_tray_menu, frame_objects,  # noqa: E402
                           manager_frame_top, open_skin_menu_by_mouse, settle_screen, shot_to, start_everything,
                           wait_wearing)

SYSMENU = 3  # the system-menu command of a caption button


def lone_alt_then_click_then_type(s):
    s.step("a lone Alt, a click into the keyword box, typing: the text arrives")
    status = s.wait(lambda: s.find("frmMain.pnlStatus"), "the status bar")
    # The window has the window manager's focus first, so the Alt is the program's.
    s.click_at(status["x"] + status["w"] // 2, status["y"] + status["h"] // 2)
    s.key("alt")
    box = s.wait(lambda: s.find("cbKeyword."), "the keyword box")
    s.click(box)
    s.type_text("after alt")
    s.wait(lambda: s.prop("cbKeyword.", "Text") == "after alt", "the typed text in the keyword box", 15)
    s.key("ctrl+a", "BackSpace")
    s.wait(lambda: s.prop("cbKeyword.", "Text") in ("", None), "the keyword box to empty", 15)


def open_menu_texts(s):
    return [i["text"] for menu in s.map().get("menus", []) for i in menu["items"]]


def system_menu_icon(s, form_path, wanted):
    """Clicks the system-menu icon of the window: its system menu opens with the wanted entries;
    Escape closes it."""
    icon = s.wait(lambda: next((o for o in frame_objects(s, form_path) if o["kind"] == "captionButton"
                                and o.get("command") == SYSMENU and o["visible"]), None),
                  "the system-menu icon of " + form_path)
    s.click(icon)
    s.wait(lambda: s.menu_item("Close"), "the system menu of " + form_path, 20)
    texts = open_menu_texts(s)
    missing = [w for w in wanted if w not in texts]
    if missing:
        raise StepFailed("the system menu of %s lacks %r (it lists %r)" % (form_path, missing, texts))
    print("   %s: %s" % (form_path, ", ".join(t for t in texts if t != "-")), flush=True)
    s.key("Escape")
    s.wait(lambda: not s.map().get("menus"), "the system menu to close")
    s.no_grab_left()


def system_menu_steps(s):
    s.step("the system-menu icon of the main window opens its menu")
    system_menu_icon(s, "frmMain", ("Minimize", "Close"))

    s.step("the system-menu icon of the about window opens its menu")
    s.tray_menu("About...")
    ok = s.wait(lambda: s.find("frmCLAboutForm.pn2.btnOK"), "the about window")
    system_menu_icon(s, s.find("frmCLAboutForm")["path"], ("Close",))
    s.click(ok)
    s.wait(lambda: not s.find("frmCLAboutForm.pn2.btnOK"), "the about window to close")

    s.step("the system-menu icon of the options window opens its menu")
    s.tray_menu("Options...")
    cancel = s.wait(lambda: s.find("frmSettings.btnCancel"), "the options window")
    system_menu_icon(s, s.find("frmSettings")["path"], ("Close",))
    s.click(cancel)
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options window to close")

    s.step("the system-menu icon of the update window opens its menu")
    s.tray_menu("Update...")
    ok2 = s.wait(lambda: s.find("frmCLUpdateForm.pnOK.btnOK2"), "the update check's answer")
    system_menu_icon(s, s.find("frmCLUpdateForm")["path"], ("Close",))
    s.click(ok2)
    s.wait(lambda: not s.find("frmCLUpdateForm.pnOK.btnOK2"), "the update window to close")
    s.no_grab_left()


def drag_by(s, x, y, dx, dy, form_path="frmMain"):
    """Presses at (x, y), moves by (dx, dy) in two steps, releases; the window moves by as much."""
    before = s.find(form_path)
    s.xdo("mousemove", "--sync", x, y)
    s.xdo("mousedown", 1)
    s.xdo("mousemove", "--sync", x + dx // 2, y + dy // 2)
    s.xdo("mousemove", "--sync", x + dx, y + dy)
    s.xdo("mouseup", 1)
    s.wait(lambda: (lambda m: m is not None and (m["x"], m["y"]) == (before["x"] + dx, before["y"] + dy))(
        s.find(form_path)), "%s to move by %d, %d" % (form_path, dx, dy), 20)
    s.no_grab_left()


def caption_right_end(s, form_path):
    """A point of the caption just left of the caption buttons on its right."""
    objs = frame_objects(s, form_path)
    cap = next((o for o in objs if o["kind"] == "caption"), None)
    if not cap:
        raise StepFailed("%s has no caption" % form_path)
    y = cap["y"] + cap["h"] // 2
    right = [o["x"] for o in objs if o["kind"] == "captionButton" and o["visible"] and o.get("command") != SYSMENU
             and o["y"] <= y < o["y"] + o["h"]]
    if not right:
        raise StepFailed("%s has no caption buttons at the caption's height" % form_path)
    return min(right) - 6, y


def drag_right_end_steps(s, skin, dx):
    s.step("%s: a drag from the right end of the main window's caption moves it" % skin)
    if skin == "Paper":
        top = s.wait(lambda: manager_frame_top(s, "frmMain"), "the window manager's frame")
        win = s.find("frmMain")
        # Left of the window manager's buttons at the title bar's right end.
        drag_by(s, win["x"] + win["w"] - 110, win["y"] - top // 2, dx, 25)
        return
    x, y = caption_right_end(s, "frmMain")
    win = s.find("frmMain")
    if x < win["x"] + win["w"] // 2:
        raise StepFailed("the caption's right end lies at %d, in the left half of the window" % x)
    drag_by(s, x, y, dx, 25)


def choose_skin(s, skin):
    s.step("%s chosen from the frame's main menu" % skin)
    open_skin_menu_by_mouse(s)
    s.click_menu(skin)
    s.wait(lambda: not s.map().get("menus"), "the menu to close")
    wait_wearing(s, "frmMain", skin)
    s.no_grab_left()
    if s.shots:
        settle_screen(s)
        shot_to(s, "frame-%s.png" % skin.lower())


def run(s):
    tray = start_everything(s)
    lone_alt_then_click_then_type(s)
    system_menu_steps(s)
    drag_right_end_steps(s, "Default", -60)
    choose_skin(s, "Midnight")
    drag_right_end_steps(s, "Midnight", 60)
    choose_skin(s, "Paper")
    drag_right_end_steps(s, "Paper", -60)
    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, tray)


def main():
    return route_main("route_frame.py", "frame", run)


if __name__ == "__main__":
    sys.exit(main())
