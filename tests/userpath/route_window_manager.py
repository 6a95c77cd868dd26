#!/usr/bin/env python3
"""The main window's states under a real window manager and the notification area's menu with a
real notification area: the program under Xvfb with openbox and trayer (a panel at the bottom
edge that reserves its strip of the screen), against the demo service, driven only by X input
(xdotool). One route per shipped skin (--skin Default, Midnight or Paper), one program start each;
the Midnight route starts in Paper and switches to Midnight by Alt+V first.

What the window is, is read off the X server: WM_STATE (Normal, Iconic), the window manager's
_NET_ACTIVE_WINDOW, _NET_WORKAREA and the windows' places.
- The first start shows the window in the middle of the work area at once, and the Midnight route's
  switch from Paper shows it at its place at once: every place the X server reports for its frame
  from the frame's map on is that place.
- Minimised by the window's own minimise button (Paper: the window manager's), brought back by the
  window manager (an activation request, as a task bar or Alt+Tab sends), minimised again by the
  button and by the system menu's Minimize (Default, Midnight): each time the window is iconic.
- Paper: a modal dialog (Options) minimised by the window manager's iconify button takes the main
  window with it; brought back by the window manager, the dialog comes back in front, and once it
  is closed the main window takes clicks. The window manager's maximise button maximises the
  window, which stays maximised with its list panel drawn in every capture taken at its new size;
  a long result page, scrolled down by the wheel, keeps its scroll position maximised and back.
- Default, Midnight (their own frame, which has no maximise): a maximise and a full screen the
  window manager is asked for (wmctrl, as a task bar asks) leave the window as it is: nothing of it
  is drawn at the screen's size (the X server's DAMAGE reports), it is back at its place and size
  without the state, and the scrolled result page keeps its scroll position and looks as before.
- In every skin, openbox with its stock bindings: the window manager lets the user move and size
  the main window; Alt+drag moves it, and its window menu (Alt+Space) moves it and makes it taller
  by keys; Alt+drag moves the Options dialog.
- openbox's Alt+right-drag sizes the main window only within its limits (Default, Midnight: 800
  wide, at least 500 high; Paper, the manager's frame: at least 800 x 500), and leaves the Options
  dialog's size.
- Minimised, then started a second time: the running window comes back, normal and active.
- Options minimised through the window manager (Paper: its iconify button; the others: an iconify
  request) takes the main window with it; the tray icon's left click, and its menu's Open...,
  bring both back with the dialog in front.
- Sent to the notification area, its icon's menu (right click): it lies inside the work area,
  clear of the panel; Down and Enter choose (Options...), Escape and a click elsewhere close it,
  and its Open... (by keys) brings the window back, normal and active in front of another window.

Usage: route_window_manager.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER --skin NAME [--shots DIR]
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import (route_main, LIMIT, EventWatch, StepFailed, StructureWatch,  # noqa: E402
                           appears_in_place_step, close_main_window, exit_by_tray_menu,
                           frame_extents, frame_objects, main_window_frame, park_pointer, settle_screen, shot_to,
                           skin_menu_entries, wait_wearing, watch_top_levels, work_area, work_area_middle)
import steps_skin_size  # noqa: E402

MINIMIZE, SYSMENU = 2, 3  # caption-button commands
PANEL_HEIGHT = 24
# The service answers this many entries a page: a result page longer than a maximised window.
RESULT_ENTRIES = 40


def out(s, *args):
    return subprocess.run([str(a) for a in args], env=s.env, capture_output=True, text=True).stdout


def wm_state(s, wid):
    """The window's ICCCM state as the window manager set it: Normal, Iconic, Withdrawn or None."""
    m = re.search(r"window state: (\w+)", out(s, "xprop", "-id", wid, "WM_STATE"))
    return m.group(1) if m else None


def active_window(s):
    m = re.search(r"window id # (0x[0-9a-f]+)", out(s, "xprop", "-root", "_NET_ACTIVE_WINDOW"))
    return int(m.group(1), 16) if m else 0


def geometry(s, wid):
    v = dict(ln.split("=", 1) for ln in out(s, "xdotool", "getwindowgeometry", "--shell", wid).split() if "=" in ln)
    try:
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])
    except (KeyError, ValueError):
        return None


def main_window(s):
    """The X window of the main form: the program's managed top-level of the form's size."""
    form = s.wait(lambda: s.find("frmMain"), "the main window")
    for wid in out(s, "xdotool", "search", "--pid", s.program.pid).split():
        g = geometry(s, wid)
        if g and (g[2], g[3]) == (form["w"], form["h"]) and wm_state(s, wid):
            return wid
    raise StepFailed("no managed X window of the main window's size %dx%d" % (form["w"], form["h"]))


