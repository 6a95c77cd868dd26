#!/usr/bin/env python3
"""Pages and commands that must say what they do, as a user meets them: the real program under
Xvfb with a window manager, against the demo service, driven only by X input (xdotool). Its own
route, with its own program and service:

- the Advanced Search page in each shipped skin (Default, then Midnight and Paper chosen from the
  system menu's Skins): its heading and labels against the page, read off the screen, have a
  contrast of at least 4.5:1, and the page is not the system's grey;
- Help Center and Home Page, from the tray menu, the frame's main menu and the system menu, with a
  desktop opener that opens nothing (it exits with 3, "no method available", as xdg-open does
  without any program for a page): a box says the page could not be opened, and why;
- the side menu's Support with an address that may not be handed to the desktop (a page of the
  program's own that is not there): a box says so, the highlight goes back, nothing is opened;
- Hot Songs with the service gone: the page says the service could not be reached, as a search
  does, not with the browser engine's error page.

Usage: route_commands_tell.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER [--shots DIR]
"""
import os
import sys
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import (route_main, StepFailed, box_button, exit_by_tray_menu, frame_objects,  # noqa: E402
                           manager_frame_top, on_screen, open_main_menu_by_mouse, open_system_menu_skins,
                           settle_screen, shot_to, side_menu_entry, wait_wearing)

NO_PROGRAM = " could not be opened: this desktop has no program set to open it."
REFUSED = " could not be opened: its address is neither a web address nor a page inside the program's folder."
UNREACHABLE = "The search service could not be reached. Check the connection and try again."
SYSTEM_GREY = (212, 208, 200)
SYSMENU = 3  # the system-menu command of a caption button


# ---- contrast read off the screen ----

