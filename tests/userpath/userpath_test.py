#!/usr/bin/env python3
"""The program as a user drives it: the real executable on its own X server (Xvfb) with a window
manager, against the loopback demo service, driven only by mouse and keys sent to the X server
through its test extension (xdotool). Nothing inside the program is called: where to click and
what changed are read from the window map the program writes with QUILLORY_TEST_WINDOW_MAP (every
shown control with its rectangle and published properties, and the elements of the browser
views), from files the program writes, and from the screen.

Every step waits on a condition with a generous limit; nothing sleeps a fixed time to let the
program catch up. The first step that fails is named in the output.

The user-facing controls and whether a real click here reaches them:
- main window: keyword box (typed into; its drop-down arrow, an entry picked; Enter), "Search MP3
  Now!", the side menu's five entries, the result page's Preview and Download links, the status
  bar's "Download List", the download list's Title header, "Options...", "Clear Completed",
  "Remove All", the splitter above the list (dragged), the window's own frame (its caption dragged
  to move it, its bottom-right corner dragged to size it, its close button clicked), Alt+F4 through
  the window manager (with and without a notification area).
- player: play/pause, the seek bar, next, previous, repeat, download, download list. (It has no
  stop button: a new preview or the end of the song stops it.)
- Advanced Search page: artist, title and album fields, the edition drop-down (an entry picked),
  its search button (empty: the message box's OK; filled: the result page).
- notification area: the icon (left click: the window comes back), its menu's Open..., Options...,
  Repeat Mode > Repeat One / Repeat Off, Home Page..., Update..., Help Center..., About..., Exit.
- about window: Support link, OK (the licence and privacy links show only where the settings name
  those pages; the demo settings do not).
- update window: its "Automatically Check Update" box and OK.
- download dialog: the folder button "..." (and the folder chooser's own Choose), the auto-rename
  check box, the tag-edit link, OK; Cancel (opened from the player).
- options dialog: check boxes, the spin arrows, "Clear Show Again Flag", "Browse..." (it has no
  action: the dialog stays usable), OK, Cancel.
- message boxes: OK and Cancel of Remove All's question, OK of the empty advanced query.
Not clicked: the download list's right-click menu entries and its rows (the list work will add
them), the main menu and the window's system menu (not shown: they belong to the skinned caption
bar), the skin and language menus (nothing to choose), the update window's other states (the
demo service always answers "latest version"), the download dialog's save-folder, bitrate, artist
and album drop-downs.

Usage: userpath_test.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER [--shots DIR]
"""
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LIMIT = 60.0  # seconds for any one thing to happen on a slow, busy machine


class StepFailed(Exception):
    pass