def absolute_geometry(s, wid):
    """The window's place on the screen and size, and whether it is viewable (xwininfo)."""
    text = out(s, "xwininfo", "-id", wid)
    values = [re.search(key + r":\s+(-?\d+)", text) for key in
              ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    if not all(values):
        return None, False
    return tuple(int(v.group(1)) for v in values), "IsViewable" in text


def frame_settled(s, wid):
    """Whether the window manager's frame stands whole around the window. openbox brings an
    iconified window back by growing its frame from the task bar's place to the window's over some
    200 ms (more on a busy machine), the window inside it cut off: WM_STATE says Normal and the
    window is active from the start, but a press at the window's place falls on the desktop and is
    lost. The frame is the window's parent; _NET_FRAME_EXTENTS says how far it reaches out."""
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", out(s, "xwininfo", "-id", wid, "-tree"))
    extents = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out(s, "xprop", "-id", wid, "_NET_FRAME_EXTENTS"))
    if not parent or not extents:
        return False
    frame, viewable = absolute_geometry(s, parent.group(1))
    client, _ = absolute_geometry(s, wid)
    left, right, top, bottom = (int(v) for v in extents.groups())
    return bool(viewable and frame and client and frame == (client[0] - left, client[1] - top,
                                                             client[2] + left + right, client[3] + top + bottom))


def wait_framed(s, wid, what):
    s.wait(lambda: frame_settled(s, wid), "%s: the window manager's frame whole around it" % what, 30)


def wait_state(s, wid, state, what):
    s.wait(lambda: wm_state(s, wid) == state, "%s (WM_STATE %s; it is %s)" % (what, state, wm_state(s, wid)), 30)


def wait_active(s, wid, what):
    s.wait(lambda: active_window(s) == int(wid), "%s: the window manager's active window (it is 0x%x)"
           % (what, active_window(s)), 30)


def restore_by_window_manager(s, wid):
    """An activation request to the window manager, as a task bar sends it."""
    s.step("the window manager brings the window back (_NET_ACTIVE_WINDOW)")
    s.xdo("windowactivate", wid)
    wait_state(s, wid, "Normal", "the window back")
    wait_active(s, wid, "the window back")
    wait_framed(s, wid, "the window back")
    s.wait(lambda: s.find("frmMain.pnlCenter.btnSearchNow"), "the main window's controls")


def caption_button(s, command):
    return s.wait(lambda: next((o for o in frame_objects(s, "frmMain") if o["kind"] == "captionButton"
                                and o.get("command") == command and o["visible"]), None),
                  "the caption button %d" % command)


