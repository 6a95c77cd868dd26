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
- The keyword box's focus mark (its look with the keyboard, against its look while the Search
  button has it) shows only while the box has the keyboard: gone after a click into the page and
  while another program (xmessage) is active, back as the keyboard comes back.
- A start with an unfinished task saved, held (QUILLORY_TEST_QUESTION_GATE) before its question as
  a busy machine holds it: letters typed into the window meanwhile, which the window system sends
  to it before the question is up, are in the keyword box once the question is answered by a
  click, and the keyboard is back there (the next letters land after them).

Usage: route_keyboard.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER --skin NAME [--shots DIR]
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import (route_main, LIMIT, StepFailed, box_button, close_main_window, exit_by_tray_menu,  # noqa: E402
                           focused, list_row, message_box, park_pointer, show_download_list, wait_wearing)
from route_window_manager import (active_window, caption_button, geometry, main_window, minimise_by_button, out,  # noqa: E402
                                  restore_by_window_manager, start_panel, tray_icon, tray_menu_closed, tray_menu_level,
                                  wait_active, wait_framed, wait_state, wm_state)
from route_menu_keys import save_unfinished_task  # noqa: E402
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


QUESTION = "Would you like to restart the incomplete task?"
COMBO = "frmSearchFrame.cbKeyword"
SEARCH = "btnSearchNow"


def box_frame(s):
    """The keyword box's picture round its text field (where its focus mark is), as bytes."""
    m = s.map()
    c, e = s.find(COMBO, m), s.find(KEYWORD, m)
    strips = [(c["x"], c["y"], c["w"], e["y"] - c["y"]), (c["x"], e["y"] + e["h"], c["w"], c["y"] + c["h"] - e["y"] - e["h"]),
              (c["x"], e["y"], e["x"] - c["x"], e["h"]), (e["x"] + e["w"], e["y"], c["x"] + c["w"] - e["x"] - e["w"], e["h"])]
    return b"".join(s.region_bytes({"x": x, "y": y, "w": w, "h": h}) for x, y, w, h in strips if w > 0 and h > 0)


def wait_box_look(s, look, what):
    try:
        s.wait(lambda: box_frame(s) == look, what, 30)
    except StepFailed:
        raise StepFailed("%s (the keyboard on %s)" % (what, focused(s)))


