"""Steps of the tab_order routes (one in each shipped skin) on letters and drop-down keys, typed
through the X server as a user types them:
- with the download list shown and six finished tasks in it (more than it shows), a plain c, r and
  o typed in the page and on a row of the list press none of the buttons under the list (Clear
  Completed, Remove All, Options...); Alt+O and Alt+C do;
- the list's row menu by keys: the menu key and Shift+F10 open it under the focused row (where the
  X server shows it), Escape closes it;
- the list scrolled by the wheel until its focused row is out of view, Tab away and Shift+Tab
  back: the list shows that it has the keyboard;
- in the download dialog a letter typed while OK or Cancel has the focus presses nothing;
- Tab goes round the main window (the side menu, which shows no focus, is no stop), each stop
  marked: on a page view the page's first element takes the focus and shows its ring, Tab goes on
  through the page and out to the next stop, Shift+Tab comes back to its last element; the download
  list marks itself while it has the keyboard;
- the keyword box, Advanced Search's Edition box and the dialog's Bitrate box open their list by
  Alt+Down and F4 and close it by Alt+Up, F4 and Escape; Escape meant for the open Bitrate list
  leaves the dialog open.
Whether a key did nothing is read once a later key has surely been handled: the keys of a window
are handled in order, so once the later one shows, the earlier ones are done.
"""
import os

from userpath_test import (StepFailed, focused, list_row, open_menu, park_pointer, settle_screen,
                           show_download_list, side_menu_entry, tab_to)

# More than the list shows at its height, so that it scrolls.
FINISHED = ("Tune One", "Tune Two", "Tune Three", "Tune Four", "Tune Five", "Tune Six")
# The row menu's entries.
ROW_MENU = ["Open Destination File", "Open Destination Folder", "Download again", "Remove Task", "Move Up",
            "Move Down", "Clear Completed", "Remove All"]


def seed_finished_tasks(s):
    """The saved download list holds the finished tasks, as after as many downloads."""
    folder = os.path.join(s.root, "config", "Quillory")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "downloadlist.sav"), "w") as f:
        f.write("[Global]\nItemCount=%d\n" % len(FINISHED))
        for i, title in enumerate(FINISHED):
            mp3 = os.path.join(s.save_dir, title + ".mp3")
            f.write("\n[%d]\nURL=http://127.0.0.1:%s/get_video?video_id=tune%d\nFileName=%s\nCaption=%s\n"
                    "Comment=\"Title=%s\",SavePath=%s\nState=5\nINeedRedirect=0\nRedirectTheme=0\nRedirectURL=\n"
                    % (i, s.service_port, i, os.path.join(s.root, "tune%d.mtd" % i), title, title, mp3))


def start_with_finished_tasks(s):
    """The X server, the window manager, the demo service, the notification area and the program,
    with the finished tasks in the saved list; answers the notification area's process."""
    s.step("start the X server, the window manager and the demo service")
    s.start_x()
    s.start_service()
    seed_finished_tasks(s)
    tray = s.start_tray()
    s.step("start the program (%d finished tasks in the list)" % len(FINISHED))
    s.start_program()
    s.no_grab_left()
    return tray


