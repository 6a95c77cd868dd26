#!/usr/bin/env python3
"""Takes the pictures of docs/img/skins/: every window of the program in each shipped skin, on
its own X server (Xvfb) with a small window manager (openbox, which draws the frame of the skin
shipped as ".nsf.skn"), driven by real mouse and keys through the X server as the user-path test
does (it reuses that test's session: tests/userpath/userpath_test.py).

Windows: the main window with a result page and a download in the list, the keyword drop-down,
the list's popup menu, the download dialog, the options dialog, a message box, the about window,
the update window and the splash window.

Usage: scripts/skin-screenshots.py [BUILD_DIR] [SKIN ...]
  BUILD_DIR defaults to build/default (it needs the program and tests/userpath_tray_owner).
"""
import os
import subprocess
import sys
import time

SRC = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SRC, "tests", "userpath"))
import userpath_test as up  # noqa: E402

SKINS = ["Default", "Midnight", "Paper"]
OUT = os.path.join(SRC, "docs", "img", "skins")
# Room for a frame the window manager draws around a window (the ".nsf.skn" skin).
MARGIN = {"top": 30, "side": 6}


def crop_of(s, *rects):
    """The screen part holding the rectangles, with room for a window manager's frame."""
    x0 = min(r["x"] for r in rects) - MARGIN["side"]
    y0 = min(r["y"] for r in rects) - MARGIN["top"]
    x1 = max(r["x"] + r["w"] for r in rects) + MARGIN["side"]
    y1 = max(r["y"] + r["h"] for r in rects) + MARGIN["side"]
    x0, y0 = max(0, x0), max(0, y0)
    x1, y1 = min(1280, x1), min(1024, y1)
    return {"x": x0, "y": y0, "w": x1 - x0, "h": y1 - y0}


def form_of(s, control_path):
    """The window (top-level form) a shown control belongs to."""
    c = s.wait(lambda: s.find(control_path), control_path)
    top = c["path"].split(".")[0]
    # A window is placed after it first shows: wait until its place holds still.
    last, same = None, 0
    while same < 3:
        w = s.wait(lambda: s.find(top), "the window " + top)
        now = (w["x"], w["y"], w["w"], w["h"])
        same = same + 1 if now == last else 0
        last = now
        time.sleep(0.25)
    return w


def menu_rects(s):
    out = []
    for menu in s.map().get("menus", []):
        out.extend(menu["items"])
    return out


# Lets a repaint after the last input reach the screen.
settle = up.settle_screen


def shot(s, skin, name, *rects):
    settle(s)
    path = os.path.join(OUT, "%s-%s.png" % (skin.lower(), name))
    # Dialogs with the main window around them: a dialog's place in the window map can lag
    # behind where the window manager put it, and dialogs open over the main window.
    main = s.find("frmMain")
    s.screenshot(path, crop_of(s, *(list(rects) + ([main] if main and name != "splash" else []))))
    print("  ", os.path.relpath(path, SRC), flush=True)


def accept_download_dialog(s):
    """OK in the download dialog. A click on OK does not always close the dialog yet (the button
    only takes the focus); then a second click, then Return, and at last Cancel."""
    for attempt in ("click", "click", "Return", "Cancel"):
        if attempt == "click":
            s.click_control("frmPrepareDownload.btnDownload")
        elif attempt == "Return":
            s.key("Return")
        else:
            s.click_control("frmPrepareDownload.btnCancel")
        try:
            s.wait(lambda: not s.find("frmPrepareDownload.btnDownload"), "the download dialog to close", 8)
            return attempt
        except up.StepFailed:
            print("   (the download dialog stayed open after %s)" % attempt, flush=True)
    restart(s)
    return None


def close_window(s, button_path):
    """Closes a window by its button; when clicks do not reach it, Escape, at last a restart."""
    for attempt in ("click", "click", "Escape"):
        if attempt == "click":
            b = s.find(button_path)
            if b:
                s.click(b)
        else:
            s.key("Escape")
        try:
            s.wait(lambda: not s.find(button_path), button_path + " to go", 8)
            s.no_grab_left()
            return
        except up.StepFailed:
            print("   (%s stayed after %s)" % (button_path, attempt), flush=True)
    restart(s)


def restart(s):
    """Ends the program and starts it again (the list of tasks is kept in the user's folder),
    back on a result page."""
    print("   (the program is started again)", flush=True)
    s.program.terminate()
    try:
        s.program.wait(20)
    except subprocess.TimeoutExpired:
        s.program.kill()
        s.program.wait()
    s.tray_icon = None  # the new process docks a new icon
    s.start_program()
    s.no_grab_left()
    up.search_step(s)


def show_list(s):
    """Shows the download list by the player's list button (the status bar's link can lie
    below what a window manager's frame leaves of the window)."""
    if s.find("btnOption"):
        return
    s.click(s.wait(lambda: up.player_element(s, "list"), "the player's list button"))
    s.wait(lambda: s.find("lvDL"), "the download list")


def set_setting(s, key, value):
    path = os.path.join(s.root, "config", "Quillory", "setting.dat")
    with open(path) as f:
        lines = f.read().splitlines()
    lines = [ln for ln in lines if not ln.startswith(key + "=")]
    at = lines.index("[setting]") + 1
    lines.insert(at, "%s=%s" % (key, value))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