class Session:
    def __init__(self, program_dir, source_dir, tray_owner, shots):
        self.program_dir = program_dir
        self.source_dir = source_dir
        self.tray_owner = tray_owner
        self.shots = shots
        self.procs = []
        self.root = tempfile.mkdtemp(prefix="quillory-userpath-")
        self.step_name = "start"
        self.map_file = os.path.join(self.root, "window-map.json")
        self.opened_file = os.path.join(self.root, "opened-urls.txt")
        self.save_dir = os.path.join(self.root, "music")
        self.other_dir = os.path.join(self.root, "chosen")
        os.makedirs(self.save_dir)
        os.makedirs(self.other_dir)
        self.display = None
        self.program = None
        self.service_state = os.path.join(self.root, "service")
        self.tray = None
        self.tray_icon = None

    # ---- processes ----

    def start_x(self):
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(xvfb)
        number = b""
        with os.fdopen(r, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    raise StepFailed("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()
        self.env = self.base_env()
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(wm)
        # The window manager is up when it owns the screen's manager selection.
        self.wait(lambda: b"_NET_SUPPORTING_WM_CHECK" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True).stdout
            and b"not found" not in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True).stdout,
            "the window manager to start")

    def base_env(self):
        env = dict(os.environ)
        # Without a session bus the program's icon goes to the X notification area (the stand-in).
        for k in ("QT_QPA_PLATFORM", "QUILLORY_PROGRAM_DIR", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(k, None)
        run = os.path.join(self.root, "run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        # A browser the desktop would open for a web address: it only notes the address.
        browser = os.path.join(self.root, "browser.sh")
        with open(browser, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.opened_file)
        os.chmod(browser, 0o755)
        env.update({
            "DISPLAY": self.display,
            "HOME": self.root,
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CONFIG_DIRS": os.path.join(self.root, "allusers"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_RUNTIME_DIR": run,
            "TMPDIR": self.root,
            "BROWSER": browser,
            "QT_QPA_PLATFORM": "xcb",
            "QUILLORY_TEST_WINDOW_MAP": self.map_file,
        })
        if os.getuid() == 0:
            env["QTWEBENGINE_CHROMIUM_FLAGS"] = (env.get("QTWEBENGINE_CHROMIUM_FLAGS", "") + " --no-sandbox").strip()
        return env

    def start_service(self):
        helper = os.path.join(self.source_dir, "tests", "support", "demo_service.sh")
        out = subprocess.run(["bash", helper, "start", self.service_state], capture_output=True, text=True,
                             timeout=300)
        if out.returncode != 0:
            raise StepFailed("the demo service did not start: " + out.stderr)
        port = out.stdout.strip().splitlines()[-1]
        settings = subprocess.run(["bash", helper, "settings", port], capture_output=True, text=True).stdout
        folder = os.path.join(self.root, "config", "Quillory")
        os.makedirs(folder, exist_ok=True)
        # The restart question answered "no" once: the options' "Clear Show Again Flag" forgets it.
        with open(os.path.join(folder, "setting.dat"), "w") as f:
            f.write("[setting]\n" + settings + "\nMusicSaveTo=" + self.save_dir + "\n"
                    "[ShowAgainModuleResult]\n24=2\n")

    def setting_file(self):
        with open(os.path.join(self.root, "config", "Quillory", "setting.dat")) as f:
            return f.read()

    def stop_service(self):
        helper = os.path.join(self.source_dir, "tests", "support", "demo_service.sh")
        subprocess.run(["bash", helper, "stop", self.service_state], capture_output=True, timeout=60)

    def start_program(self):
        if os.path.exists(self.map_file):
            os.remove(self.map_file)
        self.program = subprocess.Popen([os.path.join(self.program_dir, "quillory")], env=self.env,
                                        cwd=self.root, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.root, "program.log"), "a"))
        self.procs.append(self.program)
        self.wait(lambda: self.find("frmMain.pnlCenter.btnSearchNow"), "the main window to show")

    def start_tray(self):
        tray = subprocess.Popen([self.tray_owner], env=self.env, stdout=subprocess.PIPE, text=True)
        self.procs.append(tray)
        if tray.stdout.readline().strip() != "ready":
            raise StepFailed("the notification area did not start")
        self.tray = tray
        return tray

    def wait_tray_icon(self):
        """Where the program's icon sits in the notification area, once it has docked there."""
        if self.tray_icon:
            return self.tray_icon
        end = time.monotonic() + LIMIT
        while time.monotonic() < end:
            ready, _, _ = select.select([self.tray.stdout], [], [], 1.0)
            if ready:
                words = self.tray.stdout.readline().split()
                if words and words[0] == "docked":
                    x, y, w, h = (int(v) for v in words[1:5])
                    self.tray_icon = {"x": x, "y": y, "w": w, "h": h}
                    return self.tray_icon
        raise StepFailed("the program's icon never docked in the notification area")

    def close_all(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.stop_service()

    # ---- what is on the screen ----

    def map(self):
        try:
            with open(self.map_file) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {"controls": [], "widgets": []}

    def find(self, path_end, m=None):
        """The shown control whose name path ends with path_end, or None."""
        for c in (m or self.map())["controls"]:
            if c["path"] == path_end or c["path"].endswith("." + path_end):
                return c
        return None

    def find_widget(self, cls, text=None, m=None):
        for w in (m or self.map())["widgets"]:
            if w["class"] == cls and (text is None or w["props"].get("text", "").replace("&", "") == text):
                return w
        return None

    def menu_item(self, text, m=None):
        """The entry of an open menu with the given text (without its '&'), or None."""
        for menu in (m or self.map()).get("menus", []):
            for item in menu["items"]:
                if item["text"] == text:
                    return item
        return None

    def opened_urls(self):
        if not os.path.exists(self.opened_file):
            return []
        with open(self.opened_file) as f:
            return f.read().split()

    def element(self, control_path, pred, m=None):
        c = self.find(control_path, m)
        if not c:
            return None
        for e in c.get("elements", []):
            if pred(e):
                return e
        return None

    def prop(self, path_end, name):
        c = self.find(path_end)
        return None if c is None else c["props"].get(name)

    def wait(self, pred, what, limit=LIMIT):
        end = time.monotonic() + limit
        while True:
            v = pred()
            if v:
                return v
            if time.monotonic() > end:
                raise StepFailed("waited %ds for %s" % (limit, what))
            if self.program is not None and self.program.poll() is not None and "exit" not in what:
                raise StepFailed("the program ended (status %s) while waiting for %s" % (self.program.returncode, what))
            time.sleep(0.1)

    def screenshot(self, path, crop=None):
        args = ["import", "-display", self.display, "-window", "root"]
        if crop:
            args += ["-crop", "%dx%d+%d+%d" % (crop["w"], crop["h"], crop["x"], crop["y"]), "+repage"]
        subprocess.run(args + [path], env=self.env, check=True, capture_output=True)

    def shot(self, name):
        if self.shots:
            self.screenshot(os.path.join(self.shots, name))

    def region_bytes(self, r):
        out = subprocess.run(["import", "-display", self.display, "-window", "root", "-crop",
                              "%dx%d+%d+%d" % (r["w"], r["h"], r["x"], r["y"]), "+repage", "rgb:-"],
                             env=self.env, capture_output=True, check=True)
        return out.stdout

    # ---- the user's hands ----

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True, capture_output=True)

    def click_at(self, x, y, button=1):
        self.xdo("mousemove", "--sync", x, y)
        self.xdo("click", button)

    def click(self, r, dx=None, dy=None):
        x = r["x"] + (r["w"] // 2 if dx is None else dx)
        y = r["y"] + (r["h"] // 2 if dy is None else dy)
        self.click_at(x, y)

    def right_click(self, r):
        self.click_at(r["x"] + r["w"] // 2, r["y"] + r["h"] // 2, button=3)

    def click_menu(self, text):
        """Click the entry of the open menu; a submenu entry opens its level."""
        item = self.wait(lambda: self.menu_item(text), "the menu entry " + text)
        self.click(item)
        return item

    def tray_menu(self, entry, *more):
        """Open the notification-area icon's menu with a right click and click through it."""
        self.right_click(self.wait_tray_icon())
        for text in (entry,) + more:
            self.click_menu(text)
        self.wait(lambda: not self.map().get("menus"), "the tray menu to close")

    def click_control(self, path_end):
        c = self.wait(lambda: self.find(path_end), path_end + " to show")
        self.click(c)
        return c

    def type_text(self, text):
        self.xdo("type", "--delay", "20", text)

    def type_into(self, edit_path_end, text, attempts=5):
        """Click the edit, wait until it has taken the focus and dropped its hint text, type, and
        check that every character arrived: a key sent while the program is still giving the box
        the focus may land before the hint text is cleared and be lost with it."""
        for _ in range(attempts):
            self.click_control(edit_path_end)
            try:
                self.wait(lambda: self.prop(edit_path_end, "Text") == "", "the edit to clear for typing", 10)
            except StepFailed:
                self.key("ctrl+a", "BackSpace")
                continue
            self.type_text(text)
            try:
                return self.wait(lambda: self.prop(edit_path_end, "Text") == text, "the typed text", 10)
            except StepFailed:
                self.key("ctrl+a", "BackSpace")
        raise StepFailed("the edit %s never held %r" % (edit_path_end, text))

    def key(self, *keys):
        self.xdo("key", *keys)

    def step(self, name):
        self.step_name = name
        print("STEP:", name, flush=True)

    def no_grab_left(self):
        return self.wait(lambda: self.map().get("mouseGrabber") is None, "no window to hold the mouse", 10)


def close_main_window(s):
    """Alt+F4 to the main window, as the window manager sees it focused.

    A click on the status bar (nothing there reacts to it) first gives the window the window
    manager's focus, which the close key goes to. Once in a CI run the key was sent and the window
    stayed (Qt called it active); the key is sent a second time then, and the run says so.
    """
    status = s.wait(lambda: s.find("frmMain.pnlStatus"), "the status bar")
    s.click_at(status["x"] + status["w"] // 2, status["y"] + status["h"] // 2)
    s.key("alt+F4")
    try:
        s.wait(lambda: not s.find("frmMain.pnlCenter.btnSearchNow"), "the main window to hide", limit=20)
    except StepFailed:
        if s.program.poll() is not None:
            raise
        print("NOTE: the main window did not hide on the first Alt+F4; sending it again", flush=True)
        s.key("alt+F4")
        s.wait(lambda: not s.find("frmMain.pnlCenter.btnSearchNow"), "the main window to hide")


def frame_steps(s):
    """The main window's own frame (the program draws it; the window manager draws none): moved by
    its caption, sized by its bottom-right corner, where only the height follows (the width is held
    at 800)."""
    s.step("frame: the caption moves the main window")
    win = s.wait(lambda: s.find("frmMain"), "the main window")
    x, y, w, h = win["x"], win["y"], win["w"], win["h"]
    s.xdo("mousemove", "--sync", x + w // 2, y + 10)
    s.xdo("mousedown", 1)
    s.xdo("mousemove", "--sync", x + w // 2 + 20, y + 20)
    s.xdo("mousemove", "--sync", x + w // 2 + 40, y + 40)
    s.xdo("mouseup", 1)
    s.wait(lambda: (lambda m: m is not None and (m["x"], m["y"]) == (x + 40, y + 30))(s.find("frmMain")),
           "the main window to move by 40, 30")
    s.no_grab_left()

    s.step("frame: the bottom-right corner sizes the main window, its width held")
    win = s.find("frmMain")
    x, y, w, h = win["x"], win["y"], win["w"], win["h"]
    s.xdo("mousemove", "--sync", x + w - 1, y + h - 1)
    s.xdo("mousedown", 1)
    s.xdo("mousemove", "--sync", x + w + 30, y + h + 20)
    s.xdo("mousemove", "--sync", x + w + 59, y + h + 39)
    s.xdo("mouseup", 1)
    s.wait(lambda: (lambda m: m is not None and (m["w"], m["h"]) == (800, h + 40))(s.find("frmMain")),
           "the main window to grow by 40 in height only")
    s.no_grab_left()
    s.shot("main-window-own-frame.png")


def close_by_frame_button(s):
    """A click on the close button of the frame (the built-in frame: the outermost button at the
    caption's right, 17 pixels square, 3 from the window's edges and 4 from its top)."""
    win = s.wait(lambda: s.find("frmMain"), "the main window")
    s.click_at(win["x"] + win["w"] - 3 - 8, win["y"] + 4 + 8)
    s.wait(lambda: not s.find("frmMain.pnlCenter.btnSearchNow"), "the main window to hide")


def result_link(s, text):
    """A link of the result page with the given text, in the first result entry."""
    return s.element("wbMain", lambda e: e["tag"] == "a" and e["text"] == text)


def player_element(s, element_id):
    return s.element("FlashPlayer", lambda e: e["id"] == element_id)


def player_seconds(s):
    """The preview's position and length in seconds, as the player shows them ("m:ss / m:ss")."""
    t = player_element(s, "time")
    if not t or "/" not in t["text"]:
        return 0, 0

    def secs(text):
        m, _, sec = text.strip().partition(":")
        return int(m or 0) * 60 + int(sec or 0)
    now, _, length = t["text"].partition("/")
    return secs(now), secs(length)


def tray_menu_steps(s):
    s.step("tray menu: About, its links and its OK")
    s.tray_menu("About...")
    ok = s.wait(lambda: s.find("frmCLAboutForm.pn2.btnOK"), "the about window")
    # The licence and privacy links show only where the settings name their pages.
    for link, page in (("pn2.lblSupport", "support"), ("pn1.btnEULA", "eula"), ("pn1.btnPrivaryPolicy", "privacy")):
        if not s.find("frmCLAboutForm." + link):
            continue
        before = len(s.opened_urls())
        s.click_control("frmCLAboutForm." + link)
        s.wait(lambda: len(s.opened_urls()) > before and "ACTION=" + page in s.opened_urls()[-1],
               "the about window's %s page handed to the browser" % page)
    s.click(ok)
    s.wait(lambda: not s.find("frmCLAboutForm.pn2.btnOK"), "the about window to close")
    s.no_grab_left()

    s.step("tray menu: Home Page and Help Center go to the browser")
    for entry, page in (("Home Page...", "home"), ("Help Center...", "help")):
        before = len(s.opened_urls())
        s.tray_menu(entry)
        s.wait(lambda: len(s.opened_urls()) > before and "ACTION=" + page in s.opened_urls()[-1],
               "the %s page handed to the browser" % page)

    s.step("tray menu: Repeat Mode > Repeat One reaches the player, Repeat Off sets it back")
    s.tray_menu("Repeat Mode", "Repeat One")
    s.wait(lambda: (player_element(s, "repeat") or {}).get("title") == "Repeat one", "the player's repeat one")
    s.tray_menu("Repeat Mode", "Repeat Off")
    s.wait(lambda: (player_element(s, "repeat") or {}).get("title") == "Repeat off", "the player's repeat off")

    s.step("tray menu: Options... opens the options dialog")
    s.tray_menu("Options...")
    s.click_control(s.wait(lambda: s.find("frmSettings.btnCancel"), "the options dialog")["path"])
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close")

    s.step("tray menu: Update... asks the service; the answer's check box and OK")
    s.tray_menu("Update...")
    s.wait(lambda: s.find("frmCLUpdateForm.pnOK.btnOK2"), "the update check's answer")
    box = s.wait(lambda: s.find("frmCLUpdateForm.pnInfo.cbAutoCheckUpdate"), "the automatic-check box")
    s.click(box, dx=8)
    s.wait(lambda: s.prop("frmCLUpdateForm.pnInfo.cbAutoCheckUpdate", "Checked") == (not box["props"]["Checked"]),
           "the automatic-check box to change")
    s.click_control("frmCLUpdateForm.pnOK.btnOK2")
    s.wait(lambda: not s.find("frmCLUpdateForm.pnOK.btnOK2"), "the update window to close")
    s.no_grab_left()


def advanced_search_steps(s):
    s.step("Advanced Search: an empty query, and the message box's OK")
    s.click_control("tsAdv.btnAdvSearch")
    ok = s.wait(lambda: s.find("OK"), "the message box")
    s.click(ok)
    s.wait(lambda: not s.find("OK"), "the message box to close")
    s.no_grab_left()

    s.step("Advanced Search: the fields, the edition drop-down, Search")
    s.type_into("tsAdv.edtArtist", "Nova")
    s.type_into("tsAdv.edtTitle", "Tide")
    s.type_into("tsAdv.edtAlbum", "Shore")
    s.click_control("tsAdv.cbbEdition")
    s.click_menu("Live")
    s.wait(lambda: not s.map().get("menus"), "the drop-down list to close")
    s.wait(lambda: s.prop("tsAdv.cbbEdition", "Caption") == "Live", "the edition chosen")
    s.click_control("tsAdv.btnAdvSearch")
    s.wait(lambda: all(w in (s.prop("cbKeyword.", "Text") or "") for w in ("Nova", "Tide", "Shore", "Live")),
           "the advanced query in the keyword box")
    s.wait(lambda: s.element("wbMain", lambda e: "Nova Tide Shore Live - Demo Track" in e["text"]),
           "the result page of the advanced query")
    s.no_grab_left()


def keyword_drop_down_steps(s):
    s.step("the keyword box's drop-down arrow: pick an earlier keyword, Enter searches")
    box = s.wait(lambda: s.find("frmSearchFrame.cbKeyword"), "the keyword box")
    s.click(box, dx=box["w"] - 9)
    s.click_menu("test song")
    s.wait(lambda: not s.map().get("menus"), "the drop-down list to close")
    s.wait(lambda: s.prop("cbKeyword.", "Text") == "test song", "the picked keyword in the box")
    s.click_control("cbKeyword.")
    s.key("End", "Return")
    s.wait(lambda: s.element("wbMain", lambda e: e["tag"] == "a" and "ID=pvmp3" in e["href"]),
           "the result page of the picked keyword")


def player_button_steps(s):
    s.step("player: pause and play")
    s.click(s.wait(lambda: player_element(s, "play"), "the play button"))
    s.wait(lambda: (player_element(s, "play") or {}).get("title") == "Play", "the preview to pause")
    paused_at = player_seconds(s)[0]
    s.click(player_element(s, "play"))
    s.wait(lambda: (player_element(s, "play") or {}).get("title") == "Pause", "the preview to play again")
    s.wait(lambda: player_seconds(s)[0] > paused_at, "the time to move on after play")

    s.step("player: a click on the bar seeks")
    bar = player_element(s, "bar")
    s.click(bar, dx=bar["w"] * 3 // 4)
    s.wait(lambda: player_seconds(s)[1] > 0 and player_seconds(s)[0] >= player_seconds(s)[1] // 2,
           "the time to jump into the second half")

    s.step("player: next and previous change the song")
    first = player_element(s, "title")["text"]
    s.click(player_element(s, "next"))
    s.wait(lambda: (player_element(s, "title") or {}).get("text") not in (None, first), "the next song")
    s.click(player_element(s, "prev"))
    s.wait(lambda: (player_element(s, "title") or {}).get("text") == first, "the previous song again")

    s.step("player: the repeat button cycles off, one, all, off")
    for title in ("Repeat one", "Repeat all", "Repeat off"):
        s.click(player_element(s, "repeat"))
        s.wait(lambda: (player_element(s, "repeat") or {}).get("title") == title, "the player's " + title.lower())

    s.step("player: the download button opens the dialog, Cancel closes it")
    s.click(player_element(s, "download"))
    s.click_control(s.wait(lambda: s.find("frmPrepareDownload.btnCancel"), "the download dialog")["path"])
    s.wait(lambda: not s.find("frmPrepareDownload.btnCancel"), "the download dialog to close")
    s.no_grab_left()

    s.step("player: the list button shows and hides the download list")
    shown = s.find("lvDL") is not None
    for want in (not shown, shown):
        s.click(player_element(s, "list"))
        s.wait(lambda: (s.find("lvDL") is not None) == want, "the download list " + ("shown" if want else "hidden"))


def run(s):
    s.step("start the X server, the window manager and the demo service")
    s.start_x()
    s.start_service()
    tray = s.start_tray()

    s.step("start the program")
    s.start_program()
    s.no_grab_left()

    tray_menu_steps(s)

    s.step("type a keyword and click Search")
    s.type_into("cbKeyword.", "test song")
    before = s.map()
    s.click_control("btnSearchNow")
    s.wait(lambda: result_link(s, "Download"), "a result page with Download links")
    s.no_grab_left()

    s.step("each side-menu entry opens its page")
    s.wait(lambda: s.find("lstMenu."), "the side menu")
    row = 28

    def entry(i):
        m = s.find("lstMenu.")
        return {"x": m["x"] + 4, "y": m["y"] + 2 + i * row, "w": m["w"] - 8, "h": row - 4}

    def showing(path):
        return lambda: s.find(path) is not None

    pages = [
        ("Advanced Search", 1, lambda: s.find("tsAdv.btnAdvSearch") or s.find("btnAdvSearch")),
        ("Hot Songs", 2, lambda: s.element("wbHome", lambda e: True)),
        ("Categories", 3, lambda: s.element("wbCategory", lambda e: True)),
        ("MP3 Search", 0, lambda: result_link(s, "Download")),
    ]
    for name, i, shown in pages:
        s.step("side menu: " + name)
        s.click(entry(i))
        s.wait(shown, "the page of " + name)
        s.no_grab_left()
        if name == "Advanced Search":
            advanced_search_steps(s)
        if name == "Hot Songs":
            s.shot("side-menu-hot-songs.png")
        if name == "Categories":
            s.shot("side-menu-categories.png")
    s.step("side menu: Support opens the service's support page")
    s.click(entry(4))
    s.wait(lambda: os.path.exists(s.opened_file) and "support" in open(s.opened_file).read().lower(),
           "the support page handed to the desktop's browser")

    s.click(entry(0))
    s.wait(lambda: result_link(s, "Download"), "the result page back")
    keyword_drop_down_steps(s)

    s.step("Preview of an MP3 result: the time moves")
    play = s.wait(lambda: s.element("wbMain", lambda e: e["tag"] == "a" and "ACTION=Play" in e["href"]
                                    and "ID=pvmp3" in e["href"]), "the Preview link of the MP3 result")
    s.click(play)
    time_el = lambda: s.element("FlashPlayer", lambda e: e["id"] == "time")
    s.wait(lambda: time_el() and time_el()["text"].split("/")[0].strip() not in ("", "0:00"),
           "the preview's time to move")
    player_button_steps(s)

    s.step("Download: the dialog's folder button, then OK")
    s.click(s.wait(lambda: s.element("wbMain", lambda e: e["tag"] == "a" and "ACTION=Download" in e["href"]
                                     and "ID=cut3" in e["href"]), "the Download link of a result"))
    s.wait(lambda: s.find("frmPrepareDownload.btnBrowse"), "the download dialog")
    s.click_control("frmPrepareDownload.btnBrowse")
    name_edit = s.wait(lambda: s.find_widget("QLineEdit", m=None) and [
        w for w in s.map()["widgets"] if w["class"] == "QLineEdit" and w["window"] == "QFileDialog"], "the folder chooser")
    s.click(name_edit[0])
    s.key("ctrl+a")
    s.type_text(s.other_dir)
    # Typing may have opened the path completer's popup; a click outside a popup only closes it,
    # so click Choose again until the chooser goes.
    for _ in range(5):
        choose = s.find_widget("QPushButton", "Choose")
        if not choose:
            break
        s.click(choose)
        try:
            s.wait(lambda: not s.find_widget("QPushButton", "Choose"), "the folder chooser to close", 10)
        except StepFailed:
            pass
    s.wait(lambda: s.other_dir in (s.prop("frmPrepareDownload.cbSaveto.", "Text") or ""),
           "the chosen folder in the dialog")
    s.click_control("frmPrepareDownload.btnDownload")
    s.wait(lambda: not s.find("frmPrepareDownload.btnDownload"), "the download dialog to close")
    s.wait(lambda: any(f.endswith(".mp3") for f in os.listdir(s.other_dir)), "the MP3 file in the chosen folder", 180)

    s.step("the status bar's Download List link shows the list")
    if not s.find("btnOption"):
        s.click_control("lblDownloadList")
    s.wait(lambda: s.find("lvDL"), "the download list")
    s.shot("download-list-by-mouse.png")

    s.step("a click on the list's Title header leaves it drawn up")
    lv = s.find("lvDL")
    header = {"x": lv["x"] + 2, "y": lv["y"] + 2, "w": 150, "h": 12}
    up = s.region_bytes(header)
    s.click(lv, dx=40, dy=8)
    s.no_grab_left()
    s.wait(lambda: s.region_bytes(header) == up, "the Title header drawn up again")

    s.step("Options: a check box and Cancel keep the old setting")
    s.click_control("btnOption")
    box = s.wait(lambda: s.find("cbAutoUpdate"), "the options dialog")
    was = box["props"].get("Checked")
    s.click(box, dx=8)
    s.wait(lambda: s.prop("cbAutoUpdate", "Checked") == (not was), "the check box to change")
    s.click_control("frmSettings.btnCancel")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close")
    s.click_control("btnOption")
    s.wait(lambda: s.prop("cbAutoUpdate", "Checked") == was, "the options dialog with the old setting")
    s.click_control("frmSettings.btnCancel")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close")

    s.step("Options: a check box, the spin arrows, OK")
    s.click_control("btnOption")
    box = s.wait(lambda: s.find("cbShowAddTask"), "the options dialog")
    ticked = box["props"].get("Checked")
    s.click(box, dx=8)
    s.wait(lambda: s.prop("cbShowAddTask", "Checked") == (not ticked), "the check box to change")
    s.shot("options-check-box-clicked.png")
    spin = s.find("edtMaxTasks")

    def spin_value():
        return int(s.prop("edtMaxTasks.", "Text") or "0")
    value = spin_value()
    up = {"x": spin["x"] + spin["w"] - 8, "y": spin["y"] + 5, "w": 1, "h": 1}
    s.click(up)
    s.wait(lambda: spin_value() == value + 1, "the spin value to go up")
    down = {"x": spin["x"] + spin["w"] - 8, "y": spin["y"] + spin["h"] - 5, "w": 1, "h": 1}
    s.click(down)
    s.click(down)
    s.wait(lambda: spin_value() == value - 1, "the spin value to go down")
    s.click_control("frmSettings.btnOk")
    s.wait(lambda: not s.find("frmSettings.btnOk"), "the options dialog to close")
    s.no_grab_left()

    s.step("Options: Clear Show Again Flag; Browse has no action")
    s.click_control("btnOption")
    s.wait(lambda: s.prop("frmSettings.pnlGeneral.cbRestart", "Checked") is False, "the restart answer as stored")
    s.click_control("frmSettings.pnlGeneral.btnClearShowAgainFlag")
    s.wait(lambda: s.prop("frmSettings.pnlGeneral.cbRestart", "Checked") is True, "the restart answer forgotten")
    if "24=2" in s.setting_file():
        raise StepFailed("the show-again answers are still in the settings file")
    s.click_control("frmSettings.pnlGeneral.btnBrowse")
    # A window the button opened would be modal and keep Cancel from closing the dialog.
    s.click_control("frmSettings.btnCancel")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close")
    s.no_grab_left()

    rows = s.find("lvDL")
    rows = {"x": rows["x"] + 2, "y": rows["y"] + 20, "w": rows["w"] - 20, "h": 20}  # the first row
    with_task = s.region_bytes(rows)

    s.step("Remove All, and Cancel in the message box: the task stays")
    s.click_control("btnClearAll")
    s.click(s.wait(lambda: s.find("Cancel"), "the message box"))
    s.wait(lambda: not s.find("Cancel"), "the message box to close")
    s.no_grab_left()
    if s.region_bytes(rows) != with_task:
        raise StepFailed("the task's row changed although the question was cancelled")

    s.step("Clear Completed")
    s.click_control("btnClearFinishedTask")
    s.wait(lambda: s.region_bytes(rows) != with_task, "the finished task's row to go")
    empty = s.region_bytes(rows)

    s.step("a second download, then Remove All and OK in the message box")
    s.click(s.wait(lambda: s.element("wbMain", lambda e: e["tag"] == "a" and "ACTION=Download" in e["href"]
                                     and any("ID=%s&" % i in e["href"] for i in ("abc123", "plus", "utf8", "emoji"))),
                   "the Download link of another result"))
    rename = s.wait(lambda: s.find("frmPrepareDownload.cbAutoRename"), "the download dialog")
    s.click(rename, dx=8)
    s.wait(lambda: s.prop("frmPrepareDownload.cbAutoRename", "Checked") == (not rename["props"]["Checked"]),
           "the dialog's check box to change")
    s.click_control("frmPrepareDownload.btnShowTagEdit")
    s.wait(lambda: s.find("frmPrepareDownload.edtTitle"), "the tag fields")
    s.click_control("frmPrepareDownload.btnDownload")
    s.wait(lambda: not s.find("frmPrepareDownload.btnDownload"), "the download dialog to close")
    s.wait(lambda: len([f for f in os.listdir(s.other_dir) if f.endswith(".mp3")]) >= 2,
           "the second MP3 file", 180)
    s.wait(lambda: s.region_bytes(rows) != empty, "the second task's row")
    s.click_control("btnClearAll")
    s.click(s.wait(lambda: s.find("OK"), "the message box"))
    s.wait(lambda: not s.find("OK"), "the message box to close")
    s.wait(lambda: s.region_bytes(rows) == empty, "the list to be empty")
    s.no_grab_left()

    s.step("drag the splitter above the download list")
    split = s.wait(lambda: s.find("splBottom"), "the splitter")
    height = s.find("pnlDownloadList")["h"]
    x, y = split["x"] + split["w"] // 2, split["y"] + split["h"] // 2
    s.xdo("mousemove", "--sync", x, y)
    s.xdo("mousedown", 1)
    s.xdo("mousemove", "--sync", x, y - 40)
    s.xdo("mousemove", "--sync", x, y - 60)
    s.xdo("mouseup", 1)
    s.wait(lambda: s.find("pnlDownloadList")["h"] >= height + 50, "the download list to grow")
    s.no_grab_left()

    frame_steps(s)

    s.step("close with a notification area: the frame's close button sends the window to the tray, "
           "a click on the icon brings it back")
    close_by_frame_button(s)
    if s.program.poll() is not None:
        raise StepFailed("the program ended")
    s.click(s.wait_tray_icon())
    s.wait(lambda: s.find("frmMain.pnlCenter.btnSearchNow"), "the main window back from the tray")

    s.step("tray menu: Open... brings the window back, Exit ends the program")
    close_main_window(s)
    s.tray_menu("Open...")
    s.wait(lambda: s.find("frmMain.pnlCenter.btnSearchNow"), "the main window back from the tray")
    s.right_click(s.wait_tray_icon())
    s.click_menu("Exit")
    try:
        s.program.wait(LIMIT)
    except subprocess.TimeoutExpired:
        raise StepFailed("the program did not exit on the tray menu's Exit")
    tray.send_signal(signal.SIGTERM)
    tray.wait()

    s.step("close without a notification area: the program ends")
    s.start_program()
    s.key("alt+F4")
    try:
        s.program.wait(LIMIT)
    except subprocess.TimeoutExpired:
        raise StepFailed("the program did not exit on the close button")


def main():
    args = sys.argv[1:]
    shots = None
    if "--shots" in args:
        i = args.index("--shots")
        shots = os.path.abspath(args[i + 1])
        del args[i:i + 2]
    program_dir, source_dir, tray_owner = (os.path.abspath(a) for a in args)
    s = Session(program_dir, source_dir, tray_owner, shots)
    ok = False
    try:
        run(s)
        ok = True
    except StepFailed as e:
        print("FAILED at step '%s': %s" % (s.step_name, e), flush=True)
    except Exception as e:  # a broken helper is a failure of the step too
        print("FAILED at step '%s': %r" % (s.step_name, e), flush=True)
        raise
    finally:
        if not ok:
            failed = os.path.join(s.root, "failed.png")
            try:
                s.screenshot(failed)
                kept = os.path.join(tempfile.gettempdir(), "quillory-userpath-failed.png")
                shutil.copy(failed, kept)
                shutil.copy(s.map_file, kept.replace(".png", ".json"))
                print("screen and window map kept in", kept, "and .json", flush=True)
            except Exception:
                pass
            log = os.path.join(s.root, "program.log")
            if os.path.exists(log):
                print("---- program output (last lines) ----")
                print("".join(open(log, errors="replace").readlines()[-40:]))
        s.close_all()
        shutil.rmtree(s.root, ignore_errors=True)
    print("PASSED" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