def rows_place(s):
    """The list's rows in view."""
    lv = s.find("lvDL")
    r = list_row(s, 0)
    shown = min(len(FINISHED), (lv["y"] + lv["h"] - r["y"]) // r["h"])
    return {"x": r["x"], "y": r["y"], "w": r["w"], "h": r["h"] * shown}


def row_menu_by_keys_steps(s):
    """With a row of the list focused, the menu key and Shift+F10 open the row menu under that row,
    from its left edge (or above it, where the screen ends below), as the X server places the
    menu's window; Escape closes it. Down moves the focus to the next row first."""
    s.click(list_row(s, 0), dx=60)
    s.wait(lambda: (focused(s) or "").endswith("lvDL"), "the download list focused by a click on a row")
    park_pointer(s)
    for key, row in (("Menu", 0), ("shift+F10", 1)):
        s.step("the list's row %d focused%s: %s opens the row menu under it; Escape closes it"
               % (row, " by Down" if row else "", key))
        if row:
            s.key("Down")
        s.key(key)
        menu = s.wait(lambda: open_menu(s, ROW_MENU[0]), "%s to open the row menu" % key)
        texts = [i["text"] for m in s.map().get("menus", []) for i in m["items"]]
        if texts != ROW_MENU:
            raise StepFailed("%s opened a menu of %r" % (key, texts))
        r = list_row(s, row)
        bottom = r["y"] + r["h"]
        if abs(menu["x"] - r["x"]) > 3 or min(abs(menu["y"] - bottom), abs(menu["y"] + menu["h"] - bottom)) > 3:
            raise StepFailed("%s opened the row menu at %d, %d (%dx%d); row %d spans %d..%d, %d..%d"
                             % (key, menu["x"], menu["y"], menu["w"], menu["h"], row, r["x"], r["x"] + r["w"],
                                r["y"], bottom))
        s.shot("list-row-menu-by-keys-%d.png" % row)
        s.key("Escape")
        s.wait(lambda: not s.map().get("menus"), "Escape to close the row menu")
        if not (focused(s) or "").endswith("lvDL"):
            raise StepFailed("the row menu left the keyboard with %s" % focused(s))


def scrolled_list_focus_step(s):
    """The list scrolled by the wheel until its focused row is out of view: Tab to the next control
    and Shift+Tab back, the list looks different with the keyboard than without."""
    s.step("the list scrolled past its focused row: Tab away, Shift+Tab back, the list shows the keyboard")
    lv = s.find("lvDL")
    rows = rows_place(s)
    before = s.region_bytes(rows)
    s.xdo("mousemove", "--sync", rows["x"] + rows["w"] // 2, rows["y"] + rows["h"] // 2)
    s.xdo("click", 5)
    park_pointer(s)
    s.wait(lambda: s.region_bytes(rows) != before, "the wheel to scroll the list")
    s.key("Tab")
    s.wait(lambda: (focused(s) or "").endswith("btnOption"), "Tab to move on from the list to Options...")
    settle_screen(s)
    plain = s.region_bytes(lv)
    s.key("shift+Tab")
    s.wait(lambda: (focused(s) or "").endswith("lvDL"), "Shift+Tab back onto the list")
    try:
        s.wait(lambda: s.region_bytes(lv) != plain, "the list to show that it has the keyboard")
    except StepFailed:
        raise StepFailed("the scrolled list looks the same with the keyboard as without it")
    s.shot("list-scrolled-with-the-keyboard.png")


def help_menu_then_close(s, where):
    """Alt+H opens the Help menu of the main window (nothing modal opened before it), Escape
    twice leaves it."""
    s.key("alt+h")
    s.wait(lambda: s.menu_item("Help Center...") and s.map().get("activeWindow") == "frmMain",
           "Alt+H to open the Help menu after the letters typed in %s (a window opened by a letter "
           "would have it)" % where)
    if s.find("frmSettings"):
        raise StepFailed("a letter typed in %s opened Options" % where)
    s.key("Escape", "Escape")
    s.wait(lambda: not s.map().get("menus"), "the menu to close")


def letters_in_main_window_steps(s):
    show_download_list(s)
    rows = rows_place(s)
    targets = (
        ("the welcome page", lambda: (lambda v: (v["x"] + v["w"] // 2, v["y"] + v["h"] - 30))(
            s.wait(lambda: s.find("wbMain"), "the central page"))),
        ("a row of the list", lambda: (lambda r: (r["x"] + 60, r["y"] + r["h"] // 2))(list_row(s, 1))),
    )
    for where, point in targets:
        s.step("%s clicked: plain c, r and o press no button under the list" % where)
        x, y = point()
        s.click_at(x, y)
        s.no_grab_left()
        park_pointer(s)
        settle_screen(s)
        before = s.region_bytes(rows)
        s.key("c", "r", "o")
        help_menu_then_close(s, where)
        settle_screen(s)
        if s.region_bytes(rows) != before:
            raise StepFailed("a plain letter typed in %s changed the finished rows (Clear Completed)" % where)

    row_menu_by_keys_steps(s)
    scrolled_list_focus_step(s)

    s.step("a row of the list clicked: Alt+O opens Options, Alt+C clears the finished rows")
    s.click(list_row(s, 1), dx=60)
    s.no_grab_left()
    park_pointer(s)
    s.key("alt+o")
    s.wait(lambda: s.find("frmSettings.btnCancel") and s.map().get("activeWindow") == "frmSettings",
           "Options by Alt+O")
    s.key("Escape")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close by Escape")
    s.wait(lambda: s.map().get("activeWindow") == "frmMain", "the main window active again")
    settle_screen(s)
    before = s.region_bytes(rows)
    s.key("alt+c")
    s.wait(lambda: s.region_bytes(rows) != before, "Alt+C to clear the finished rows")


def open_list_with(s, entry):
    """The open drop-down list that holds entry (its entries), or None."""
    for menu in s.map().get("menus", []):
        texts = [i["text"] for i in menu["items"]]
        if entry in texts:
            return texts
    return None


def drop_down_keys(s, box, entry, keys=(("alt+Down", "alt+Up"), ("F4", "F4"), ("F4", "Escape"))):
    """Each pair opens the focused box's list and closes it again; the box's text stays."""
    text = s.prop(box, "Text")
    for opening, closing in keys:
        s.key(opening)
        s.wait(lambda: open_list_with(s, entry), "%s to open the list of %s" % (opening, box))
        s.key(closing)
        s.wait(lambda: not open_list_with(s, entry), "%s to close the list of %s" % (closing, box))
        if s.prop(box, "Text") != text:
            raise StepFailed("closing the list of %s by %s changed its text to %r" % (box, closing, s.prop(box, "Text")))


# The main window's Tab round from the keyword box, in reading order as a round: the side menu (a
# mouse control that shows no focus) is passed by; a page view and the player are stops whose page
# takes the focus on to its links.
MAIN_ROUND = ("cbKeyword.", "btnSearchNow", "wbMain", "lvDL", "btnOption", "btnClearFinishedTask", "btnClearAll",
              "FlashPlayer")
VIEWS = ("wbMain", "wbHome", "wbCategory", "FlashPlayer")


def is_stop(path, name):
    return bool(path) and (path == name or path.endswith("." + name))


def element_key(e):
    return e["tag"], e["id"], e["href"], e["text"], e["title"]


def page_focus(s, view):
    """The element of the view's page that holds the page's focus, or None."""
    e = s.element(view, lambda e: e.get("focused"))
    return e and element_key(e)


def through_page(s, view):
    """Tab from the focused element of the view's page on through its elements until the focus
    leaves the view: the control it went to and the page's last focused element. Each Tab is waited
    for: the page's focused element changes, or the focus leaves the view."""
    last = s.wait(lambda: page_focus(s, view), "an element of the page in %s to hold the focus" % view)
    for _ in range(80):
        was = last
        s.key("Tab")
        moved = s.wait(lambda: (lambda f, e: ("left", f) if not is_stop(f, view) else ("in", e) if e and e != was
                                else None)(focused(s), page_focus(s, view)),
                       "Tab to move on from %r in %s" % (was, view))
        if moved[0] == "left":
            return moved[1], was
        last = moved[1]
    raise StepFailed("Tab never left the page of " + view)


def main_window_tab_round_steps(s):
    """Tab goes round the main window from the keyword box and back to it, each stop looking
    different with the focus than without: Tab onto a page view puts the page's own focus on its
    first element (its focus ring shows) and goes on through its elements, out to the next stop;
    Shift+Tab from there comes back to the page's last element. The side menu is no stop."""
    s.step("the main window: Tab round its stops from the keyword box, through the pages, each stop marked")
    s.click_control("cbKeyword.")
    s.wait(lambda: is_stop(focused(s), "cbKeyword."), "the keyword box focused")
    park_pointer(s)
    settle_screen(s)

    def look(name):
        return s.region_bytes(s.find(name))

    # The list's buttons are stops while they are enabled (with no finished row Clear Completed is not).
    stops = [name for name in MAIN_ROUND if s.prop(name, "Enabled") is not False]
    # Each stop's look without the focus, taken while the focus is elsewhere (the pages unscrolled).
    plain = {name: look(name) for name in stops[1:]}
    after_page, first_in_page = {}, {}
    for i, name in enumerate(stops[1:] + stops[:1]):
        now = focused(s)
        if any(is_stop(now, v) for v in VIEWS):
            view = [v for v in VIEWS if is_stop(now, v)][0]
            after, after_page[view] = through_page(s, view)
        else:
            s.key("Tab")
            after = s.wait(lambda: (lambda f: f if f and f != now else None)(focused(s)), "Tab to move on from " + now)
        if not is_stop(after, name):
            raise StepFailed("Tab went from %s to %s, not to %s" % (now, after, name))
        if i == 0:
            plain[stops[0]] = look(stops[0])
        try:
            s.wait(lambda: look(name) != plain[name], "the focus mark on " + name)
        except StepFailed:
            raise StepFailed("%s looks the same with the focus as without it" % name)
        if name in VIEWS:
            first_in_page[name] = s.wait(lambda: page_focus(s, name),
                                         "Tab onto %s to give its page's first element the focus" % name)

    s.step("the main window: Shift+Tab from the stop after the page comes back to the page's last element")
    s.click(s.find("lvDL"))
    s.wait(lambda: is_stop(focused(s), "lvDL"), "the download list focused by a click")
    park_pointer(s)
    s.key("shift+Tab")
    s.wait(lambda: is_stop(focused(s), "wbMain"), "Shift+Tab back onto the result page")
    s.wait(lambda: page_focus(s, "wbMain") == after_page["wbMain"],
           "Shift+Tab to give the page's last element (%r) the focus" % (after_page["wbMain"],))
    # Home takes the page back to its top, where the later steps find its first results.
    s.key("Home")
    s.wait(lambda: s.element("wbMain", lambda e: element_key(e) == first_in_page["wbMain"]),
           "Home to take the result page back to its top (its first element %r shown)" % (first_in_page["wbMain"],))


def hot_songs_tab_steps(s):
    """Tab from Search onto the Hot Songs view: its page's first element takes the focus and shows it."""
    s.step("Hot Songs: Tab from Search lands on its page, whose first link shows the focus")
    s.click(side_menu_entry(s, 2))
    s.wait(lambda: s.find("wbHome") and s.element("wbHome", lambda e: e["tag"] == "a"), "the Hot Songs page")
    s.click_control("cbKeyword.")
    s.wait(lambda: is_stop(focused(s), "cbKeyword."), "the keyword box focused")
    park_pointer(s)
    settle_screen(s)
    plain = s.region_bytes(s.find("wbHome"))
    for name in ("btnSearchNow", "wbHome"):
        now = focused(s)
        s.key("Tab")
        after = s.wait(lambda: (lambda f: f if f and f != now else None)(focused(s)), "Tab to move on from " + now)
        if not is_stop(after, name):
            raise StepFailed("Tab went from %s to %s, not to %s" % (now, after, name))
    s.wait(lambda: page_focus(s, "wbHome"), "Tab onto Hot Songs to give its page's first element the focus")
    s.wait(lambda: s.region_bytes(s.find("wbHome")) != plain, "the focus ring in the Hot Songs page")
    s.click(side_menu_entry(s, 0))


def main_window_drop_down_steps(s):
    """After a search: the keyword box (its history holds the keyword) and the Edition box."""
    main_window_tab_round_steps(s)
    hot_songs_tab_steps(s)
    s.step("the keyword box: Alt+Down, F4 open its list; Alt+Up, F4, Escape close it")
    s.click_control("cbKeyword.")
    s.wait(lambda: (focused(s) or "").find("cbKeyword") >= 0, "the keyword box focused")
    drop_down_keys(s, "cbKeyword.", "test song")

    s.step("Advanced Search's Edition box: Alt+Down, F4 open its list; Alt+Up, F4, Escape close it")
    s.click(side_menu_entry(s, 1))
    box = s.wait(lambda: s.find("cbbEdition"), "the Advanced Search page")
    # A click opens the list; Escape closes it and leaves the box focused.
    s.click(box)
    s.wait(lambda: open_list_with(s, "live edition"), "the click to open the edition list")
    s.key("Escape")
    s.wait(lambda: not open_list_with(s, "live edition"), "Escape to close the edition list")
    s.wait(lambda: (focused(s) or "").endswith("cbbEdition"), "the Edition box focused")
    drop_down_keys(s, "cbbEdition", "live edition")
    s.click(side_menu_entry(s, 0))


def download_dialog_steps(s):
    form = "frmPrepareDownload"
    s.step("the download dialog: a letter typed on OK or Cancel presses nothing")
    tab_to(s, form, "btnDownload")
    s.key("o", "Tab")
    s.wait(lambda: (focused(s) or "").endswith(".btnCancel"), "Tab to move on to Cancel after the o")
    s.key("c", "shift+Tab")
    s.wait(lambda: (focused(s) or "").endswith(".btnDownload"), "Shift+Tab back to OK after the c")
    if not s.find(form + ".btnDownload"):
        raise StepFailed("a letter pressed a button of the download dialog")

    s.step("the download dialog's Bitrate: Alt+Down, F4 open its list; Escape closes the list, not the dialog")
    tab_to(s, form, "cbbRate")
    drop_down_keys(s, "cbbRate", "320kps")
    s.key("Tab")
    s.wait(lambda: (focused(s) or "").endswith(".cbAutoRename"),
           "Tab to move on from the Bitrate box after Escape closed its list")
    if not s.find(form + ".btnDownload"):
        raise StepFailed("Escape meant for the Bitrate list closed the dialog")