def focus_mark_follows_the_keyboard(s, wid):
    s.step("the keyword box's focus mark: with the keyboard, and without it (Tab to Search)")
    park_pointer(s)
    wait_keyboard(s, KEYWORD, "the focus mark")
    s.key("Tab")
    wait_keyboard(s, SEARCH, "Tab from the keyword box")
    without = box_frame(s)
    s.key("shift+Tab")
    wait_keyboard(s, KEYWORD, "Shift+Tab back")
    s.wait(lambda: box_frame(s) != without, "the keyword box to look focused with the keyboard", 30)
    marked = box_frame(s)

    s.step("a click into the page: the keyword box without its focus mark")
    page = s.find("frmMain.pnlCenter.pnlCenterView")
    s.click(page, dy=page["h"] - 15)
    park_pointer(s)
    s.wait(lambda: not has_keyboard(s, KEYWORD), "the page to take the keyboard", 30)
    wait_box_look(s, without, "the keyword box drawn without its focus mark while the page has the keyboard")
    s.click(s.find(KEYWORD))
    park_pointer(s)
    wait_keyboard(s, KEYWORD, "the keyword box clicked")
    wait_box_look(s, marked, "the keyword box's focus mark back with the keyboard")

    s.step("another program active (xmessage): the keyword box without its focus mark")
    other = subprocess.Popen(["xmessage", "-geometry", "+20+20", "another program"], env=s.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.procs.append(other)
    try:
        s.wait(lambda: active_window(s) not in (0, int(wid)), "the other program to be active", 30)
        wait_box_look(s, without, "the keyword box drawn without its focus mark while another program is active")
    finally:
        other.terminate()
        other.wait()
    s.xdo("windowactivate", wid)
    wait_active(s, wid, "the main window back")
    park_pointer(s)
    wait_keyboard(s, KEYWORD, "the main window back")
    wait_box_look(s, marked, "the keyword box's focus mark back as the window is active again")


def exit_keeping_panel(s):
    s.right_click(tray_icon(s))
    s.wait(lambda: tray_menu_level(s), "the tray menu")
    s.click_menu("Exit")
    try:
        s.program.wait(LIMIT)
    except subprocess.TimeoutExpired:
        raise StepFailed("the program did not exit on the tray menu's Exit")


def ask_the_restart_question(s):
    """The saved answer to the question on unfinished tasks forgotten: the next start asks it."""
    path = os.path.join(s.root, "config", "Quillory", "setting.dat")
    with open(path) as f:
        text = f.read()
    text = re.sub(r"(?ms)^\[ShowAgainModuleResult\]\n.*?(?=^\[|\Z)",
                  lambda m: re.sub(r"(?m)^24=.*\n?", "", m.group(0)), text)
    with open(path, "w") as f:
        f.write(text)


def start_held_before_question(s):
    """Starts the program, which holds its question on the unfinished task back until the gate
    file is made; answers the gate's path once the start is held there."""
    gate = os.path.join(s.root, "question-gate")
    if os.path.exists(s.map_file):
        os.remove(s.map_file)
    env = dict(s.env, QUILLORY_TEST_QUESTION_GATE=gate)
    s.program = subprocess.Popen([os.path.join(s.program_dir, "quillory")], env=env, cwd=s.root,
                                 stdout=subprocess.DEVNULL, stderr=open(os.path.join(s.root, "program.log"), "a"))
    s.procs.append(s.program)
    s.wait(lambda: os.path.exists(gate + ".held"), "the start to hold its question back")
    return gate


def main_window_has_x_focus(s):
    """The program's main window (its one big window on the screen) has the X server's keyboard
    focus: keys typed now are sent to it. Read off the X server: the held program writes no map."""
    f = out(s, "xdotool", "getwindowfocus").strip()
    if f not in out(s, "xdotool", "search", "--onlyvisible", "--pid", s.program.pid).split():
        return False
    g = geometry(s, f)
    return g is not None and g[2] >= 400 and g[3] >= 300


def letters_typed_before_the_question(s, skin):
    s.step("a start with an unfinished task, held before its question: letters typed meanwhile")
    exit_keeping_panel(s)
    save_unfinished_task(s)
    ask_the_restart_question(s)
    gate = start_held_before_question(s)
    s.wait(lambda: main_window_has_x_focus(s), "the window manager to give the main window the keyboard")
    s.type_text("moon")
    # xdotool has ended: the X server has sent the keys to the main window.
    open(gate, "w").close()
    box = s.wait(lambda: message_box(s, QUESTION), "the question on the unfinished task")
    s.step("the question answered Cancel by a click: the letters typed before it in the keyword box")
    s.click(box_button(s, box, "Cancel"))
    s.wait(lambda: not message_box(s, QUESTION), "the question to close")
    s.no_grab_left()
    wait_wearing(s, "frmMain", skin)
    park_pointer(s)
    wait_keyboard(s, KEYWORD, "after the question")
    try:
        s.wait(lambda: keyword_text(s) == "moon", "the letters typed before the question in the keyword box", 30)
    except StepFailed:
        raise StepFailed("the keyword box holds %r, not the 'moon' typed before the question (the keyboard on %s)"
                         % (keyword_text(s), focused(s)))
    s.shot("keyboard-after-question-%s.png" % skin.lower())
    type_lands_in_keyword_box(s, "light", "after the question")
    if keyword_text(s) != "moonlight":
        raise StepFailed("the keyword box holds %r after 'light' was typed after 'moon'" % keyword_text(s))


def run(s, skin):
    s.step("start the X server, the window manager, the panel, the demo service")
    s.wm_config = "/etc/xdg/openbox/rc.xml"
    s.start_x()
    s.start_service()
    steps_keys.seed_finished_tasks(s)
    s.start_in_skin(skin)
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
    focus_mark_follows_the_keyboard(s, wid)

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

    letters_typed_before_the_question(s, skin)

    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, panel)


def main():
    return route_main("route_keyboard.py", "keyboard", run, skinned=True)


if __name__ == "__main__":
    sys.exit(main())