def click_title_bar(s, wid, from_right, what):
    """A click on the window manager's title bar, from_right pixels left of the window's right
    edge, where the X server has the window now (the window map may still show a place the window
    is leaving), once its frame stands whole around it."""
    wait_framed(s, wid, what)
    (x, y, w, h), _ = absolute_geometry(s, wid)
    s.click_at(x + w - from_right, y - frame_extents(s, wid)[2] // 2)


def manager_button_minimise(s, wid):
    """Paper: the window manager's own iconify button. openbox's stock theme puts close, maximise
    and iconify at the right end of its title bar, 16 pixels apart: iconify's middle lies 42
    pixels left of the window's right edge."""
    click_title_bar(s, wid, 42, "the window before its iconify button")
    wait_state(s, wid, "Iconic", "the window manager's iconify button")


def form_window(s, form_path):
    """The managed X window of a form: the program's top-level of the form's size."""
    form = s.wait(lambda: s.find(form_path), form_path)
    for wid in out(s, "xdotool", "search", "--pid", s.program.pid).split():
        g = geometry(s, wid)
        if g and (g[2], g[3]) == (form["w"], form["h"]) and wm_state(s, wid):
            return wid
    raise StepFailed("no managed X window of %s's size %dx%d" % (form_path, form["w"], form["h"]))


def open_options(s):
    """Options opened by its button under the download list; its X window, active."""
    if not s.find("btnOption"):
        s.click_control("lblDownloadList")
        s.wait(lambda: s.find("btnOption"), "the download list shown by its link")
    s.click_control("btnOption")
    s.wait(lambda: s.find("frmSettings.btnCancel"), "the options dialog")
    dialog = form_window(s, "frmSettings")
    wait_active(s, dialog, "the options dialog")
    return dialog


def paper_dialog_minimise_steps(s, wid):
    """Paper: a modal dialog minimised by the window manager's iconify button takes the main window
    with it; brought back by the window manager, both come back, and once the dialog is closed the
    main window takes clicks again."""
    s.step("Paper: Options open, minimised by the window manager's iconify button")
    dialog = open_options(s)
    manager_button_minimise(s, dialog)
    wait_state(s, wid, "Iconic", "the main window minimised with its dialog")

    s.step("Paper: the window manager brings the main window back; its dialog comes with it")
    s.xdo("windowactivate", wid)
    wait_state(s, wid, "Normal", "the main window back")
    wait_state(s, dialog, "Normal", "the dialog back with the main window")
    wait_active(s, dialog, "the dialog in front again")
    wait_framed(s, wid, "the main window back")
    wait_framed(s, dialog, "the dialog back")
    s.click_control("frmSettings.btnCancel")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close by one click on Cancel", 30)

    s.step("Paper: the main window takes a click (Options opens again)")
    s.click_control("btnOption")
    s.wait(lambda: s.find("frmSettings.btnCancel"), "the options dialog opened from the main window by one click", 30)
    s.click_control("frmSettings.btnCancel")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close by one click on Cancel", 30)
    s.no_grab_left()


def wm_maximised(s, wid):
    return "_NET_WM_STATE_MAXIMIZED_VERT" in out(s, "xprop", "-id", wid, "_NET_WM_STATE")


def flat(data):
    """A capture of one colour (three bytes a pixel): a panel drawn blank."""
    return len(data) >= 3 and data == data[:3] * (len(data) // 3)


def result_anchor(s):
    """Where the result page is scrolled to, off the window map: the topmost Download link shown
    (its address names the entry) and its place relative to the view's top and left edges."""
    view = s.find("wbMain")
    links = [e for e in (view or {}).get("elements", []) if e["tag"] == "a" and e["text"] == "Download"]
    if not links:
        return None
    top = min(links, key=lambda e: e["y"])
    return {"href": top["href"], "dy": top["y"] - view["y"], "dx": top["x"] - view["x"], "w": view["w"], "h": view["h"]}


def long_result_page_steps(s):
    """A search whose result page is longer than a maximised window, scrolled down by the wheel:
    answers where it is scrolled to."""
    s.step("a long result page, scrolled down by the mouse wheel")
    s.type_into("cbKeyword.", "long list")
    s.click_control("btnSearchNow")
    s.wait(lambda: len([e for e in (s.find("wbMain") or {}).get("elements", []) if e["text"] == "Download"]) >= 5,
           "a result page with Download links")
    first = s.wait(lambda: result_anchor(s), "the result page's first entry")
    view = s.find("wbMain")
    s.xdo("mousemove", "--sync", view["x"] + view["w"] // 2, view["y"] + view["h"] // 2)
    # The engine may drop a turn that comes while it still sets the fresh page up, as a user sees
    # when a wheel turn does nothing on a page that just came: the wheel is turned again until
    # the page moves.
    for _ in range(12):
        s.xdo("click", "--repeat", 4, "--delay", 50, 5)
        try:
            s.wait(lambda: (result_anchor(s) or first)["href"] != first["href"], "the page scrolled by the wheel", 5)
            break
        except StepFailed:
            continue
    else:
        raise StepFailed("twelve turns of the wheel did not scroll the page")
    park_pointer(s)
    # Settled: the readings of a second (the page is probed four times a second) name the same link
    # at the same place.
    readings = []

    def settled():
        readings.append((time.monotonic(), result_anchor(s)))
        last = readings[-1][1]
        return (last and readings[-1][0] - readings[0][0] >= 1
                and all(a == last for t, a in readings if t >= readings[-1][0] - 1) and last)
    anchor = s.wait(settled, "the scrolled page to settle")
    print("   scrolled: the top entry %s at %d px below the view's top"
          % (anchor["href"].split("TITLE=")[-1].split("&")[0], anchor["dy"]), flush=True)
    return anchor


def wait_scrolled_as(s, anchor, what, laid_out):
    """The same entry at the same height in the view, read once the view is laid out anew
    (laid_out: the reading shows the view's new size)."""
    seen = []

    def same():
        a = result_anchor(s)
        seen.append(a)
        return a and laid_out(a) and a["href"] == anchor["href"] and abs(a["dy"] - anchor["dy"]) <= 1
    try:
        s.wait(same, what, 30)
    except StepFailed:
        last = next((a for a in reversed(seen) if a and laid_out(a)), seen[-1] if seen else None)
        raise StepFailed("%s: the page was scrolled to %s at %s px, now %s at %s px"
                         % (what, anchor["href"].split("TITLE=")[-1], anchor["dy"],
                            last and last["href"].split("TITLE=")[-1], last and last["dy"]))


def paper_maximise_steps(s, wid, anchor):
    """Paper: the window manager's maximise button maximises the window, which stays maximised
    (the program used to undo it on the next turn, blanking the list panel while the window went
    back); the list panel is drawn in every capture taken once the window has its new size, and
    the result page keeps its scroll position, maximised and back.
    Captures while it grows are not taken: there the X server shows the newly exposed strip
    blank until the program paints it, and where the list stands in that moment is not known."""
    s.step("Paper: the window manager's maximise button")
    if not s.find("lvDL"):
        s.click_control("lblDownloadList")
    s.wait(lambda: s.find("lvDL"), "the download list")
    # openbox's stock theme: maximise between close and iconify, 26 pixels left of the right edge.
    click_title_bar(s, wid, 26, "the window before its maximise button")
    s.wait(lambda: wm_maximised(s, wid), "the window maximised by the window manager", 30)
    x0, y0, w0, h0 = work_area(s)
    s.wait(lambda: (s.find("frmMain") or {}).get("w", 0) >= w0 - 4, "the main window at the work area's width")

    def drawn_header():
        # Where the program has laid the list out by now (the window map follows the layout).
        lv = s.find("lvDL")
        header = lv and {"x": lv["x"] + 4, "y": lv["y"] + 2, "w": lv["w"] - 24, "h": 16}
        return header if header and not flat(s.region_bytes(header)) else None
    header = s.wait(drawn_header, "the list's header drawn in the maximised window")
    blank = [i for i in range(8) if not wm_maximised(s, wid) or flat(s.region_bytes(header))]
    if blank:
        raise StepFailed("after the maximise the window went back or the list panel was drawn blank "
                         "(captures %r of 8; _NET_WM_STATE %s)"
                         % (blank, out(s, "xprop", "-id", wid, "_NET_WM_STATE").strip()))
    # The Download links stand at the page's right edge: their place follows the view's width.
    wait_scrolled_as(s, anchor, "the result page's scroll position in the maximised window",
                     lambda a: a["w"] > anchor["w"] + 100 and a["dx"] > anchor["dx"] + 100)

    s.step("Paper: the maximise button again puts the window back")
    click_title_bar(s, wid, 26, "the maximised window before its maximise button")
    s.wait(lambda: not wm_maximised(s, wid), "the window back to its normal size", 30)
    s.wait(lambda: (s.find("frmMain") or {}).get("w") == 800, "the main window at its normal width")
    wait_scrolled_as(s, anchor, "the result page's scroll position in the window put back",
                     lambda a: a["w"] == anchor["w"] and a["dx"] == anchor["dx"])
    s.no_grab_left()


class DamageWatch(EventWatch):
    """Every drawing into a window, as the X server's DAMAGE extension reports it (damage_watch,
    built beside the notification area's stand-in)."""

    def __init__(self, s, wid):
        super().__init__(s, wid, [os.path.join(os.path.dirname(s.tray_owner), "userpath_damage_watch"), wid])

    def drawn(self):
        """Each drawing: (x, y, width, height) in the window."""
        return [tuple(int(v) for v in m.groups()) for m in re.finditer(rb"damage (\d+) (\d+) (\d+) (\d+)", self.text)]


def wm_states(s, wid):
    return out(s, "xprop", "-id", wid, "_NET_WM_STATE")


def own_frame_maximise_steps(s, wid, anchor):
    """A skinned frame has no maximise and no full screen: one the window manager is asked for (a
    task bar's or a key's request, _NET_WM_STATE) leaves the window as it is. openbox grants both
    to any window it lets the user move and size, and the program asks them back as they come:
    nothing of the window is drawn at the screen's size meanwhile (every drawing the X server
    reports lies within the window's own size), the window is back at its place and size with
    neither state, the result page keeps its scroll position and looks as before. (The window was
    shown full size in the screen's corner until the program put it back; after a full screen it
    stayed screen-sized.)"""
    view = s.find("wbMain")
    for request, state, what in (("add,maximized_vert,maximized_horz", "MAXIMIZED", "maximise"),
                                 ("add,fullscreen", "FULLSCREEN", "full screen")):
        s.step("the window manager asked for a %s of a window in its own frame" % what)
        captures = [s.region_bytes(view)]
        # The page as it is drawn once it has settled: two captures alike.
        s.wait(lambda: captures.append(s.region_bytes(view)) or captures[-1] == captures[-2], "the page drawn", 30)
        before, placed = captures[-1], geometry(s, wid)
        watch, damage = StructureWatch(s, wid), DamageWatch(s, wid)
        watch.mark("the structure watch's start")
        damage.mark("the damage watch's start")
        heard, drawn = len(watch.sizes()), len(damage.drawn())
        subprocess.run(["wmctrl", "-i", "-r", wid, "-b", request], env=s.env, check=True)
        # The window manager handles its requests in order: once a later one shows (the window
        # kept off pagers, which the program does not heed), the request has been handled too.
        subprocess.run(["wmctrl", "-i", "-r", wid, "-b", "add,skip_pager"], env=s.env, check=True)
        s.wait(lambda: "SKIP_PAGER" in wm_states(s, wid), "the window manager's later request", 30)
        subprocess.run(["wmctrl", "-i", "-r", wid, "-b", "remove,skip_pager"], env=s.env, check=True)
        s.wait(lambda: state not in wm_states(s, wid) and geometry(s, wid) == placed,
               "the window in its place, of its size, without the %s (it is %r, %s; was %r)"
               % (what, geometry(s, wid), wm_states(s, wid).strip(), placed), 30)
        watch.mark("the window back")
        damage.mark("the window back")
        changes, drawings = watch.sizes()[heard:], damage.drawn()[drawn:]
        watch.close()
        damage.close()
        print("   the window's place and size as the X server reported them: %r (placed %r); %d drawings"
              % (changes, placed, len(drawings)), flush=True)
        outside = [d for d in drawings if d[0] + d[2] > placed[2] or d[1] + d[3] > placed[3]]
        if outside:
            raise StepFailed("the window was drawn at the %s's size: %r (it is %dx%d)"
                             % (what, outside[:5], placed[2], placed[3]))
        wait_scrolled_as(s, anchor, "the result page's scroll position after the " + what,
                         lambda a: a["w"] == anchor["w"] and a["dx"] == anchor["dx"])
        s.wait(lambda: s.region_bytes(s.find("wbMain")) == before, "the result page drawn as before the " + what, 30)
    s.no_grab_left()


def manager_menu_shown(s):
    """Whether openbox's window menu is on the screen: a viewable top-level of the popup-menu type."""
    for w in re.findall(r"^\s+(0x[0-9a-f]+) \(has no name\)", out(s, "xwininfo", "-root", "-children"), re.M):
        if "POPUP_MENU" in out(s, "xprop", "-id", w, "_NET_WM_WINDOW_TYPE") and "IsViewable" in out(s, "xwininfo", "-id", w):
            return True
    return False


def alt_drag(s, x, y, dx, dy):
    """A drag with Alt held, which the window manager takes (openbox's stock bindings: move)."""
    s.xdo("mousemove", "--sync", x, y)
    s.xdo("keydown", "alt")
    s.xdo("mousedown", 1)
    for i in range(1, 9):
        s.xdo("mousemove", "--sync", x + dx * i // 8, y + dy * i // 8)
    s.xdo("mouseup", 1)
    s.xdo("keyup", "alt")


def manager_move_resize_steps(s, wid):
    """The window manager's own move and resize reach the window in every skin: openbox lets the
    user move and size it (its allowed actions), Alt+drag from inside the window moves it, and its
    window menu (Alt+Space) moves it and changes its height by keys. (In the skins with their own
    frame both were gone, greyed in the menu, and a keyboard user had no way to move the window.)"""
    s.step("the window manager lets the user move and size the window; Alt+drag moves it")
    actions = out(s, "xprop", "-id", wid, "_NET_WM_ALLOWED_ACTIONS")
    missing = [a for a in ("MOVE", "RESIZE") if "_NET_WM_ACTION_" + a not in actions]
    if missing:
        raise StepFailed("the window manager does not let the user %s the window (%s)"
                         % (" or ".join(m.lower() for m in missing), actions.strip()))
    x, y, w, h = geometry(s, wid)
    status = s.wait(lambda: s.find("frmMain.pnlStatus"), "the status bar")
    alt_drag(s, status["x"] + 120, status["y"] + status["h"] // 2, 64, -40)
    s.wait(lambda: geometry(s, wid) == (x + 64, y - 40, w, h),
           "the window moved by Alt+drag to %r (it is %r)" % ((x + 64, y - 40, w, h), geometry(s, wid)), 30)

    def by_menu(letter, keys, what, moved):
        s.key("alt+space")
        s.wait(lambda: manager_menu_shown(s), "openbox's window menu by Alt+Space")
        s.key(letter)
        s.wait(lambda: not manager_menu_shown(s), "the window menu to close on its entry's key")
        for k in keys:
            s.key(k)
        s.key("Return")
        s.wait(lambda: moved(geometry(s, wid)), "%s (it is %r, was %r)" % (what, geometry(s, wid), start), 30)

    s.step("the window menu by keys: Move, three steps right")
    start = geometry(s, wid)
    by_menu("m", ["Right"] * 3, "the window moved right by keys",
            lambda g: g[0] > start[0] and g[1:] == start[1:])
    s.step("the window menu by keys: Resize, the bottom edge three steps down")
    start = geometry(s, wid)
    # The first Down picks the bottom edge, the next ones move it.
    by_menu("z", ["Down"] * 4, "the window taller by keys, as wide as before",
            lambda g: g[3] > start[3] and g[:3] == start[:3])
    s.no_grab_left()


def alt_right_drag(s, x, y, dx, dy, seen):
    """A drag of the right button with Alt held, which the window manager takes (openbox's stock
    bindings: resize, from the corner nearest the pointer); seen(step) is called after each step."""
    s.xdo("mousemove", "--sync", x, y)
    s.xdo("keydown", "alt")
    s.xdo("mousedown", 3)
    for i in range(1, 9):
        s.xdo("mousemove", "--sync", x + dx * i // 8, y + dy * i // 8)
        seen(i)
    s.xdo("mouseup", 3)
    s.xdo("keyup", "alt")


def manager_resize_limits_steps(s, wid, skin):
    """The window manager sizes a window of the program's own frame only within the frame's
    limits: the main window, 800 wide and at least 500 high, keeps its width and its least height
    through openbox's Alt+right-drag, wider and taller, then narrower and lower (and the program's
    own bounds never take a size outside them, so none is saved); the Options dialog keeps its one
    size. (openbox took the main window to any size: a grey band beside the 800-wide player, or a
    window cut at its right edge with its caption buttons, and that height was saved; a dialog
    took any size.) Under the window manager's own frame (Paper) the least size binds the same
    way; the width may grow there, as the manager's maximise takes the work area. (Paper's window
    went down to 620x210, the page and the keyword box hidden.)"""
    least_height = 500
    least_width = 800
    fixed_width = skin != "Paper"

    def width_ok(w):
        return w == least_width if fixed_width else w is not None and w >= least_width

    def drag_main(dx, dy, what):
        s.step("openbox's Alt+right-drag on the main window: %s" % what)
        start = geometry(s, wid)
        status = s.wait(lambda: s.find("frmMain.pnlStatus"), "the status bar")
        sizes = []

        def seen(_):
            g, form = geometry(s, wid), s.find("frmMain") or {}
            sizes.append((g and g[2:], (form.get("w"), form.get("h"))))
        alt_right_drag(s, status["x"] + status["w"] - 40, status["y"] + status["h"] // 2, dx, dy, seen)
        # The size the window manager left, once the program has answered it.
        s.wait(lambda: geometry(s, wid)[2:] == ((s.find("frmMain") or {}).get("w"), (s.find("frmMain") or {}).get("h")),
               "the program's bounds of the window as the X server has it", 30)
        end = geometry(s, wid)
        print("   %s: %r -> %r; seen while dragged (X server, program): %r" % (what, start, end, sizes), flush=True)
        bad = [x for x in sizes if not width_ok(x[1][0]) or x[1][1] < least_height]
        if bad:
            raise StepFailed("the program's main window took a size outside %s800 x %d.. while openbox sized it: %r"
                             % ("" if fixed_width else "at least ", least_height, bad))
        if not width_ok(end[2]) or end[3] < least_height:
            raise StepFailed("openbox left the main window %dx%d (%s800 wide, at least %d high)"
                             % (end[2], end[3], "" if fixed_width else "at least ", least_height))
        return start, end
    start, end = drag_main(300, 120, "wider and taller")
    if end[3] <= start[3]:
        raise StepFailed("openbox's resize did not make the window taller (%r -> %r)" % (start, end))
    drag_main(-460, -700, "narrower and lower than the least height")
    if s.shots and skin == "Default":
        settle_screen(s)
        shot_to(s, "resize-limits-main-%s.png" % skin.lower())

    s.step("openbox's Alt+right-drag on the Options dialog leaves its size")
    dialog = open_options(s)
    wait_framed(s, dialog, "the options dialog")
    placed, reported = geometry(s, dialog), s.find("frmSettings")
    sizes = []
    alt_right_drag(s, placed[0] + placed[2] - 30, placed[1] + placed[3] - 30, 200, 150,
                   lambda _: sizes.append((geometry(s, dialog)[2:], (s.find("frmSettings") or {}).get("w"),
                                           (s.find("frmSettings") or {}).get("h"))))
    print("   Options at %r; seen while dragged: %r" % (placed, sizes), flush=True)
    grown = [x for x in sizes if x[0] != placed[2:] or x[1:] != (reported["w"], reported["h"])]
    if grown:
        raise StepFailed("the Options dialog (%dx%d) was sized by openbox: %r" % (placed[2], placed[3], grown))
    s.click_control("frmSettings.btnCancel")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close by one click on Cancel", 30)
    s.no_grab_left()


def minimise_by_button(s, skin, wid, round_name):
    s.step("%s: the minimise button (%s)" % (round_name, "the window manager's" if skin == "Paper" else "the frame's"))
    if skin == "Paper":
        manager_button_minimise(s, wid)
    else:
        s.click(caption_button(s, MINIMIZE))
        wait_state(s, wid, "Iconic", "the window minimised by its button")
    s.no_grab_left()


def minimise_by_system_menu(s, wid):
    s.step("the system menu's Minimize")
    s.click(caption_button(s, SYSMENU))
    s.click_menu("Minimize")
    wait_state(s, wid, "Iconic", "the window minimised by the system menu")
    s.wait(lambda: not s.map().get("menus"), "the system menu to close")
    s.no_grab_left()


def second_start(s, wid):
    s.step("a second start brings the minimised window back")
    second = subprocess.run([os.path.join(s.program_dir, "quillory")], env=s.env, cwd=s.root,
                            capture_output=True, timeout=LIMIT)
    if second.returncode != 0:
        raise StepFailed("the second start ended with %d" % second.returncode)
    wait_state(s, wid, "Normal", "the window back after a second start")
    wait_active(s, wid, "the window back after a second start")
    wait_framed(s, wid, "the window back after a second start")


def start_panel(s):
    """trayer at the bottom right, reserving its strip: the work area ends above it."""
    panel = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
                              "120", "--height", str(PANEL_HEIGHT), "--SetDockType", "true", "--SetPartialStrut",
                              "true", "--transparent", "false"], env=s.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    s.procs.append(panel)

    def strip_out():
        # openbox names itself on the root window a moment before it publishes the work area.
        try:
            return work_area(s)[3] == 1024 - PANEL_HEIGHT
        except StepFailed:
            return False
    s.wait(strip_out, "the panel's strip out of the work area")
    return panel


def panel_window(s):
    for wid in out(s, "xdotool", "search", "--onlyvisible", "--class", "trayer").split():
        g = geometry(s, wid)
        if g and g[3] == PANEL_HEIGHT:
            return g
    return None


def tray_icon(s):
    """The program's icon in the panel: its embedded window, the only one of the program inside
    the panel's strip."""
    def find():
        panel = panel_window(s)
        if not panel:
            return None
        for wid in out(s, "xdotool", "search", "--pid", s.program.pid).split():
            g = geometry(s, wid)
            if g and g[2] > 4 and g[3] > 4 and panel[1] <= g[1] < panel[1] + panel[3] and panel[0] <= g[0] < panel[0] + panel[2]:
                return {"x": g[0], "y": g[1], "w": g[2], "h": g[3]}
        return None
    s.tray_icon = s.wait(find, "the program's icon in the panel")
    return s.tray_icon


def tray_menu_level(s):
    for menu in s.map().get("menus", []):
        if "Exit" in [i["text"] for i in menu["items"]]:
            return menu
    return None


def open_tray_menu(s):
    s.right_click(tray_icon(s))
    menu = s.wait(lambda: tray_menu_level(s), "the tray menu")
    # The keys and a press elsewhere come to the menu once it holds the keyboard, and the X server
    # has granted it the grab (the window manager maps the menu a moment after it is shown).
    s.wait(lambda: s.map().get("keyboardGrabber") is not None, "the tray menu to take the keyboard")
    s.wait(lambda: (tray_menu_level(s) or {}).get("grabbed"), "the X server's grab for the tray menu")
    return tray_menu_level(s) or menu


def tray_menu_closed(s, what):
    s.wait(lambda: not s.map().get("menus"), what)
    s.no_grab_left()


def tray_menu_steps(s, wid, skin):
    s.step("the window sent to the notification area (Alt+F4)")
    close_main_window(s)
    s.wait(lambda: wm_state(s, wid) in (None, "Withdrawn"), "the window hidden in the tray")

    s.step("the tray menu lies inside the work area, clear of the panel")
    menu = open_tray_menu(s)
    ax, ay, aw, ah = work_area(s)
    panel = panel_window(s)
    exit_row = next(i for i in menu["items"] if i["text"] == "Exit")
    print("   menu at %d, %d, %dx%d; work area %d, %d, %dx%d; panel at y %d; Exit row %d..%d"
          % (menu["x"], menu["y"], menu["w"], menu["h"], ax, ay, aw, ah, panel[1], exit_row["y"],
             exit_row["y"] + exit_row["h"]), flush=True)
    if not (ax <= menu["x"] and menu["x"] + menu["w"] <= ax + aw and ay <= menu["y"]
            and menu["y"] + menu["h"] <= ay + ah):
        raise StepFailed("the tray menu (%d, %d, %dx%d) leaves the work area (%d, %d, %dx%d)"
                         % (menu["x"], menu["y"], menu["w"], menu["h"], ax, ay, aw, ah))
    if exit_row["y"] + exit_row["h"] > panel[1]:
        raise StepFailed("the panel at y %d covers the Exit row (%d..%d)" % (panel[1], exit_row["y"],
                                                                             exit_row["y"] + exit_row["h"]))
    if s.shots:
        settle_screen(s)
        shot_to(s, "tray-menu-%s.png" % skin.lower())

    s.step("the tray menu: Escape closes it")
    s.key("Escape")
    tray_menu_closed(s, "the tray menu to close by Escape")

    s.step("the tray menu: a click elsewhere closes it, nothing chosen")
    open_tray_menu(s)
    s.click_at(300, 300)
    tray_menu_closed(s, "the tray menu to close on a click elsewhere")
    if s.find("frmSettings") or s.find("frmMain.pnlCenter.btnSearchNow"):
        raise StepFailed("a click beside the tray menu chose an entry")

    s.step("the tray menu: Down and Enter choose Options...")
    open_tray_menu(s)
    s.key("Down")
    s.key("Return")
    cancel = s.wait(lambda: s.find("frmSettings.btnCancel"), "the options dialog chosen by Down and Enter")
    tray_menu_closed(s, "the tray menu to close")
    s.click(cancel)
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close")

    s.step("another window in front; the tray menu's Open... by Enter brings ours back in front")
    other = subprocess.Popen(["xmessage", "-geometry", "+40+40", "another program's window"], env=s.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.procs.append(other)
    other_id = s.wait(lambda: out(s, "xdotool", "search", "--onlyvisible", "--class", "xmessage").split(),
                      "the other window")[0]
    s.xdo("windowactivate", other_id)
    wait_active(s, other_id, "the other window")
    open_tray_menu(s)
    s.key("Return")
    tray_menu_closed(s, "the tray menu to close")
    s.wait(lambda: s.find("frmMain.pnlCenter.btnSearchNow"), "the main window back from the tray")
    wait_state(s, wid, "Normal", "the window back from the tray")
    wait_active(s, wid, "the window back from the tray")
    other.terminate()


def dialog_minimised_tray_steps(s, wid, skin):
    """A modal dialog (Options) minimised through the window manager takes the main window with
    it; the tray icon is all a user without a task bar has left: its left click brings the window
    back with the dialog in front, and its menu opens and its Open... does the same. (The modal
    dialog used to shut the icon out of the mouse: no click, no menu.)"""
    def minimise_dialog(dialog, what):
        s.step("%s: Options minimised through the window manager (%s)"
               % (what, "its iconify button" if skin == "Paper" else "an iconify request"))
        if skin == "Paper":
            manager_button_minimise(s, dialog)
        else:
            s.xdo("windowminimize", dialog)
        wait_state(s, dialog, "Iconic", "the dialog minimised")
        wait_state(s, wid, "Iconic", "the main window minimised with its dialog")

    def both_back(dialog, what):
        wait_state(s, wid, "Normal", "the main window back by " + what)
        wait_state(s, dialog, "Normal", "the dialog back by " + what)
        wait_active(s, dialog, "the dialog in front after " + what)
        wait_framed(s, dialog, "the dialog back by " + what)

    def tray_menu_by_mouse():
        s.right_click(tray_icon(s))
        s.wait(lambda: tray_menu_level(s), "the tray menu")

    s.step("Options opened from the tray menu")
    tray_menu_by_mouse()
    s.click_menu("Options...")
    s.wait(lambda: s.find("frmSettings.btnCancel"), "the options dialog")
    tray_menu_closed(s, "the tray menu to close")
    dialog = form_window(s, "frmSettings")
    wait_active(s, dialog, "the options dialog")
    minimise_dialog(dialog, "first")
    s.step("a left click on the tray icon brings the window back, its dialog in front")
    s.click(tray_icon(s))
    both_back(dialog, "the tray icon's click")
    minimise_dialog(dialog, "again")
    s.step("the tray icon's menu opens; its Open... brings the window back, its dialog in front")
    tray_menu_by_mouse()
    s.click_menu("Open...")
    tray_menu_closed(s, "the tray menu to close after Open...")
    both_back(dialog, "the tray menu's Open...")
    s.step("Alt+drag moves the dialog")
    placed, reported = geometry(s, dialog), s.find("frmSettings")
    alt_drag(s, placed[0] + placed[2] // 2, placed[1] + placed[3] // 2, -48, 32)
    s.wait(lambda: geometry(s, dialog) == (placed[0] - 48, placed[1] + 32) + placed[2:],
           "the dialog moved by Alt+drag (it is %r, was %r)" % (geometry(s, dialog), placed), 30)
    s.wait(lambda: (s.find("frmSettings")["x"], s.find("frmSettings")["y"]) == (reported["x"] - 48, reported["y"] + 32),
           "the program's own report of the dialog at its new place", 30)
    s.click_control("frmSettings.btnCancel")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close by one click on Cancel", 30)
    s.no_grab_left()


def choose_skin_by_keys(s, skin):
    """From Paper (the menu bar hidden): Alt+V, Change Skin, the skin."""
    s.step("Alt+V > Change Skin > %s" % skin)
    status = s.wait(lambda: s.find("frmMain.pnlStatus"), "the status bar")
    s.click_at(status["x"] + status["w"] // 2, status["y"] + status["h"] // 2)
    s.key("alt+v")
    s.wait(lambda: s.menu_item("Change Skin"), "the View menu opened by Alt+V")
    s.click_menu("Change Skin")
    s.wait(lambda: skin_menu_entries(s), "the skin menu")
    s.click_menu(skin)
    s.wait(lambda: not s.map().get("menus"), "the menu to close")
    wait_wearing(s, "frmMain", skin)
    s.no_grab_left()


def run(s, skin):
    s.step("start the X server, the window manager, the panel, the demo service")
    # openbox as a user's is: with the key and mouse bindings of its stock settings.
    s.wm_config = "/etc/xdg/openbox/rc.xml"
    s.start_x()
    s.start_service()
    path = os.path.join(s.root, "config", "Quillory", "setting.dat")
    with open(path) as f:
        text = f.read()
    if skin in ("Midnight", "Paper"):
        text = text.replace("[setting]\n", "[setting]\nSkin=Paper\n", 1)
    with open(path, "w") as f:
        f.write(text.replace("/search?q=", "/search?n=%d&q=" % RESULT_ENTRIES))
    panel = start_panel(s)
    s.step("start the program")
    watch = watch_top_levels(s)
    s.start_program()
    s.no_grab_left()
    # A first start: the window in the middle of the work area, shown there at once.
    appears_in_place_step(s, watch, "the first start", *work_area_middle(s))
    watch.close()
    if skin == "Midnight":
        wait_wearing(s, "frmMain", "Paper")
        was = steps_skin_size.reference(s)
        watch = watch_top_levels(s)
        choose_skin_by_keys(s, "Midnight")
        appears_in_place_step(s, watch, "the switch to Midnight", *steps_skin_size.corner_and_size_kept(s, was))
        watch.close()
    else:
        wait_wearing(s, "frmMain", skin)
    tray_icon(s)
    wid = main_window(s)

    minimise_by_button(s, skin, wid, "first round")
    restore_by_window_manager(s, wid)
    minimise_by_button(s, skin, wid, "after the window manager's restore")
    restore_by_window_manager(s, wid)
    if skin != "Paper":
        minimise_by_system_menu(s, wid)
        restore_by_window_manager(s, wid)
        minimise_by_button(s, skin, wid, "once more")
    if skin == "Paper":
        anchor = long_result_page_steps(s)
        paper_dialog_minimise_steps(s, wid)
        paper_maximise_steps(s, wid, anchor)
    second_start(s, wid)
    if skin != "Paper":
        own_frame_maximise_steps(s, wid, long_result_page_steps(s))
    manager_move_resize_steps(s, wid)
    manager_resize_limits_steps(s, wid, skin)
    minimise_by_button(s, skin, wid, "after the second start")
    restore_by_window_manager(s, wid)
    dialog_minimised_tray_steps(s, wid, skin)

    tray_menu_steps(s, wid, skin)

    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, panel)


def main():
    return route_main("route_window_manager.py", "window_manager", run, skinned=True)


if __name__ == "__main__":
    sys.exit(main())