class Session(up.Session):
    """The user-path session on a display number of our choosing (SKIN_SHOT_DISPLAY, default 191)."""

    def start_x(self):
        number = os.environ.get("SKIN_SHOT_DISPLAY", "191")
        xvfb = subprocess.Popen(["Xvfb", ":" + number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        self.display = ":" + number
        self.env = self.base_env()
        self.wait(lambda: subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0,
                  "the X server")
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(wm)
        self.wait(lambda: b"window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                         env=self.env, capture_output=True).stdout,
                  "the window manager")


def splash_shot(s, build, skin):
    """The splash window, kept on the screen by starting the program with its window hidden."""
    set_setting(s, "App.Splash", "1")
    if os.path.exists(s.map_file):
        os.remove(s.map_file)
    s.program = subprocess.Popen([os.path.join(build, "quillory"), "/h"], env=s.env, cwd=s.root,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.procs.append(s.program)
    splash = s.wait(lambda: next((c for c in s.map()["controls"] if "plash" in c["path"].split(".")[0]), None),
                    "the splash window")
    shot(s, skin, "splash", splash)


def one_skin(build, skin):
    s = Session(build, SRC, os.path.join(build, "tests", "userpath_tray_owner"), None)
    try:
        s.start_x()
        s.start_service()
        set_setting(s, "Skin", skin)
        if os.environ.get("SKIN_SHOTS_ONLY") == "splash":
            splash_shot(s, build, skin)
            return True
        tray = s.start_tray()
        s.start_program()
        s.no_grab_left()
        missed = []

        def attempt(name, fn):
            try:
                fn()
            except up.StepFailed as e:
                print("   MISSED %s: %s" % (name, e), flush=True)
                missed.append(name)
                s.screenshot(os.path.join(OUT, "failed-%s-%s.png" % (skin.lower(), name)))
                s.key("Escape")

        # The notification area's menu first, while the first process's icon is docked.
        def about():
            s.tray_menu("About...")
            shot(s, skin, "about", form_of(s, "frmCLAboutForm.pn2.btnOK"))
            close_window(s, "frmCLAboutForm.pn2.btnOK")

        def update():
            s.tray_menu("Update...")
            shot(s, skin, "update", form_of(s, "frmCLUpdateForm.pnOK.btnOK2"))
            close_window(s, "frmCLUpdateForm.pnOK.btnOK2")

        for name, fn in (("about", about), ("update", update)):
            s.step(name)
            attempt(name, fn)

        up.search_step(s)
        s.step("download dialog")
        s.click(s.wait(lambda: up.result_link(s, "Download"), "a Download link"))
        dialog = form_of(s, "frmPrepareDownload.btnDownload")
        shot(s, skin, "download-dialog", dialog)
        accept_download_dialog(s)
        show_list(s)
        s.no_grab_left()

        s.step("a long download, running")
        view = s.find("wbMain")
        s.xdo("mousemove", "--sync", view["x"] + view["w"] // 2, view["y"] + view["h"] // 2)
        link = None
        for _ in range(12):
            link = s.element("wbMain", lambda e: e["tag"] == "a" and "ACTION=Download" in e["href"]
                             and "ID=g7long&" in e["href"])
            if link and link["y"] + link["h"] < view["y"] + view["h"] - 10:
                break
            s.xdo("click", 5)
            time.sleep(0.3)
        s.click(link)
        s.wait(lambda: s.find("frmPrepareDownload.btnDownload"), "the download dialog")
        accept_download_dialog(s)
        s.no_grab_left()
        time.sleep(2)
        main = s.find("frmMain")
        shot(s, skin, "main-window", main)

        def drop_down():
            s.type_into("cbKeyword.", "band")
            s.key("Return")
            s.wait(lambda: up.result_link(s, "Download"), "the result page of the second keyword")
            s.no_grab_left()
            # The box's arrow button, at the right end of the box (its text field ends before it).
            box = s.wait(lambda: s.find("frmSearchFrame.cbKeyword"), "the keyword box")
            s.click(box, dx=box["w"] - 9)
            # A list that did not open is a missed picture, not a picture of a closed box.
            s.wait(lambda: s.map().get("menus"), "the keyword drop-down", 8)
            shot(s, skin, "keyword-drop-down", s.find("frmMain"), *menu_rects(s))
            s.key("Escape")
            s.wait(lambda: not s.map().get("menus"), "the drop-down to close")
            s.no_grab_left()

        def popup():
            s.right_click(up.list_row(s, 0))
            s.wait(lambda: s.map().get("menus"), "the list's popup menu")
            shot(s, skin, "popup-menu", s.find("frmMain"), *menu_rects(s))
            s.key("Escape")
            s.wait(lambda: not s.map().get("menus"), "the popup menu to close")
            s.no_grab_left()

        def options():
            s.click_control("btnOption")
            shot(s, skin, "options-dialog", form_of(s, "frmSettings.btnCancel"))
            close_window(s, "frmSettings.btnCancel")

        def message_box():
            s.click_control("btnClearAll")
            shot(s, skin, "message-box", form_of(s, "Cancel"))
            close_window(s, "Cancel")

        for name, fn in (("keyword drop-down", drop_down), ("popup menu", popup), ("options dialog", options),
                         ("message box", message_box)):
            s.step(name)
            show_list(s)
            attempt(name, fn)

        s.step("splash window")
        s.program.terminate()
        s.program.wait(20)
        splash_shot(s, build, skin)
        return not missed
    except up.StepFailed as e:
        print("FAILED (%s) at step '%s': %s" % (skin, s.step_name, e), flush=True)
        s.screenshot(os.path.join(OUT, "failed-%s.png" % skin.lower()))
        return False
    finally:
        s.close_all()


def main():
    args = sys.argv[1:]
    build = os.path.abspath(args[0]) if args else os.path.join(SRC, "build", "default")
    skins = args[1:] or SKINS
    os.makedirs(OUT, exist_ok=True)
    ok = True
    for skin in skins:
        print(skin, flush=True)
        ok = one_skin(build, skin) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
