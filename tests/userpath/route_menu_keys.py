#!/usr/bin/env python3
"""The main menu opened by keys, as a user opens it: the real program under Xvfb with a window
manager, against the demo service, driven only by X input (xdotool). One route per shipped skin
(--skin Default, Midnight or Paper), each with its own X server, service and program.

Each route starts the program three times: a first start (no skin in the settings; Midnight and
Paper are then chosen from View > Change Skin with the mouse), a start with the skin saved, and a
start with an unfinished task in the saved list, whose question (go on with the task?) is answered
Cancel by a click before the menus are opened. After each start, with the focus where the start
left it, in the keyword box and in the welcome page (the browser engine, which takes keys itself):
- Alt+F, Alt+V, Alt+T and Alt+H each open their menu, and Escape closes it again;
- F10 highlights File, Down opens it, Right moves the open menu to View, Escape closes the menu
  and Escape once more leaves the menu.
Where a menu opens is read off the X server: the menu's top-level window lies straight under its
item in the caption band (Default, Midnight), whose pixels show it highlighted while its neighbours
keep their look. Paper's frame is the window manager's and its menu bar is hidden, so there the
keys are the only way in: each menu opens at the top of the window's client area, under the window
manager's caption, File leftmost and each further menu to the right of the one before.
- With the page focused, Tab and Enter while Help is open belong to the menu: Down to About and
  Enter opens the about window, and neither the page's focus nor its buttons move.
After the first start's rounds a search, and the same keys with the result page focused by a click
on its heading (the engine shows a page from the service in a document window of its own).

Usage: route_menu_keys.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER --skin NAME [--shots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import (route_main, StepFailed, box_button, exit_by_tray_menu, focused,  # noqa: E402
                           frame_objects, main_menu_item, message_box, open_menu, open_skin_menu_by_mouse,
                           program_windows as x_windows, restart_program, search_step, settle_screen,
                           shot_to, wait_wearing)

MENUS = (("File", "f", "Exit"), ("View", "v", "Always On Top"), ("Tools", "t", "Clear Completed"),
         ("Help", "h", "Help Center..."))


def no_menu_open(s):
    return not s.map().get("menus")


def caption_items(s):
    return {t: main_menu_item(s, t) for t, _, _ in MENUS}


def item_pixels(s, items):
    return {t: s.region_bytes(r) for t, r in items.items()}


def park_pointer(s):
    """The pointer away from the caption band, over the side menu's empty part: no item is hot."""
    status = s.find("frmMain.pnlStatus")
    s.xdo("mousemove", "--sync", status["x"] + status["w"] // 2, status["y"] - 40)


class Checker:
    def __init__(self, s, skin):
        self.s = s
        self.skin = skin
        self.items = None
        self.rest = None
        self.paper_lefts = {}

    def take_rest(self):
        """The caption items' places and their look while no menu is open."""
        s = self.s
        if self.skin == "Paper":
            if frame_objects(s, "frmMain"):
                raise StepFailed("the main window keeps frame objects under the window manager's frame")
            return
        self.items = s.wait(lambda: (lambda d: d if all(d.values()) else None)(caption_items(s)),
                            "the caption band's main-menu items")
        park_pointer(s)
        settle_screen(s)
        self.rest = item_pixels(s, self.items)

    def opened_under(self, title, first_entry, how):
        """The menu of title is open: its window under the caption item, that item highlighted."""
        s = self.s
        menu = s.wait(lambda: open_menu(s, first_entry), "the %s menu opened by %s" % (title, how), 20)
        if self.skin == "Paper":
            main = s.find("frmMain")
            if not (main["y"] <= menu["y"] <= main["y"] + 30 and main["x"] <= menu["x"] < main["x"] + main["w"] // 2):
                raise StepFailed("%s by %s opened at %d, %d; the window's client area starts at %d, %d"
                                 % (title, how, menu["x"], menu["y"], main["x"], main["y"]))
            self.paper_lefts.setdefault(title, menu["x"])
            if self.paper_lefts[title] != menu["x"]:
                raise StepFailed("%s opened at x %d, before at %d" % (title, menu["x"], self.paper_lefts[title]))
            print("   %s by %s: at %d, %d (client %d, %d)" % (title, how, menu["x"], menu["y"], main["x"], main["y"]),
                  flush=True)
            return menu
        item = self.items[title]
        if (menu["x"], menu["y"]) != (item["x"], item["y"] + item["h"]):
            raise StepFailed("%s by %s opened at %d, %d; its caption item spans %d..%d, %d..%d"
                             % (title, how, menu["x"], menu["y"], item["x"], item["x"] + item["w"], item["y"],
                                item["y"] + item["h"]))
        settle_screen(s)
        now = item_pixels(s, self.items)
        changed = [t for t in self.items if now[t] != self.rest[t]]
        if changed != [title]:
            raise StepFailed("with %s open by %s the caption items whose look changed are %r" % (title, how, changed))
        print("   %s by %s: at %d, %d under its item, which alone is highlighted" % (title, how, menu["x"], menu["y"]),
              flush=True)
        return menu

    def check_paper_order(self):
        if self.skin != "Paper":
            return
        lefts = [self.paper_lefts.get(t) for t, _, _ in MENUS]
        if None in lefts or lefts != sorted(lefts) or len(set(lefts)) != len(lefts):
            raise StepFailed("the menus open at the left edges %r, not one after the other" % lefts)


def escape_closes(s, menu, what):
    """Escape closes the open menu: the program lists no menu and the X server maps no window of
    its size any more."""
    s.key("Escape")
    s.wait(lambda: no_menu_open(s) and (menu["w"], menu["h"]) not in [(w, h) for _, _, w, h in x_windows(s)],
           "%s to close by Escape" % what, 20)


def alt_letters(s, c, where):
    for title, letter, first in MENUS:
        s.step("%s: Alt+%s opens %s under its item; Escape closes it" % (where, letter.upper(), title))
        s.key("alt+" + letter)
        menu = c.opened_under(title, first, "Alt+" + letter.upper())
        escape_closes(s, menu, title)
        # The main-menu walk ends with the menu that Alt+letter opened: a letter typed now is the
        # focused control's again.
        s.key("Escape")


def f10_walk(s, c, where):
    s.step("%s: F10, Down opens File under its item; Right moves it to View; Escape twice" % where)
    s.key("F10")
    s.key("Down")
    c.opened_under("File", "Exit", "F10 and Down")
    s.key("Right")
    menu = c.opened_under("View", "Always On Top", "Right")
    escape_closes(s, menu, "View")
    s.key("Escape")


def welcome_page_point(s):
    """A point on the welcome page's text, where a click only gives the page the focus."""
    view = s.wait(lambda: s.find("wbMain"), "the central page")
    return view["x"] + view["w"] // 2, view["y"] + view["h"] - 30


def page_keys_stay_with_the_menu(s, c):
    s.step("page focused: Alt+H, Tab and Enter are the menu's; Down to About, Enter opens About")
    x, y = welcome_page_point(s)
    s.click_at(x, y)
    park_pointer(s)
    s.key("alt+h")
    c.opened_under("Help", "Help Center...", "Alt+H with the page focused")
    s.key("Tab", "Tab", "Tab")
    # Help Center..., Home Page..., Update..., a line, About...
    s.key("Down", "Down", "Down")
    s.key("Return")
    s.wait(lambda: s.find("frmCLAboutForm.pn2.btnOK"), "the about window, chosen by Enter in the menu", 20)
    if s.find("frmPrepareDownload"):
        raise StepFailed("a key reached the page behind the menu: the download dialog opened")
    if s.opened_urls():
        raise StepFailed("the menu chose a page instead of About: %r" % s.opened_urls())
    s.click_control("frmCLAboutForm.pn2.btnOK")
    s.wait(lambda: not s.find("frmCLAboutForm.pn2.btnOK"), "the about window to close")


def result_page_round(s, c, start):
    """A search, then a click on the result page's heading (an empty spot: the page takes the
    focus). The result page comes from the service, so the engine shows it in another document
    window than the welcome page's: Alt+letter and F10 open the menus there, and Escape closes them."""
    s.step("%s: a search; the result page's heading clicked" % start)
    search_step(s)
    view = s.find("wbMain")
    play = s.wait(lambda: s.element("wbMain", lambda e: e["tag"] == "a" and "ACTION=Play" in e["href"]),
                  "the first result's Preview link")
    # The heading ("Results for ...") stands above the first result, from its left edge.
    s.click_at(play["x"] + 20, (view["y"] + play["y"]) // 2)
    s.wait(lambda: (focused(s) or "").endswith("wbMain"), "the result page to take the focus")
    # Off the heading, which a menu opened under the caption would cover (an entry hovered there
    # would open its submenu).
    park_pointer(s)
    c.take_rest()
    where = "%s, result page focused" % start
    alt_letters(s, c, where)
    f10_walk(s, c, where)


def focus_rounds(s, c, start):
    c.take_rest()
    where = "%s, focus as the start left it" % start
    alt_letters(s, c, where)
    f10_walk(s, c, where)
    s.step("%s: the keyword box clicked" % start)
    s.click_control("cbKeyword.")
    c.take_rest()
    where = "%s, keyword box focused" % start
    alt_letters(s, c, where)
    f10_walk(s, c, where)
    s.step("%s: the welcome page clicked" % start)
    x, y = welcome_page_point(s)
    s.click_at(x, y)
    c.take_rest()
    where = "%s, page focused" % start
    alt_letters(s, c, where)
    f10_walk(s, c, where)
    page_keys_stay_with_the_menu(s, c)
    c.check_paper_order()
    s.step("%s: text typed after the menus reaches the keyword box" % start)
    s.type_into("cbKeyword.", "after menus")


def saved_list(s):
    with open(os.path.join(s.root, "config", "Quillory", "downloadlist.sav")) as f:
        return f.read()


def save_unfinished_task(s):
    """The saved download list holds one task that never finished, as after a download cut off
    by Exit: the next start asks whether to go on with it."""
    path = os.path.join(s.root, "config", "Quillory", "downloadlist.sav")
    with open(path, "w") as f:
        f.write("[Global]\nItemCount=1\n\n[0]\nURL=http://127.0.0.1:%s/get_video?video_id=cut3\n"
                "FileName=%s\nCaption=Cut Three\nComment=\"Title=Cut Three\",SavePath=%s\nState=1\n"
                "INeedRedirect=0\nRedirectTheme=0\nRedirectURL=\n"
                % (s.service_port, os.path.join(s.root, "cut3.mtd"), os.path.join(s.save_dir, "Cut Three.mp3")))


def run(s, skin):
    s.step("start the X server, the window manager, the demo service")
    s.start_x()
    s.start_service(restart_answer=None)
    tray = s.start_tray()
    s.step("first start (no skin saved)")
    s.start_program()
    s.no_grab_left()
    wait_wearing(s, "frmMain", "Default")
    if skin != "Default":
        s.step("%s chosen from View > Change Skin" % skin)
        open_skin_menu_by_mouse(s)
        s.click_menu(skin)
        s.wait(lambda: no_menu_open(s), "the menu to close")
        wait_wearing(s, "frmMain", skin)
        s.no_grab_left()
    c = Checker(s, skin)
    focus_rounds(s, c, "first start")
    result_page_round(s, c, "first start")
    if s.shots:
        s.key("alt+v")
        s.wait(lambda: open_menu(s, "Always On Top"), "the View menu")
        settle_screen(s)
        shot_to(s, "menu-keys-%s.png" % skin.lower())
        s.key("Escape", "Escape")

    s.step("the program started again, %s saved" % skin)
    if "Skin=" + skin not in s.setting_file() and skin != "Default":
        raise StepFailed("the skin is not in the settings")
    tray = restart_program(s, tray)
    wait_wearing(s, "frmMain", skin)
    c = Checker(s, skin)
    focus_rounds(s, c, "start with %s saved" % skin)

    s.step("tray menu: Exit; an unfinished task left in the saved list")
    exit_by_tray_menu(s, tray)
    save_unfinished_task(s)
    s.step("the program started again: the restart question, answered Cancel by a click")
    s.tray_icon = None
    tray = s.start_tray()
    s.start_program()
    question = "Would you like to restart the incomplete task?"
    box = s.wait(lambda: message_box(s, question), "the question on the unfinished task")
    s.click(box_button(s, box, "Cancel"))
    s.wait(lambda: not message_box(s, question), "the question to close")
    s.wait(lambda: "[0]" not in saved_list(s), "Cancel to take the unfinished task out of the saved list", 20)
    s.no_grab_left()
    wait_wearing(s, "frmMain", skin)
    c = Checker(s, skin)
    focus_rounds(s, c, "start with the restart question")

    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, tray)


def main():
    return route_main("route_menu_keys.py", "menu_keys", run, skinned=True)


if __name__ == "__main__":
    sys.exit(main())
