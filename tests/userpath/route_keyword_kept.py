#!/usr/bin/env python3
"""What a user meets typing in the keyword box and scrolling the download list, in one shipped skin
(--skin Default, Midnight or Paper): the program under Xvfb with openbox (its stock bindings) and
trayer, driven only by X input (xdotool).

- A keyword typed but not searched, then View > Change Skin to each of the other two skins and
  back (with the skin's own frame from the frame's main menu, under the window manager's frame
  through Alt+V): after each switch the keyboard is still in the keyword box with the text typed
  so far, and the next letter lands after it. (A switch took the keyboard to the player's Previous
  button or the Search button: the next letters were lost.)
- A search by Enter: the keyboard stays in the keyword box while the result page comes in: letters
  and Backspace change the box's text, and Tab goes on to the Search button. (The result page took
  the keyboard while the box still looked focused.)
- The download list with more rows than fit: a click on the scroll bar's drawn down arrow (its
  bottom end) scrolls the list down one row, a click on the drawn up arrow (its top end) back up.
  (The up arrow scrolled down and the down arrow did nothing.)

Usage: route_keyword_kept.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER --skin NAME [--shots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import (route_main, StepFailed, exit_by_tray_menu, focused, open_skin_menu_by_mouse,  # noqa: E402
                           park_pointer, result_link, show_download_list, wait_wearing)
from route_keyboard import KEYWORD, keyword_text, wait_keyboard  # noqa: E402
from route_window_manager import choose_skin_by_keys, main_window, start_panel, tray_icon, wait_active  # noqa: E402

SKINS = ("Default", "Midnight", "Paper")
SEARCH = "btnSearchNow"
BAR = "sbv"
ROWS = 24  # finished tasks in the saved list: more than the list panel shows


def seed_tasks(s):
    folder = os.path.join(s.root, "config", "Quillory")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "downloadlist.sav"), "w") as f:
        f.write("[Global]\nItemCount=%d\n" % ROWS)
        for i in range(ROWS):
            title = "Tune %02d" % (i + 1)
            f.write("\n[%d]\nURL=http://127.0.0.1:%s/get_video?video_id=tune%d\nFileName=%s\nCaption=%s\n"
                    "Comment=\"Title=%s\",SavePath=%s\nState=5\nINeedRedirect=0\nRedirectTheme=0\nRedirectURL=\n"
                    % (i, s.service_port, i, os.path.join(s.root, "tune%d.mtd" % i), title, title,
                       os.path.join(s.save_dir, title + ".mp3")))


def choose_skin(s, wearing, skin):
    if wearing == "Paper":
        choose_skin_by_keys(s, skin)
    else:
        s.step("View > Change Skin > %s" % skin)
        open_skin_menu_by_mouse(s)
        s.click_menu(skin)
        s.wait(lambda: not s.map().get("menus"), "the menu to close")
        wait_wearing(s, "frmMain", skin)
        s.no_grab_left()
    park_pointer(s)


def text_is(s, want, what):
    try:
        s.wait(lambda: keyword_text(s) == want, "%s: the keyword box to hold %r" % (what, want), 30)
    except StepFailed:
        raise StepFailed("%s: the keyword box holds %r, not %r (the keyboard on %s)"
                         % (what, keyword_text(s), want, focused(s)))


def typed_lands(s, letters, what):
    before = keyword_text(s) or ""
    s.type_text(letters)
    text_is(s, before + letters, what)


def tab_to_search_button(s, what):
    s.key("Tab")
    wait_keyboard(s, SEARCH, what + ", Tab")


def skin_switch_steps(s, skin):
    s.step("a keyword typed, not searched")
    wait_keyboard(s, KEYWORD, "at start")
    typed_lands(s, "dawn", "at start")
    wearing = skin
    letters = iter("xyz")
    for other in [k for k in SKINS if k != skin] + [skin]:
        choose_skin(s, wearing, other)
        what = "after %s -> %s" % (wearing, other)
        wearing = other
        s.step(what + ": the keyboard and the typed text kept")
        wait_keyboard(s, KEYWORD, what)
        typed_lands(s, next(letters), what)
    s.shot("keyword-kept-after-switches-%s.png" % skin.lower())
    return keyword_text(s)


def search_steps(s, typed):
    s.step("a search by Enter: the keyboard stays in the keyword box")
    s.key("Return")
    s.wait(lambda: result_link(s, "Download"), "a result page with Download links")
    s.no_grab_left()
    wait_keyboard(s, KEYWORD, "after the search")
    typed_lands(s, "q", "after the search")
    s.key("BackSpace")
    text_is(s, typed, "after the search, Backspace")
    tab_to_search_button(s, "after the search")
    s.shot("keyword-kept-after-search.png")


def bar_position(s):
    return s.prop(BAR, "Position")


def scroll_arrow_steps(s):
    s.step("the download list: more rows than fit, its scroll bar shown")
    show_download_list(s)
    bar = s.wait(lambda: s.find(BAR), "the list's scroll bar")
    if s.prop(BAR, "Max") in (None, 0) or bar_position(s) != 0:
        raise StepFailed("the list's scroll bar has the range %r..%r at %r"
                         % (s.prop(BAR, "Min"), s.prop(BAR, "Max"), bar_position(s)))
    lv = s.find("lvDL")
    rows = {"x": lv["x"] + 2, "y": lv["y"] + 20, "w": lv["w"] - bar["w"] - 4, "h": 18 * 3}
    top = s.region_bytes(rows)
    down = (bar["x"] + bar["w"] // 2, bar["y"] + bar["h"] - 8)
    up = (bar["x"] + bar["w"] // 2, bar["y"] + 8)
    for name, (x, y), want in (("down", down, 1), ("down", down, 2), ("up", up, 1), ("up", up, 0)):
        s.step("a click on the drawn %s arrow: the list at row %d" % (name, want))
        s.click_at(x, y)
        s.no_grab_left()
        try:
            s.wait(lambda: bar_position(s) == want, "the list scrolled to row %d" % want, 30)
        except StepFailed:
            raise StepFailed("the %s arrow left the list at row %r, not %d" % (name, bar_position(s), want))
    s.wait(lambda: s.region_bytes(rows) == top, "the list's first rows drawn as before scrolling")
    s.step("a click on the drawn down arrow: the rows drawn one row further")
    s.click_at(*down)
    s.no_grab_left()
    s.wait(lambda: bar_position(s) == 1 and s.region_bytes(rows) != top, "the rows drawn scrolled down")


def run(s, skin):
    s.step("start the X server, the window manager, the panel, the demo service")
    s.wm_config = "/etc/xdg/openbox/rc.xml"
    s.start_x()
    s.start_service()
    seed_tasks(s)
    s.start_in_skin(skin)
    panel = start_panel(s)
    s.step("start the program (%s)" % skin)
    s.start_program()
    s.no_grab_left()
    wait_wearing(s, "frmMain", skin)
    wait_active(s, main_window(s), "the first start")
    tray_icon(s)
    park_pointer(s)

    typed = skin_switch_steps(s, skin)
    search_steps(s, typed)
    scroll_arrow_steps(s)

    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, panel)


def main():
    return route_main("route_keyword_kept.py", "keyword_kept", run, skinned=True)


if __name__ == "__main__":
    sys.exit(main())