def luminance(rgb):
    """The relative luminance of an sRGB colour (WCAG 2)."""
    def lin(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def pixels(s, r):
    data = s.region_bytes(r)
    return [tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]


def ink_on_ground(s, r):
    """The rectangle's ground (its most frequent colour) and its ink (the colour that stands out
    most from the ground: the middle of the letters), with their contrast."""
    px = pixels(s, r)
    ground = Counter(px).most_common(1)[0][0]
    ink = max(px, key=lambda p: contrast(p, ground))
    return ground, ink, contrast(ink, ground)


def ink_rows(s, r, ground):
    """How many rows of the rectangle hold a pixel that stands out from the ground (3:1 or more):
    the height of its letters as drawn."""
    px = pixels(s, r)
    w = r["w"]
    return sum(1 for y in range(len(px) // w)
               if any(contrast(p, ground) >= 3.0 for p in px[y * w:(y + 1) * w]))


def advanced_search_contrast_step(s, skin):
    s.step("%s: the Advanced Search page's heading and labels read against the page" % skin)
    s.click(side_menu_entry(s, 1))
    s.wait(lambda: s.find("tsAdv.btnAdvSearch"), "the Advanced Search page")
    s.xdo("mousemove", "--sync", 1270, 1010)  # no hover look anywhere
    settle_screen(s)
    form = s.find("frmMain")
    page = on_screen(s, form, s.find("tsAdv"))
    # The page's own ground: its top-left corner, left of and above every control of the form.
    ground = Counter(pixels(s, {"x": page["x"] + 4, "y": page["y"] + 4, "w": 28, "h": 20})).most_common(1)[0][0]
    print("   %s: the page's ground %r" % (skin, ground), flush=True)
    if ground == SYSTEM_GREY:
        raise StepFailed("%s: the Advanced Search page is the system's grey %r, not the skin's" % (skin, ground))
    worst = None
    for name in ("lblAdvTitle", "lblArtist", "lblTitle", "lblAlbum", "lblEdition"):
        label = s.find("tsAdv." + name)
        if not label:
            raise StepFailed("the Advanced Search page shows no %s" % name)
        under, ink, ratio = ink_on_ground(s, on_screen(s, form, label))
        print("   %s: %s ink %r on %r, contrast %.1f:1" % (skin, name, ink, under, ratio), flush=True)
        if under != ground:
            raise StepFailed("%s: %s stands on %r, the page on %r" % (skin, name, under, ground))
        if worst is None or ratio < worst[1]:
            worst = (name, ratio)
    if worst[1] < 4.5:
        raise StepFailed("%s: %s reads at %.1f:1 against the page (at least 4.5:1 wanted)" % (skin, *worst))
    # The heading is set larger than the field labels, whatever face the skin gives the labels.
    heading = ink_rows(s, on_screen(s, form, s.find("tsAdv.lblAdvTitle")), ground)
    field = ink_rows(s, on_screen(s, form, s.find("tsAdv.lblArtist")), ground)
    print("   %s: the heading's letters %d rows high, a field label's %d" % (skin, heading, field), flush=True)
    if heading < field * 1.3:
        raise StepFailed("%s: the heading is drawn %d rows high, a field label %d: no larger" % (skin, heading, field))
    shot_to(s, "advanced-search-%s.png" % skin.lower())


def choose_skin_by_system_menu(s, skin):
    s.step("system menu > Skins: %s" % skin)
    open_system_menu_skins(s)
    s.click_menu(skin)
    s.wait(lambda: not s.map().get("menus"), "the menu to close")
    if skin == "Paper":
        s.wait(lambda: manager_frame_top(s, "frmMain"), "the window manager's frame around the main window")
    wait_wearing(s, "frmMain", skin)
    s.no_grab_left()


# ---- commands that open pages ----

def open_failure_box(s):
    """The program's message box saying that something could not be opened: its label."""
    for c in s.map()["controls"]:
        if c["class"] == "TspSkinStdLabel" and c["path"].endswith("Message") \
                and " could not be opened: " in c["props"].get("Caption", ""):
            return c
    return None


def told(s, how, ending):
    """The box that says the page could not be opened, ending so; its OK, clicked, closes it."""
    box = s.wait(lambda: open_failure_box(s), "a box saying the page %s opened could not be opened" % how, 30)
    text = box["props"]["Caption"]
    if not text.endswith(ending):
        raise StepFailed("%s: the box says %r" % (how, text))
    print("   %s: %r" % (how, text), flush=True)
    s.click(box_button(s, box, "OK"))
    s.wait(lambda: not open_failure_box(s), "the box to close")
    s.no_grab_left()
    return text


def opened(s):
    path = os.path.join(s.root, "failing-opener", "asked.txt")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


def commands_steps(s):
    for entry, page in (("Help Center...", "help"), ("Home Page...", "home")):
        s.step("tray menu: %s with an opener that opens nothing: a box says so" % entry)
        before = len(opened(s))
        s.tray_menu(entry)
        told(s, "the tray menu's " + entry, NO_PROGRAM)
        if len(opened(s)) != before + 1 or "ACTION=" + page not in opened(s)[-1]:
            raise StepFailed("the desktop's opener was not asked for the %s page: %r" % (page, opened(s)[before:]))

    s.step("main menu: Help > Help Center... with an opener that opens nothing: a box says so")
    open_main_menu_by_mouse(s, "Help", "Help Center...")
    s.click_menu("Help Center...")
    told(s, "the main menu's Help Center...", NO_PROGRAM)

    s.step("system menu: Home Page... with an opener that opens nothing: a box says so")
    icon = s.wait(lambda: next((o for o in frame_objects(s, "frmMain") if o["kind"] == "captionButton"
                                and o.get("command") == SYSMENU and o["visible"]), None),
                  "the main window's system-menu icon")
    s.click(icon)
    s.click_menu("Home Page...")
    told(s, "the system menu's Home Page...", NO_PROGRAM)

    s.step("side menu: Support with an address that may not be handed on: a box says so, the highlight goes back")
    s.click(side_menu_entry(s, 1))
    s.wait(lambda: s.find("tsAdv.btnAdvSearch"), "the Advanced Search page")
    before = len(opened(s))
    s.click(side_menu_entry(s, 4))
    text = told(s, "the side menu's Support", REFUSED)
    if "missing-support.html" not in text:
        raise StepFailed("the box does not name the page: %r" % text)
    # The highlight, read off the screen: an entry is highlighted when less than half of it shows
    # the list's ground (the colour most of Categories shows, never chosen here).
    def row(i):
        r = side_menu_entry(s, i)
        return pixels(s, {"x": r["x"] + 2, "y": r["y"] + 2, "w": r["w"] - 4, "h": r["h"] - 4})
    ground = Counter(row(3)).most_common(1)[0][0]

    def highlighted(i):
        px = row(i)
        return px.count(ground) < len(px) // 2
    s.wait(lambda: highlighted(1) and not highlighted(4), "the highlight back on Advanced Search", 15)
    if not s.find("tsAdv.btnAdvSearch"):
        raise StepFailed("the view left the Advanced Search page")
    if len(opened(s)) != before:
        raise StepFailed("a refused address reached the desktop's opener: %r" % opened(s)[before:])


def hot_songs_without_service_step(s):
    s.step("Hot Songs with the service gone: the page says it could not be reached")
    s.stop_service()
    s.click(side_menu_entry(s, 2))
    message = s.wait(lambda: s.element("wbHome", lambda e: e["id"] == "message"), "the Hot Songs page's message")
    if message["text"] != UNREACHABLE:
        raise StepFailed("the Hot Songs page says %r" % message["text"])
    engine = s.element("wbHome", lambda e: e["id"] in ("main-frame-error", "reload-button", "main-message"))
    if engine:
        raise StepFailed("the browser engine's error page shows: %r" % engine)
    shot_to(s, "hot-songs-unreachable.png")


def run(s):
    s.step("start the X server, the window manager, the demo service; an opener that opens nothing")
    s.start_x()
    s.start_service([], restart_answer=None)
    path = os.path.join(s.root, "config", "Quillory", "setting.dat")
    with open(path) as f:
        lines = f.read().splitlines()
    lines.insert(1, "URL.support=%EXEPATH%\\res\\missing-support.html")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    # An xdg-open first on PATH that notes what it was asked for and, as the real one without a
    # program for the page, says "no method available" and exits with 3.
    folder = os.path.join(s.root, "failing-opener")
    os.makedirs(folder)
    with open(os.path.join(folder, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n"
                "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n"
                % os.path.join(folder, "asked.txt"))
    os.chmod(os.path.join(folder, "xdg-open"), 0o755)
    s.env["PATH"] = folder + os.pathsep + s.env.get("PATH", "")
    tray = s.start_tray()
    s.start_program()
    s.no_grab_left()

    advanced_search_contrast_step(s, "Default")
    commands_steps(s)
    choose_skin_by_system_menu(s, "Midnight")
    advanced_search_contrast_step(s, "Midnight")
    choose_skin_by_system_menu(s, "Paper")
    advanced_search_contrast_step(s, "Paper")
    hot_songs_without_service_step(s)
    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, tray)


def main():
    return route_main("route_commands_tell.py", "commands_tell", run)


if __name__ == "__main__":
    sys.exit(main())
