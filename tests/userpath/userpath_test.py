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
  bar's "Download List", the download list's Title header, its rows (a click selects one) and
  their right-click menu's "Open Destination File", "Open Destination Folder" (the desktop's
  opener gets the MP3 and its folder), "Move Up", "Move Down" (the saved list's order), "Remove
  Task" and "Download again" (a failed task: the service is asked once more), "Options...", "Clear Completed", "Remove All", the splitter above the list (dragged), the
  close button (Alt+F4 through the window manager, with and without a notification area).
  bar's "Download List", the download list's Title header, "Options...", "Clear Completed",
  "Remove All", the splitter above the list (dragged), the window's own frame (its caption dragged
  to move it, its bottom-right corner dragged to size it, its close button clicked), Alt+F4 through
  the window manager (with and without a notification area).
- player: play/pause, the seek bar, next, previous, repeat, download, download list. (It has no
  stop button: a new preview or the end of the song stops it.)
- Advanced Search page: artist, title and album fields, the edition drop-down (its seven entries
  listed, one picked by mouse; every entry by Up and Down, Enter in the box searches), its search
  button (empty: the message box's OK; filled: the result page).
- notification area: the icon (left click: the window comes back), its menu's Open..., Options...,
  Repeat Mode > Repeat One / Repeat Off, Home Page..., Update..., Help Center..., About..., Exit.
- about window: Support link, OK (the licence and privacy links show only where the settings name
  those pages; the demo settings do not).
- update window: its "Automatically Check Update" box and OK.
- download dialog: the folder button "..." (and the folder chooser's own Choose), the auto-rename
  check box, the tag-edit link, the artist and album boxes (typed into; in the next dialog picked
  from their drop-downs: the MP3's tags carry them), the save-folder drop-down (its clear entry),
  the bitrate drop-down (320: the MP3's bit rate), OK; Cancel (opened from the player).
- options dialog: check boxes, the spin arrows, "Clear Show Again Flag", "Browse..." (it has no
  action: the dialog stays usable), OK, Cancel.
- message boxes: OK and Cancel of Remove All's question, OK of the empty advanced query.
Not clicked on this route: the list menu's "Clear
Completed" and "Remove All" (the commands of the buttons under the list, which are), the window's
system menu (its Skins on the route skins_system_menu), the language menu (nothing to choose), the update window's other states (the demo
service answers "latest version" here). The main menu in the caption bar and its skin menu are
clicked on the skin_switch route.

On the route without_window_manager the X server runs no window manager, as on a bare X session: a shorter
route (the splash, closed when the main window shows; keyword and Search, three side-menu entries, Download and the dialog's OK, the list link
and its Title header, the options' check box, spin arrows and OK, Remove All with Cancel, Clear
Completed, the splitter, the tray menu's Exit) shows that presses and releases reach the controls
when nothing between the program and the X server places or focuses its windows.

On the route skin_switch: the shipped skins chosen as a user chooses them. The first start (no skin
in the settings) wears "Default" with its own frame; View > Change Skin in the caption bar's menu
lists the three skins; with the update window open (the service offers a new version at the next
start) "Midnight" changes both windows at once and stays after a restart; "Paper" gives the
window manager's frame with skinned controls; from there Alt+V opens View through the hidden
menu bar and "Default" brings the skinned frame back; then Midnight and Paper once more. From the
restart on, every switch keeps the main window's outer corner and its own size (without the window
manager's frame) on the X server (steps_skin_size.py). What a window wears is read from the screen
against the faces of the skin's colours (its [SKINCOLORS]); the window map lists the objects of a
skinned frame (caption buttons, main-menu items) with their places. With --shots the steps'
pictures are copied there (switch-*.png).

On the route restart_question: a slow download cut off by the tray menu's Exit (OK in the skinned
question), then the next start's skinned question whether to go on with it, answered OK by mouse:
the task downloads anew and ends as an MP3. A download that failed before the Exit is offered with
it and started again (it fails anew); the start after that (a finished and a failed task) offers
the failed task once more, and Cancel removes it.

On the route stop_search: a search service that never finishes its answer; the loading page's Stop
link, clicked, ends the search while the service still sends, and a search that the service leaves
without any answer is reported as stalled (the program gives its connection up; the time printed).

On the route typing: every printable ASCII character and ä, é, 月 and an emoji (the X server's
keyboard given keys for them first, as a layout with them has) typed into the keyword box, the
download dialog's artist, album and title (read back from the MP3's tags) and the options' job
count (punctuation neither steps it nor lands in it); keywords with "&" and "(" searched (the
service's log has them); Enter in the empty keyword box shows its message once, whether Enter,
Escape or Space closes it. On hot_songs: each link of the Hot Songs page (a page of the service)
by mouse, the first once more by Tab and Enter. On skins_system_menu: the main window's system menu > Skins (the shipped skins, the current
one ticked) chooses Midnight and then Paper by mouse, and in each skin (Default first) the Hot
Songs page's "Pop keywords" brings the category page to the front with Pop's keywords. On sigterm: SIGTERM with the options dialog open
and with the start-up question open ends the program, the saved list whole. On
tab_order (and tab_order_midnight, tab_order_paper, the skin chosen from the menu first; with the
letters, drop-down keys, the list's row menu by keys, the scrolled list's focus and the main
window's Tab round of steps_keys.py, six finished tasks in the list): Tab and Shift+Tab round About, Options, Update and the download dialog in reading
order, each stop looking different while focused, Escape and Enter as Cancel and OK, Space on a check box; with
--shots the dialogs with a focused control (focus-<skin>-<dialog>.png).

The steps are cut into independent routes (ROUTES), each starting its own X server, demo service
and program, so that CTest runs them side by side; "userpath_<route>" is each one's test.

Usage: userpath_test.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER --route NAME [--shots DIR]
       userpath_test.py --list-routes
"""
import csv
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import x_server  # noqa: E402

LIMIT = 60.0  # seconds for any one thing to happen on a slow, busy machine


class StepFailed(Exception):
    pass


class Session:
    def __init__(self, program_dir, source_dir, tray_owner, shots, no_wm=False):
        self.no_wm = no_wm
        # The window manager's settings file (None: openbox with no bindings of its own).
        self.wm_config = None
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
        self.display = x_server.start_xvfb(self.procs)
        if not self.display:
            raise StepFailed("Xvfb did not start")
        self.env = self.base_env()
        if self.no_wm:
            return
        x_server.start_window_manager(self.procs, self.env, self.wm_config)
        self.wait(lambda: x_server.window_manager_up(self.env), "the window manager to start")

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
        # The desktop's default application for MP3 files and folders is the same note taker, as a
        # user's desktop names a player and a file manager.
        apps = os.path.join(self.root, "data", "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "quillory-test-opener.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Opener\nExec=%s %%f\n"
                    "MimeType=audio/mpeg;inode/directory;\n" % browser)
        os.makedirs(os.path.join(self.root, "config"), exist_ok=True)
        with open(os.path.join(self.root, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\naudio/mpeg=quillory-test-opener.desktop\n"
                    "inode/directory=quillory-test-opener.desktop\n")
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

    def start_service(self, options=(), restart_answer="2"):
        helper = os.path.join(self.source_dir, "tests", "support", "demo_service.sh")
        out = subprocess.run(["bash", helper, "start", self.service_state] + list(options), capture_output=True,
                             text=True, timeout=300)
        if out.returncode != 0:
            raise StepFailed("the demo service did not start: " + out.stderr)
        port = out.stdout.strip().splitlines()[-1]
        self.service_port = port
        settings = subprocess.run(["bash", helper, "settings", port], capture_output=True, text=True).stdout
        folder = os.path.join(self.root, "config", "Quillory")
        os.makedirs(folder, exist_ok=True)
        # The restart question answered "no" once: the options' "Clear Show Again Flag" forgets it.
        with open(os.path.join(folder, "setting.dat"), "w") as f:
            f.write("[setting]\n" + settings + "\nMusicSaveTo=" + self.save_dir + "\n"
                    + ("[ShowAgainModuleResult]\n24=%s\n" % restart_answer if restart_answer else ""))

    def service_log(self):
        """The demo service's record of the requests it answered (one dict each)."""
        import urllib.request
        with urllib.request.urlopen("http://127.0.0.1:%s/__log" % self.service_port, timeout=10) as r:
            return [json.loads(line) for line in r.read().decode("utf-8").splitlines() if line.strip()]

    def setting_file(self):
        with open(os.path.join(self.root, "config", "Quillory", "setting.dat")) as f:
            return f.read()

    def add_settings(self, lines):
        """Puts setting lines ("Key=value\\n" each) at the top of the [setting] section, before a start."""
        path = os.path.join(self.root, "config", "Quillory", "setting.dat")
        text = self.setting_file()
        with open(path, "w") as f:
            f.write(text.replace("[setting]\n", "[setting]\n" + lines, 1))

    def start_in_skin(self, skin):
        """The next start wears this skin (Default needs no line)."""
        if skin != "Default":
            self.add_settings("Skin=%s\n" % skin)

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
        # Clicks go where the program's map places controls: the main window's place there is the
        # X server's before any route goes on (a window manager framing the window moves it after
        # the map has it).
        self.wait(lambda: self.main_window_placed(), "the program to place its main window where the X server has it")

    def main_window_placed(self):
        f = self.find("frmMain")
        return f is not None and any((x, y, w, h) == (f["x"], f["y"], f["w"], f["h"])
                                     for _, x, y, w, h in x_windows(self))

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
            return f.read().splitlines()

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
        # Eight bits a sample: three bytes a pixel (ImageMagick's own depth may be 16).
        out = subprocess.run(["import", "-display", self.display, "-window", "root", "-crop",
                              "%dx%d+%d+%d" % (r["w"], r["h"], r["x"], r["y"]), "+repage", "-depth", "8", "rgb:-"],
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
        return self.wait(lambda: self.map().get("mouseGrabber") is None, "no window to hold the mouse")


def close_main_window(s):
    """Alt+F4 to the main window, as the window manager sees it focused.

    A click on the status bar (nothing there reacts to it) first gives the window the window
    manager's focus, which the close key goes to. Once in a CI run the key was sent and the window
    stayed (Qt called it active); the key is sent a second time then, and the run says so.
    """
    alt_f4_to_main_window(s, lambda: not s.find("frmMain.pnlCenter.btnSearchNow"), "the main window to hide")


def alt_f4_to_main_window(s, done, what):
    """Clicks the status bar, sends Alt+F4 and waits for done(); once more if it did not come."""
    status = s.wait(lambda: s.find("frmMain.pnlStatus"), "the status bar")
    s.click_at(status["x"] + status["w"] // 2, status["y"] + status["h"] // 2)
    s.key("alt+F4")
    try:
        s.wait(done, what, limit=20)
    except StepFailed:
        if s.program.poll() is not None:
            raise
        print("NOTE: nothing happened on the first Alt+F4; sending it again (%s)" % focus_report(s), flush=True)
        s.click_at(status["x"] + status["w"] // 2, status["y"] + status["h"] // 2)
        s.key("alt+F4")
        s.wait(done, what)


def focus_report(s):
    """Who had the keyboard when a key the window manager handles did nothing: the X server's focus,
    the window manager's active window, and the program's active, modal and keyboard-holding windows."""
    def out(*args):
        r = subprocess.run(list(args), env=s.env, capture_output=True, text=True)
        return (r.stdout or r.stderr).strip()
    m = s.map()
    return "X focus %s, window manager's active %s, program's active %s, modal %s, keyboard %s" % (
        out("xdotool", "getwindowfocus", "getwindowname"), out("xprop", "-root", "_NET_ACTIVE_WINDOW"),
        m.get("activeWindow"), m.get("modalWindow"), m.get("keyboardGrabber"))
def frame_steps(s):
    """The main window's own frame (the program draws it; the window manager draws none): moved by
    its caption, sized by its bottom-right corner, where only the height follows (the width is held
    at 800)."""
    s.step("frame: the caption moves the main window")
    win = s.wait(lambda: s.find("frmMain"), "the main window")
    x, y, w, h = win["x"], win["y"], win["w"], win["h"]
    # The caption's place (the title beside the system-menu icon; the frame's menu follows it).
    cap = s.wait(lambda: next((o for o in frame_objects(s, "frmMain") if o["kind"] == "caption"), None),
                 "the main window's caption")
    cx, cy = cap["x"] + cap["w"] // 2, cap["y"] + cap["h"] // 2
    s.xdo("mousemove", "--sync", cx, cy)
    s.xdo("mousedown", 1)
    s.xdo("mousemove", "--sync", cx + 20, cy + 10)
    s.xdo("mousemove", "--sync", cx + 40, cy + 30)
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

    s.step("Advanced Search: the fields, the edition drop-down by mouse, Search")
    s.type_into("tsAdv.edtArtist", "Nova")
    s.type_into("tsAdv.edtTitle", "Tide")
    s.type_into("tsAdv.edtAlbum", "Shore")
    s.click_control("tsAdv.cbbEdition")
    listed = s.wait(lambda: edition_entries(s), "the edition drop-down list")
    if listed != EDITIONS:
        raise StepFailed("the edition list holds %r" % listed)
    s.click_menu("live edition")
    s.wait(lambda: not s.map().get("menus"), "the drop-down list to close")
    s.wait(lambda: s.prop("tsAdv.cbbEdition", "Caption") == "live edition", "the edition chosen")
    before = len(searched_keywords(s))
    s.click_control("tsAdv.btnAdvSearch")
    s.wait(lambda: "Nova Tide Shore live edition " in searched_keywords(s)[before:], "the service asked for the edition")
    s.wait(lambda: all(w in (s.prop("cbKeyword.", "Text") or "") for w in ("Nova", "Tide", "Shore", "live edition")),
           "the advanced query in the keyword box")
    s.wait(lambda: s.element("wbMain", lambda e: "Nova Tide Shore live edition - Demo Track" in e["text"]),
           "the result page of the advanced query")
    s.no_grab_left()

    s.step("Advanced Search: every edition by keys (Up, Down), Enter in the edition box searches")
    s.click(side_menu_entry(s, 1))
    s.wait(lambda: s.find("tsAdv.btnAdvSearch"), "the Advanced Search page")
    # A click opens the list and gives the box the keyboard; Escape closes the list, the focus stays.
    s.click_control("tsAdv.cbbEdition")
    s.wait(lambda: edition_entries(s), "the edition drop-down list")
    s.key("Escape")
    s.wait(lambda: not s.map().get("menus"), "the drop-down list to close")
    s.wait(lambda: "cbbEdition" in (focused(s) or ""), "the edition box to hold the keyboard")
    s.key("Up")
    s.wait(lambda: s.prop("tsAdv.cbbEdition", "Caption") == EDITIONS[0], "Up to choose " + EDITIONS[0])
    for edition in EDITIONS[1:]:
        s.key("Down")
        s.wait(lambda: s.prop("tsAdv.cbbEdition", "Caption") == edition, "Down to choose " + edition)
    before = len(searched_keywords(s))
    s.key("Return")
    s.wait(lambda: "Nova Tide Shore guitar edition " in searched_keywords(s)[before:],
           "Enter in the edition box to search with the guitar edition")
    s.wait(lambda: s.element("wbMain", lambda e: "Nova Tide Shore guitar edition - Demo Track" in e["text"]),
           "the result page of the edition chosen by keys")
    s.no_grab_left()


EDITIONS = ["search all editions", "live edition", "unplugged edition", "remix edition", "cover edition",
            "piano edition", "guitar edition"]


def edition_entries(s):
    """The entries of the open edition list (the open list holding "live edition")."""
    for menu in s.map().get("menus", []):
        texts = [i["text"] for i in menu["items"]]
        if "live edition" in texts:
            return texts
    return None


def keyword_drop_down_steps(s):
    s.step("the keyword box's drop-down arrow: pick an earlier keyword, Enter searches")
    pick_from_drop_down(s, "frmSearchFrame.cbKeyword", "test song")
    s.wait(lambda: s.prop("cbKeyword.", "Text") == "test song", "the picked keyword in the box")
    s.click_control("cbKeyword.")
    s.key("End", "Return")
    s.wait(lambda: s.element("wbMain", lambda e: e["tag"] == "a" and "ID=pvmp3" in e["href"]),
           "the result page of the picked keyword")


def player_button_steps(s):
    s.step("player: pause and play")
    song = (player_element(s, "title") or {}).get("text")
    s.click(s.wait(lambda: player_element(s, "play"), "the play button"))
    s.wait(lambda: (player_element(s, "play") or {}).get("title") == "Play", "the preview to pause")
    paused_at = player_seconds(s)[0]
    s.click(player_element(s, "play"))
    s.wait(lambda: (player_element(s, "play") or {}).get("title") == "Pause", "the preview to play again")
    # On (past the pause, or round again from the start): the same song, at another time.
    s.wait(lambda: (player_element(s, "title") or {}).get("text") == song and player_seconds(s)[0] != paused_at,
           "the time to move on after play")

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

    s.step("player: the repeat button goes on from one to all and off")
    for title in ("Repeat all", "Repeat off"):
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


def search_step(s):
    s.step("type a keyword and click Search")
    s.type_into("cbKeyword.", "test song")
    s.click_control("btnSearchNow")
    s.wait(lambda: result_link(s, "Download"), "a result page with Download links")
    s.no_grab_left()


def side_menu_entry(s, i):
    """The place of the side menu's entry i (rows of 28 pixels)."""
    row = 28
    m = s.wait(lambda: s.find("lstMenu."), "the side menu")
    return {"x": m["x"] + 4, "y": m["y"] + 2 + i * row, "w": m["w"] - 8, "h": row - 4}


def side_menu_steps(s, names=("Advanced Search", "Hot Songs", "Categories", "MP3 Search")):
    s.step("each side-menu entry opens its page")
    pages = {
        "Advanced Search": (1, lambda: s.find("tsAdv.btnAdvSearch") or s.find("btnAdvSearch")),
        "Hot Songs": (2, lambda: s.element("wbHome", lambda e: True)),
        "Categories": (3, lambda: s.element("wbCategory", lambda e: True)),
        "MP3 Search": (0, lambda: result_link(s, "Download")),
    }
    for name in names:
        i, shown = pages[name]
        s.step("side menu: " + name)
        s.click(side_menu_entry(s, i))
        s.wait(shown, "the page of " + name)
        s.no_grab_left()
        if name == "Advanced Search":
            advanced_search_steps(s)
        if name == "Hot Songs":
            s.shot("side-menu-hot-songs.png")
        if name == "Categories":
            s.shot("side-menu-categories.png")


def mp3_files(folder):
    """The MP3 files of a folder, without the program's hidden temporary ones."""
    return sorted(f for f in os.listdir(folder) if f.endswith(".mp3") and not f.startswith("."))


def show_download_list(s):
    s.step("the status bar's Download List link shows the list")
    if not s.find("btnOption"):
        s.click_control("lblDownloadList")
    s.wait(lambda: s.find("lvDL"), "the download list")


def list_row(s, i):
    """The place of row i of the download list: a header of 20 pixels, rows of 18 (the row pictures'
    16 and 2; the shipped skins' narrow list font needs less)."""
    lv = s.find("lvDL")
    return {"x": lv["x"] + 2, "y": lv["y"] + 20 + 18 * i, "w": lv["w"] - 20, "h": 18}


def title_header_step(s):
    s.step("a click on the list's Title header leaves it drawn up")
    lv = s.find("lvDL")
    header = {"x": lv["x"] + 2, "y": lv["y"] + 2, "w": 150, "h": 12}
    up = s.region_bytes(header)
    s.click(lv, dx=40, dy=8)
    s.no_grab_left()
    s.wait(lambda: s.region_bytes(header) == up, "the Title header drawn up again")


def options_spin_steps(s):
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


def remove_all_cancel_and_clear_completed_steps(s):
    rows = list_row(s, 0)
    # The row's look is taken with the keyboard outside the list, where the button clicked leaves it:
    # the focused row wears the focus rectangle only while the list has the keyboard.
    s.click_control("cbKeyword.")
    s.wait(lambda: "cbKeyword" in (focused(s) or ""), "the keyword box focused")
    settle_screen(s)
    with_task = s.region_bytes(rows)

    s.step("Remove All, and Cancel in the message box: the task stays")
    s.click_control("btnClearAll")
    s.click(s.wait(lambda: s.find("Cancel"), "the message box"))
    s.wait(lambda: not s.find("Cancel"), "the message box to close")
    s.no_grab_left()
    if s.region_bytes(rows) != with_task:
        raise StepFailed("the task's row changed although the question was cancelled")

    s.step("Clear Completed: the finished row goes, the keyboard stays in the list panel")
    s.click_control("btnClearFinishedTask")
    s.wait(lambda: s.region_bytes(rows) != with_task, "the finished task's row to go")
    # The click gave the button the keyboard, and with nothing finished left it is disabled: the
    # keyboard goes on to a control of the list panel (a Space then presses nothing far away).
    try:
        s.wait(lambda: "pnlDownloadList." in (focused(s) or ""), "the keyboard in the list panel", 20)
    except StepFailed:
        raise StepFailed("after Clear Completed the keyboard is with %s" % focused(s))
    return s.region_bytes(rows)


def remove_all_ok_step(s, empty):
    s.step("Remove All and OK in the message box: the list empties")
    s.click_control("btnClearAll")
    s.click(s.wait(lambda: s.find("OK"), "the message box"))
    s.wait(lambda: not s.find("OK"), "the message box to close")
    s.wait(lambda: s.region_bytes(list_row(s, 0)) == empty, "the list to be empty")
    s.no_grab_left()


def splitter_step(s):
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


def download_link(s, ids):
    return s.wait(lambda: s.element("wbMain", lambda e: e["tag"] == "a" and "ACTION=Download" in e["href"]
                                    and any("ID=%s&" % i in e["href"] for i in ids)),
                  "the Download link of a result (%s)" % ", ".join(ids))


def pick_from_drop_down(s, box_path, entry):
    """Open a drop-down box by its arrow and click one of its entries."""
    box = s.wait(lambda: s.find(box_path), box_path + " to show")
    s.click(box, dx=box["w"] - 9)
    s.click_menu(entry)
    s.wait(lambda: not s.map().get("menus"), "the drop-down list to close")


def saved_list_file(s):
    """The saved download list's path, or None while there is none."""
    for folder, _, files in os.walk(s.root):
        if "downloadlist.sav" in files:
            return os.path.join(folder, "downloadlist.sav")
    return None


def saved_task_values(s):
    """The tasks of the saved download list in its order, each as a dict of its values (its
    "Comment=" line of comma text)."""
    path = saved_list_file(s)
    tasks = []
    if path:
        with open(path, errors="replace") as f:
            for line in f:
                if line.startswith("Comment="):
                    values = next(csv.reader([line[len("Comment="):].rstrip("\r\n")]))
                    tasks.append(dict(v.split("=", 1) for v in values if "=" in v))
    return tasks


def task_order(s):
    """The "SavePath" values of the saved download list, in its order."""
    return [t["SavePath"] for t in saved_task_values(s) if "SavePath" in t]


def list_menu(s, row, entry):
    """Right-click row i of the download list and click an entry of its menu, which must be enabled."""
    s.right_click(list_row(s, row))
    item = s.wait(lambda: s.menu_item(entry), "the list's menu entry " + entry)
    if not item["enabled"]:
        raise StepFailed("the list's menu entry %s is disabled for row %d" % (entry, row))
    s.click(item)
    s.wait(lambda: not s.map().get("menus"), "the list's menu to close")
    s.no_grab_left()


def list_row_menu_steps(s):
    s.step("the list's row: a click selects the finished task, its menu opens the file and its folder")
    mp3 = os.path.join(s.other_dir, mp3_files(s.other_dir)[0])
    s.click(list_row(s, 0), dx=60)
    for entry, want in (("Open Destination File", mp3), ("Open Destination Folder", s.other_dir)):
        before = len(s.opened_urls())
        list_menu(s, 0, entry)
        s.wait(lambda: len(s.opened_urls()) > before and s.opened_urls()[-1] == want,
               "the desktop asked to open " + want)


def two_more_downloads_steps(s):
    s.step("a second download: the dialog's check box, tag fields typed, OK")
    s.click(download_link(s, ("abc123", "plus")))
    rename = s.wait(lambda: s.find("frmPrepareDownload.cbAutoRename"), "the download dialog")
    s.click(rename, dx=8)
    s.wait(lambda: s.prop("frmPrepareDownload.cbAutoRename", "Checked") == (not rename["props"]["Checked"]),
           "the dialog's check box to change")
    s.click_control("frmPrepareDownload.btnShowTagEdit")
    s.wait(lambda: s.find("frmPrepareDownload.edtTitle"), "the tag fields")
    s.type_into("frmPrepareDownload.cbArtist.", "Nova Artist")
    s.type_into("frmPrepareDownload.cbAlbum.", "Shore Album")
    s.click_control("frmPrepareDownload.btnDownload")
    s.wait(lambda: not s.find("frmPrepareDownload.btnDownload"), "the download dialog to close")
    s.wait(lambda: len(mp3_files(s.other_dir)) >= 2, "the second MP3 file", 180)

    s.step("a third download: the folder, artist, album and bitrate drop-downs, OK")
    earlier = mp3_files(s.other_dir)
    s.click(download_link(s, ("utf8", "emoji")))
    s.wait(lambda: s.find("frmPrepareDownload.btnDownload"), "the download dialog")
    if not s.find("frmPrepareDownload.cbArtist"):
        s.click_control("frmPrepareDownload.btnShowTagEdit")
    # Another folder typed, then the remembered one picked from the folder history.
    s.click_control("frmPrepareDownload.cbSaveto.")
    s.key("ctrl+a", "BackSpace")
    s.type_into("frmPrepareDownload.cbSaveto.", s.save_dir)
    pick_from_drop_down(s, "frmPrepareDownload.cbSaveto", s.other_dir)
    s.wait(lambda: s.prop("frmPrepareDownload.cbSaveto.", "Text") == s.other_dir, "the folder picked")
    pick_from_drop_down(s, "frmPrepareDownload.cbArtist", "Nova Artist")
    s.wait(lambda: s.prop("frmPrepareDownload.cbArtist.", "Text") == "Nova Artist", "the artist picked")
    pick_from_drop_down(s, "frmPrepareDownload.cbAlbum", "Shore Album")
    s.wait(lambda: s.prop("frmPrepareDownload.cbAlbum.", "Text") == "Shore Album", "the album picked")
    pick_from_drop_down(s, "frmPrepareDownload.cbbRate", "320kps")
    s.wait(lambda: s.prop("frmPrepareDownload.cbbRate", "Caption") == "320kps", "the bitrate picked")
    s.click_control("frmPrepareDownload.btnDownload")
    s.wait(lambda: not s.find("frmPrepareDownload.btnDownload"), "the download dialog to close")
    third = s.wait(lambda: [f for f in mp3_files(s.other_dir) if f not in earlier], "the third MP3 file", 180)
    mp3 = os.path.join(s.other_dir, third[0])
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=bit_rate:format_tags=artist,album",
                            "-of", "json", mp3], capture_output=True, text=True)
    fmt = json.loads(probe.stdout or "{}").get("format", {})
    tags = {k.lower(): v for k, v in fmt.get("tags", {}).items()}
    if tags.get("artist") != "Nova Artist" or tags.get("album") != "Shore Album":
        raise StepFailed("the third MP3's tags are %r" % tags)
    if not 300000 <= int(fmt.get("bit_rate", 0)) <= 340000:
        raise StepFailed("the third MP3's bit rate is %s, not about 320 kbit/s" % fmt.get("bit_rate"))


def list_move_and_remove_steps(s):
    s.step("the list's menu: Move Up and Move Down reorder the tasks, Remove Task removes one")
    s.wait(lambda: len(task_order(s)) == 2, "two tasks in the saved list")
    first, second = task_order(s)
    s.click(list_row(s, 1), dx=60)
    list_menu(s, 1, "Move Up")
    s.wait(lambda: task_order(s) == [second, first], "the second task moved up")
    list_menu(s, 0, "Move Down")
    s.wait(lambda: task_order(s) == [first, second], "the task moved down again")
    s.click(list_row(s, 1), dx=60)
    list_menu(s, 1, "Remove Task")
    s.wait(lambda: task_order(s) == [first], "the selected task removed")


def download_again_step(s):
    s.step("a download that fails, then the list's menu: Download again asks the service once more")
    missing = lambda: len([e for e in s.service_log() if "e404" in e["path"] and e["status"] == 404])
    row = len(task_order(s))
    s.click_control("cbKeyword.")
    s.key("ctrl+a", "BackSpace")
    s.type_into("cbKeyword.", "faults")
    s.click_control("btnSearchNow")
    s.click(download_link(s, ("e404",)))
    s.wait(lambda: s.find("frmPrepareDownload.btnDownload"), "the download dialog")
    s.click_control("frmPrepareDownload.btnDownload")
    s.wait(lambda: not s.find("frmPrepareDownload.btnDownload"), "the download dialog to close")
    s.wait(lambda: missing() >= 1, "the service to answer the missing stream", 120)
    tries = missing()
    s.wait(lambda: len(task_order(s)) == row + 1, "the failed task in the saved list")
    s.click(list_row(s, row), dx=60)
    # The entry is enabled once the task has failed: the menu is opened again until it is.
    for _ in range(20):
        s.right_click(list_row(s, row))
        item = s.wait(lambda: s.menu_item("Download again"), "the list's menu entry Download again")
        if item["enabled"]:
            break
        s.key("Escape")
        s.wait(lambda: not s.map().get("menus"), "the list's menu to close")
        time.sleep(0.5)
    else:
        raise StepFailed("Download again stayed disabled for the failed task")
    s.click(item)
    s.wait(lambda: not s.map().get("menus"), "the list's menu to close")
    s.no_grab_left()
    s.wait(lambda: missing() > tries, "the service asked again for the missing stream", 120)


def start_everything(s):
    """The X server (with the window manager unless the run goes without), the demo service, the
    notification area and the program; answers the notification area's process."""
    s.step("start the X server, %s and the demo service" % ("no window manager" if s.no_wm else "the window manager"))
    s.start_x()
    s.start_service()
    tray = s.start_tray()

    s.step("start the program")
    s.start_program()
    s.no_grab_left()
    return tray


def back_to_results(s):
    s.click(side_menu_entry(s, 0))
    s.wait(lambda: result_link(s, "Download"), "the result page back")


def route_tray_menu(s):
    """The notification area's icon menu, each entry."""
    tray = start_everything(s)
    tray_menu_steps(s)
    exit_by_tray_menu(s, tray)


def route_pages(s):
    """Search, each side-menu entry with the Advanced Search form, Support, the keyword drop-down."""
    tray = start_everything(s)
    search_step(s)
    side_menu_steps(s)
    s.step("side menu: Support opens the service's support page")
    s.click(side_menu_entry(s, 4))
    s.wait(lambda: os.path.exists(s.opened_file) and "support" in open(s.opened_file).read().lower(),
           "the support page handed to the desktop's browser")
    back_to_results(s)
    keyword_drop_down_steps(s)
    exit_by_tray_menu(s, tray)


def route_player(s):
    """A result's Preview and every player button."""
    tray = start_everything(s)
    search_step(s)
    s.step("player: the repeat button, once: repeat one")
    # The demo's previews last five seconds: looping the song keeps it playing through the player's
    # steps on a slow machine, where it would otherwise end (and the player move on) midway.
    s.click(s.wait(lambda: player_element(s, "repeat"), "the repeat button"))
    s.wait(lambda: (player_element(s, "repeat") or {}).get("title") == "Repeat one", "the player's repeat one")

    s.step("Preview of an MP3 result: the time moves")
    # The page's elements are placed as the map last saw them; a page still scrolling (a key that
    # reached the page instead of the keyword box) moves the link away from the click. The player
    # names the song it plays: another one is a click that missed, made again.
    for attempt in range(3):
        play = s.wait(lambda: s.element("wbMain", lambda e: e["tag"] == "a" and "ACTION=Play" in e["href"]
                                        and "ID=pvmp3" in e["href"]), "the Preview link of the MP3 result")
        shown = (player_element(s, "title") or {}).get("text")
        s.click(play)
        title = s.wait(lambda: (lambda t: t if t and (t != shown or t == "Preview Tune (MP3)") else None)(
            (player_element(s, "title") or {}).get("text")), "the player's title")
        if title == "Preview Tune (MP3)":
            break
        print("NOTE: the click on the Preview link started %r; clicking it again" % title, flush=True)
    else:
        raise StepFailed("the Preview link never started its own song")
    time_el = lambda: s.element("FlashPlayer", lambda e: e["id"] == "time")
    s.wait(lambda: time_el() and time_el()["text"].split("/")[0].strip() not in ("", "0:00"),
           "the preview's time to move")
    player_button_steps(s)
    exit_by_tray_menu(s, tray)


def route_downloads(s):
    """Downloads through the dialog (its folder button, check box, tag fields and drop-downs), the
    list's rows and their menu, Right and Left over a column wider than the list (steps_list_keys.py),
    Remove All with Cancel, Clear Completed."""
    tray = start_everything(s)
    search_step(s)
    s.step("Download: the dialog's folder button, then OK")
    s.click(download_link(s, ("cut3",)))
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
    s.wait(lambda: mp3_files(s.other_dir), "the MP3 file in the chosen folder", 180)

    show_download_list(s)
    s.shot("download-list-by-mouse.png")
    title_header_step(s)
    import steps_list_keys
    steps_list_keys.report_sideways_steps(s)
    list_row_menu_steps(s)
    remove_all_cancel_and_clear_completed_steps(s)
    two_more_downloads_steps(s)
    list_move_and_remove_steps(s)
    exit_by_tray_menu(s, tray)


def route_list_buttons(s):
    """A failed download and the list menu's Download again, Remove All with OK, the splitter."""
    tray = start_everything(s)
    show_download_list(s)
    empty = s.region_bytes(list_row(s, 0))
    download_again_step(s)
    remove_all_ok_step(s, empty)
    splitter_step(s)
    exit_by_tray_menu(s, tray)


def route_options(s):
    """The options dialog: check boxes with OK and Cancel, the spin arrows, Clear Show Again Flag,
    Browse."""
    tray = start_everything(s)
    show_download_list(s)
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

    options_spin_steps(s)

    s.step("Options: Clear Show Again Flag; Browse has no action")
    s.click_control("btnOption")
    s.wait(lambda: s.prop("frmSettings.pcSettings.tsGeneral.cbRestart", "Checked") is False, "the restart answer as stored")
    s.click_control("frmSettings.pcSettings.tsGeneral.btnClearShowAgainFlag")
    s.wait(lambda: s.prop("frmSettings.pcSettings.tsGeneral.cbRestart", "Checked") is True, "the restart answer forgotten")
    if "24=2" in s.setting_file():
        raise StepFailed("the show-again answers are still in the settings file")
    s.click_control("frmSettings.pcSettings.tsGeneral.btnBrowse")
    # A window the button opened would be modal and keep Cancel from closing the dialog.
    s.click_control("frmSettings.btnCancel")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close")
    s.no_grab_left()
    exit_by_tray_menu(s, tray)


def route_closing(s):
    """The ways out: the close key and the frame's close button with a notification area (the
    window hides, the icon brings it back), the frame dragged and sized, the icon menu's Open... and
    Exit, and the close key without a notification area (the program ends)."""
    tray = start_everything(s)
    s.step("close with a notification area: the window goes to the tray, a click on the icon brings it back")
    close_main_window(s)
    if s.program.poll() is not None:
        raise StepFailed("the program ended")
    s.click(s.wait_tray_icon())
    s.wait(lambda: s.find("frmMain.pnlCenter.btnSearchNow"), "the main window back from the tray")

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
    exit_by_tray_menu(s, tray)

    s.step("close without a notification area: the program ends")
    s.start_program()
    alt_f4_to_main_window(s, lambda: s.program.poll() is not None, "the program to end")


# Every printable ASCII character, and a few beyond: a letter of a national layout, an accented
# one, a CJK character and one beyond the 16-bit plane (xdotool types those through a key it
# remaps to the character for the moment).
ASCII_PRINTABLE = "".join(chr(c) for c in range(0x20, 0x7f))
BEYOND_ASCII = "äé月🎵"


def keys_for_beyond_ascii(s):
    """Gives the characters beyond ASCII keys of their own on the X server's keyboard, as a layout
    with them would (xdotool would otherwise remap a key for each character just while typing it,
    and a program that reads the mapping a moment later finds the key empty again), and waits
    until the program types them: the keyword box takes them, and is emptied again."""
    helper = os.path.join(os.path.dirname(s.tray_owner), "userpath_keymap")
    # Latin-1 characters have keysyms of their own (the number of the character); the others are
    # the character's number plus 0x1000000.
    names = ["0x%x" % (ord(c) if ord(c) <= 0xff else 0x1000000 + ord(c)) for c in BEYOND_ASCII]
    out = subprocess.run([helper] + names, env=s.env, capture_output=True, text=True)
    if out.returncode != 0:
        raise StepFailed("the keys for %r could not be mapped: %s" % (BEYOND_ASCII, out.stderr or out.stdout))
    s.click_control("cbKeyword.")
    for _ in range(20):
        s.key("ctrl+a", "BackSpace")
        s.type_text(BEYOND_ASCII)
        try:
            s.wait(lambda: s.prop("cbKeyword.", "Text") == BEYOND_ASCII, "the program to know the new keys", 3)
            break
        except StepFailed:
            pass
    else:
        raise StepFailed("the keyword box never took %r (it holds %r)" % (BEYOND_ASCII, s.prop("cbKeyword.", "Text")))
    s.key("ctrl+a", "BackSpace")


def type_and_compare(s, path_end, text):
    """Types text into the field through the X server and compares the field's text with it."""
    s.click_control(path_end)
    s.key("ctrl+a", "BackSpace")
    s.wait(lambda: s.prop(path_end, "Text") == "", "the field %s to empty" % path_end)
    s.type_text(text)
    try:
        s.wait(lambda: s.prop(path_end, "Text") == text, "the typed text in " + path_end)
    except StepFailed:
        raise StepFailed("the field %s holds %r, typed was %r" % (path_end, s.prop(path_end, "Text"), text))


def searched_keywords(s):
    """The keywords of the searches the service was asked for, in order."""
    from urllib.parse import parse_qs, urlsplit
    out = []
    for e in s.service_log():
        parts = urlsplit(e["path"])
        if parts.path == "/search":
            out.append(parse_qs(parts.query, keep_blank_values=True).get("q", [""])[-1])
    return out


def empty_keyword_message_steps(s):
    """Enter in the empty keyword box shows the message once; the key that closes it (Enter,
    Escape, Space) does not bring it back. A key typed next must reach the box: a message shown
    again would be modal and take it."""
    text = "Please enter the keyword."
    for closing in ("Return", "Escape", "space"):
        s.step("the empty keyword box: Enter shows the message once, %s closes it for good" % closing)
        s.click_control("cbKeyword.")
        s.key("ctrl+a", "BackSpace")
        s.wait(lambda: s.prop("cbKeyword.", "Text") == "", "the keyword box to empty")
        s.key("Return")
        s.wait(lambda: message_box(s, text), "the empty-keyword message")
        s.key(closing)
        s.wait(lambda: not message_box(s, text), "the message to close")
        s.type_text("x")
        try:
            s.wait(lambda: s.prop("cbKeyword.", "Text") == "x", "the next key in the keyword box")
        except StepFailed:
            if message_box(s, text):
                raise StepFailed("the message came back after %s closed it" % closing)
            raise
        s.no_grab_left()


def route_typing(s):
    """What the keyboard types reaches the fields as typed: the keyword box (and its search), the
    download dialog's artist, album and title (the MP3's tags), the options' job count; and the
    empty-keyword message comes once."""
    tray = start_everything(s)
    everything = ASCII_PRINTABLE + BEYOND_ASCII
    s.step("keys for the characters beyond ASCII")
    keys_for_beyond_ascii(s)
    s.step("the keyword box: every printable ASCII character and a few beyond")
    type_and_compare(s, "cbKeyword.", everything)

    s.step("the keyword box: a keyword with '&' and '(' searches as typed")
    for keyword in ("Simon & Garfunkel", "Song (Live) 100% 'best' - $5 #1 \"ok\" & more"):
        type_and_compare(s, "cbKeyword.", keyword)
        s.key("Return")
        s.wait(lambda: keyword in searched_keywords(s), "the service asked for %r" % keyword)
        s.wait(lambda: result_link(s, "Download"), "the result page")
        s.no_grab_left()

    empty_keyword_message_steps(s)

    s.step("the download dialog: artist, album and title typed; the MP3's tags carry them")
    type_and_compare(s, "cbKeyword.", "test song")
    s.key("Return")
    s.click(download_link(s, ("cut3",)))
    s.wait(lambda: s.find("frmPrepareDownload.btnDownload"), "the download dialog")
    if not s.find("frmPrepareDownload.cbArtist"):
        s.click_control("frmPrepareDownload.btnShowTagEdit")
    artist = "Simon & Garfunkel " + everything
    album = "Bänd & Co (Live) " + everything
    title = "Song (Live) & 'more' 月"
    type_and_compare(s, "frmPrepareDownload.cbArtist.", artist)
    type_and_compare(s, "frmPrepareDownload.cbAlbum.", album)
    type_and_compare(s, "frmPrepareDownload.edtTitle", title)
    s.click_control("frmPrepareDownload.btnDownload")
    s.wait(lambda: not s.find("frmPrepareDownload.btnDownload"), "the download dialog to close")
    files = s.wait(lambda: mp3_files(s.save_dir), "the MP3 file", 180)
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags=artist,album,title",
                            "-of", "json", os.path.join(s.save_dir, files[0])], capture_output=True, text=True)
    tags = {k.lower(): v for k, v in json.loads(probe.stdout or "{}").get("format", {}).get("tags", {}).items()}
    for name, want in (("artist", artist), ("album", album), ("title", title)):
        if tags.get(name) != want:
            raise StepFailed("the MP3's %s tag is %r, typed was %r" % (name, tags.get(name), want))

    s.step("Options: punctuation typed into the job count neither steps it nor lands in it")
    show_download_list(s)
    s.click_control("btnOption")
    s.wait(lambda: s.find("edtMaxTasks."), "the options dialog")
    type_and_compare(s, "edtMaxTasks.", "1")
    # Punctuation between two digits: neither a step of the value (as Up and Down would make) nor a
    # character in the field; the last digit shows when all before it was handled.
    s.type_text("&(%'$#!\"x0")
    try:
        s.wait(lambda: s.prop("edtMaxTasks.", "Text") == "10", "the job count 10")
    except StepFailed:
        raise StepFailed("the job count reads %r after 1, punctuation and 0" % s.prop("edtMaxTasks.", "Text"))
    s.click_control("frmSettings.btnOk")
    s.wait(lambda: not s.find("frmSettings.btnOk"), "the options dialog to close")
    s.click_control("btnOption")
    s.wait(lambda: s.prop("edtMaxTasks.", "Text") == "10", "the options dialog with 10 jobs")
    s.click_control("frmSettings.btnCancel")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close")
    exit_by_tray_menu(s, tray)


def route_hot_songs(s):
    """Each link of the Hot Songs page (a page of the service, from the web) acts: its searches
    ask the service, its preview plays, its category opens; the first once more by Tab and
    Enter."""
    from urllib.parse import urlsplit
    tray = start_everything(s)

    def open_hot_songs():
        s.click(side_menu_entry(s, 2))
        return s.wait(lambda: [e for e in (s.find("wbHome") or {}).get("elements", [])
                               if e["tag"] == "a" and e["href"].lower().startswith("xqv:")], "the Hot Songs links")

    links = open_hot_songs()
    if len(links) != 6:
        raise StepFailed("the Hot Songs page shows %d links: %r" % (len(links), [e["text"] for e in links]))
    for i in range(len(links)):
        link = open_hot_songs()[i]
        s.step("Hot Songs: the link %r" % link["text"])
        before = len(s.service_log())
        searched = len(searched_keywords(s))
        href = link["href"]
        if "ACTION=Search" in href:
            done = lambda: link["text"] in searched_keywords(s)[searched:] and result_link(s, "Download")
        elif "ACTION=Play" in href:
            done = lambda: (player_element(s, "title") or {}).get("text") == "Preview & Play 月"
        elif "ACTION=Categories" in href:
            done = lambda: (any(urlsplit(e["path"]).path == "/category" for e in s.service_log()[before:])
                            and category_keywords_shown(s))
        else:
            raise StepFailed("a Hot Songs link of an unknown kind: " + href)
        # The page shown anew may still be loading when its links are first seen: a click that
        # comes while it replaces itself is lost, and the user clicks again.
        for attempt in range(3):
            s.click(link)
            try:
                s.wait(done, "the link %r to act" % link["text"], 20)
                break
            except StepFailed:
                print("NOTE: the link %r did nothing; clicking it again" % link["text"], flush=True)
                link = open_hot_songs()[i]
        else:
            raise StepFailed("the link %r never acted" % link["text"])
        s.no_grab_left()

    s.step("Hot Songs: Tab to the first link and Enter")
    links = open_hot_songs()
    page = s.find("wbHome")
    # A click on the page's empty lower part gives it the keyboard; Tab goes to its first link.
    # (Keys that come while the page is still taking the focus are lost: the user tries again.)
    for attempt in range(3):
        s.click_at(page["x"] + page["w"] // 2, page["y"] + page["h"] - 10)
        before = len(searched_keywords(s))
        s.key("Tab", "Return")
        try:
            s.wait(lambda: links[0]["text"] in searched_keywords(s)[before:],
                   "the service asked for %r" % links[0]["text"], 20)
            break
        except StepFailed:
            print("NOTE: Tab and Enter on the Hot Songs page did nothing; again", flush=True)
            open_hot_songs()
    else:
        raise StepFailed("Tab and Enter never followed the first Hot Songs link")
    exit_by_tray_menu(s, tray)


def category_keywords_shown(s):
    """The category page in front with the keywords of the first category (Pop), the Hot Songs
    page gone."""
    return (s.element("wbCategory", lambda e: e["tag"] == "a" and e["text"] == "Yesterday - The Beatles")
            and not s.find("wbHome"))


def hot_songs_pop_keywords_step(s, skin):
    """The Hot Songs page's "Pop keywords", clicked: the category page comes to the front with Pop's
    keywords."""
    s.step("%s: Hot Songs, its link \"Pop keywords\" shows Pop's keywords on the category page" % skin)
    for attempt in range(3):
        s.click(side_menu_entry(s, 2))
        link = s.wait(lambda: s.element("wbHome", lambda e: e["tag"] == "a" and e["text"] == "Pop keywords"),
                      "the Hot Songs page's link Pop keywords")
        s.click(link)
        try:
            s.wait(lambda: category_keywords_shown(s), "the category page with Pop's keywords", 20)
            break
        except StepFailed:
            # A click while the page is still replacing itself is lost: the user clicks again.
            print("NOTE: Pop keywords did nothing; again", flush=True)
    else:
        raise StepFailed("the link Pop keywords never showed the category page")
    s.shot("hot-songs-pop-keywords-%s.png" % skin.lower())
    s.no_grab_left()


def open_system_menu_skins(s):
    """The main window's system-menu icon, then its "Skins": answers the entries of the skin level."""
    icon = s.wait(lambda: next((o for o in frame_objects(s, "frmMain") if o["kind"] == "captionButton"
                                and o.get("command") == 3 and o["visible"]), None),
                  "the main window's system-menu icon")
    s.click(icon)
    s.click_menu("Skins")
    return s.wait(lambda: skin_menu_entries(s), "the system menu's skin level")


def route_skins_system_menu(s):
    """The system menu's Skins, by real clicks: the shipped skins, the current one ticked; a skin
    chosen there dresses the window. In each skin the Hot Songs page's category link shows the
    category's keywords."""
    tray = start_everything(s)
    hot_songs_pop_keywords_step(s, "Default")

    s.step("system menu > Skins lists the shipped skins, Default ticked; Midnight chosen")
    entries = open_system_menu_skins(s)
    if entries != ["Default", "Midnight", "Paper"]:
        raise StepFailed("the system menu's Skins lists %r" % entries)
    if not s.menu_item("Default")["checked"] or s.menu_item("Midnight")["checked"]:
        raise StepFailed("the system menu's Skins does not tick Default alone")
    settle_screen(s)
    shot_to(s, "system-menu-skins-default.png")
    s.click_menu("Midnight")
    s.wait(lambda: not s.map().get("menus"), "the menu to close")
    wait_wearing(s, "frmMain", "Midnight")
    if "Skin=Midnight" not in s.setting_file():
        raise StepFailed("the choice is not in the settings")
    s.no_grab_left()
    hot_songs_pop_keywords_step(s, "Midnight")

    s.step("system menu > Skins ticks Midnight; Paper chosen")
    open_system_menu_skins(s)
    if not s.menu_item("Midnight")["checked"] or s.menu_item("Default")["checked"]:
        raise StepFailed("the system menu's Skins does not tick Midnight alone")
    s.click_menu("Paper")
    s.wait(lambda: not s.map().get("menus"), "the menu to close")
    try:
        s.wait(lambda: manager_frame_top(s, "frmMain"), "the window manager's frame around the main window")
    except StepFailed:
        print(frame_report(s, "frmMain"), flush=True)
        raise
    wait_wearing(s, "frmMain", "Paper")
    s.no_grab_left()
    hot_songs_pop_keywords_step(s, "Paper")
    exit_by_tray_menu(s, tray)


def list_file_whole(s, want, what):
    """The saved download list parses and holds exactly the tasks asked for (their SavePath)."""
    got = task_order(s)
    if got != want:
        raise StepFailed("%s: the saved list holds %r, not %r" % (what, got, want))


def sigterm_and_wait(s, what):
    """SIGTERM to the program, which must end (a modal loop that holds on would keep it for ever);
    the time it took is printed, not judged: a loaded machine stretches it."""
    start = time.monotonic()
    s.program.send_signal(signal.SIGTERM)
    try:
        s.program.wait(LIMIT)
    except subprocess.TimeoutExpired:
        raise StepFailed("the program did not end within %d s of SIGTERM %s" % (LIMIT, what))
    print("   ended %.1f s after SIGTERM %s (status %s)" % (time.monotonic() - start, what, s.program.returncode),
          flush=True)


def start_with_slow_download(s):
    """The X server, the window manager, a slow demo service (slow enough that the stream is still
    arriving when the program ends; the restart question not yet answered), the program, and a
    download of the slow stream started from the dialog; answers the notification area."""
    s.step("start the X server, the window manager, a slow demo service and the program")
    s.start_x()
    s.start_service(["--slow-rate", "40000"], restart_answer=None)
    tray = s.start_tray()
    s.start_program()
    s.no_grab_left()

    s.step("a slow download: keyword, Search, Download, OK in the dialog")
    s.type_into("cbKeyword.", "faults")
    s.click_control("btnSearchNow")
    s.click(download_link(s, ("slow",)))
    dialog = s.wait(lambda: s.find("frmPrepareDownload"), "the download dialog")
    s.click(on_screen(s, dialog, s.find("frmPrepareDownload.btnDownload")))
    s.wait(lambda: not s.find("frmPrepareDownload.btnDownload"), "the download dialog to close")
    return tray


def route_sigterm(s):
    """kill <pid> ends the program as Exit would, the list saved, also while a modal window waits:
    the options dialog, and the next start's question on the unfinished task."""
    tray = start_with_slow_download(s)
    tasks = s.wait(lambda: (lambda t: t if len(t) == 1 else None)(task_order(s)), "the task in the saved list")

    s.step("SIGTERM with the options dialog open: the program ends, the list saved")
    show_download_list(s)
    s.click_control("btnOption")
    s.wait(lambda: s.find("frmSettings.btnCancel"), "the options dialog")
    sigterm_and_wait(s, "with the options dialog open")
    list_file_whole(s, tasks, "after SIGTERM with the options open")
    tray.send_signal(signal.SIGTERM)
    tray.wait()

    s.step("SIGTERM with the start-up question open: the program ends, the task stays")
    s.tray_icon = None
    tray = s.start_tray()
    s.start_program()
    question = "Would you like to restart the incomplete task?"
    s.wait(lambda: message_box(s, question), "the question on the unfinished task")
    sigterm_and_wait(s, "with the start-up question open")
    list_file_whole(s, tasks, "after SIGTERM with the question open")

    s.step("the next start asks again; Cancel, then Exit")
    tray.send_signal(signal.SIGTERM)
    tray.wait()
    s.tray_icon = None
    tray = s.start_tray()
    s.start_program()
    box = s.wait(lambda: message_box(s, question), "the question on the unfinished task again")
    s.click(box_button(s, box, "Cancel"))
    s.wait(lambda: not message_box(s, question), "the question to close")
    exit_by_tray_menu(s, tray)


def focused(s):
    return s.map().get("focus")


def tab_cycle(s, key, stops, limit=40):
    """Presses key until the focus comes back to where it started: the focused controls in the
    order the key visited them, the first one first. stops is the number of controls the round is
    to have: with one, the key leaves the focus where it is."""
    start = s.wait(lambda: focused(s), "a control with the keyboard focus")
    seen = [start]
    if stops == 1:
        # Nothing shows that the key was handled: the focus is watched for a while and must stay.
        s.key(key)
        end = time.monotonic() + 5
        while time.monotonic() < end:
            if focused(s) != start:
                raise StepFailed("%s moved the focus from %s, the only stop, to %s" % (key, start, focused(s)))
            time.sleep(0.1)
        return seen
    for _ in range(limit):
        before = seen[-1]
        s.key(key)
        # A loaded machine may take long to move the focus; only the limit of every wait bounds it.
        now = s.wait(lambda: (lambda f: f if f and f != before else None)(focused(s)),
                     "%s to move the focus on from %s" % (key, before))
        if now == start:
            return seen
        if now in seen:
            raise StepFailed("%s went round %r and back to %s, not to %s" % (key, seen, now, start))
        seen.append(now)
    raise StepFailed("%s never came back to %s: %r" % (key, start, seen))


def same_round(cycle, expected):
    """The cycle visits exactly the expected controls (path ends), in their order, from any one."""
    if len(cycle) != len(expected):
        return False
    for r in range(len(cycle)):
        turned = cycle[r:] + cycle[:r]
        if all(c == e or c.endswith("." + e) for c, e in zip(turned, expected)):
            return True
    return False


def tab_to(s, form, name):
    """Tab until the control of form whose path ends with name has the focus, each move waited
    for. The form is first waited for as the active window with a control of its own focused: a
    Tab sent while a freshly shown dialog is still being activated comes after the activation has
    put the focus back on the control it had, and moves it on from there unseen."""
    s.wait(lambda: s.map().get("activeWindow") == form and (focused(s) or "").startswith(form + "."),
           "%s active with a control of its own focused" % form)
    for _ in range(40):
        now = focused(s) or ""
        if now.endswith("." + name):
            return
        s.key("Tab")
        s.wait(lambda: (focused(s) or "") != now, "Tab to move on from " + now)
    raise StepFailed("Tab never reached " + name)


def park_pointer(s):
    """The pointer away from every window: a control under it would show its hover look."""
    s.xdo("mousemove", "--sync", 1279, 1023)


def tab_round_steps(s, dialog, form, expected, shot=None):
    """Tab goes round the dialog's controls in reading order and Shift+Tab back; each one looks
    different while it has the focus than while it has not."""
    s.step("%s: Tab round its controls in reading order" % dialog)
    park_pointer(s)
    s.wait(lambda: s.map().get("activeWindow") == form, form + " to be the active window")
    if not (focused(s) or "").startswith(form + "."):
        # Shown with no control focused: the first Tab goes to the first one.
        s.key("Tab")
        s.wait(lambda: (focused(s) or "").startswith(form + "."), "the first Tab into " + form)
    forward = tab_cycle(s, "Tab", len(expected))
    if not same_round(forward, expected):
        raise StepFailed("Tab goes round %r, not %r" % (forward, expected))
    s.step("%s: Shift+Tab goes round the other way" % dialog)
    backward = tab_cycle(s, "shift+Tab", len(expected))
    if backward[1:] != list(reversed(forward[1:])) or backward[0] != forward[0]:
        raise StepFailed("Shift+Tab goes round %r after Tab went %r" % (backward, forward))

    if len(forward) > 1:
        s.step("%s: the focused control is marked" % dialog)
        places = {p: s.find(p) for p in forward}

        def inside(q, p):
            r, o = places[p], places[q]
            return r["x"] <= o["x"] and r["y"] <= o["y"] and o["x"] + o["w"] <= r["x"] + r["w"] \
                and o["y"] + o["h"] <= r["y"] + r["h"]

        def look(p):
            # The stop's pixels without those of the other stops inside it (a page control holds
            # some): their own focus marks and carets are theirs, not this stop's.
            r = places[p]
            data = bytearray(s.region_bytes(r))
            for q in forward:
                if q == p or not inside(q, p):
                    continue
                o = places[q]
                for y in range(o["y"] - r["y"], o["y"] - r["y"] + o["h"]):
                    at = (y * r["w"] + o["x"] - r["x"]) * 3
                    data[at:at + o["w"] * 3] = bytes(o["w"] * 3)
            return bytes(data)

        # A first round takes each stop's look while the focus is on a stop outside it (a page
        # control's look without the focus is not taken while a field on its page has it).
        plain = {}
        for _ in range(len(forward)):
            now = focused(s)
            for p in forward:
                if p not in plain and p != now and not inside(now, p):
                    plain[p] = look(p)
            s.key("Tab")
            s.wait(lambda: focused(s) != now, "Tab to move on from " + now)
        # A second round: each stop looks different while it has the focus.
        for _ in range(len(forward)):
            now = focused(s)
            if now not in plain:
                raise StepFailed("%s has no look without the focus to compare with" % now)
            try:
                s.wait(lambda: look(now) != plain[now], "the focus mark on " + now)
            except StepFailed:
                raise StepFailed("%s looks the same with the focus as without it" % now)
            s.key("Tab")
            s.wait(lambda: focused(s) != now, "Tab to move on from " + now)
    if shot and s.shots:
        tab_to(s, form, shot[0])
        settle_screen(s)
        form = s.find(focused(s).split(".")[0])
        s.screenshot(os.path.join(s.shots, shot[1]), crop=on_screen(s, form, form))


def route_tab_order(s, skin="Default"):
    """Tab and Shift+Tab round every dialog, the focus marked in each; Escape and Enter act as
    Cancel and OK. With them, the letters and drop-down keys of steps_keys.py."""
    import steps_keys
    tray = steps_keys.start_with_finished_tasks(s)
    low = skin.lower()
    if skin != "Default":
        s.step("View > Change Skin > " + skin)
        open_skin_menu_by_mouse(s)
        s.click_menu(skin)
        s.wait(lambda: not s.map().get("menus"), "the menu to close")
        wait_wearing(s, "frmMain", skin)
    steps_keys.letters_in_main_window_steps(s)

    tray_menu_name = {"About": "About...", "Options": "Options...", "Update": "Update..."}
    s.tray_menu(tray_menu_name["About"])
    s.wait(lambda: s.find("frmCLAboutForm.pn2.btnOK"), "the about window")
    tab_round_steps(s, "About", "frmCLAboutForm", ["frmCLAboutForm.pn2.btnOK"], ("btnOK", "focus-%s-about.png" % low))
    s.step("About: Escape closes it")
    s.key("Escape")
    s.wait(lambda: not s.find("frmCLAboutForm.pn2.btnOK"), "the about window to close")

    s.tray_menu(tray_menu_name["Options"])
    s.wait(lambda: s.find("frmSettings.btnCancel"), "the options dialog")
    options = ["pcSettings", "edtMaxTasks.", "cbAutoRun", "cbAutoUpdate", "cbShowAddTask", "cbRestart", "btnBrowse",
               "btnClearShowAgainFlag", "btnOk", "btnCancel"]
    tab_round_steps(s, "Options", "frmSettings", options, ("cbAutoUpdate", "focus-%s-options.png" % low))
    s.step("Options: Space on the focused check box ticks it, Escape cancels")
    tab_to(s, "frmSettings", "cbAutoUpdate")
    was = s.prop("cbAutoUpdate", "Checked")
    s.key("space")
    s.wait(lambda: s.prop("cbAutoUpdate", "Checked") == (not was), "the check box to change by Space")
    s.key("Escape")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close by Escape")
    s.tray_menu(tray_menu_name["Options"])
    s.wait(lambda: s.prop("cbAutoUpdate", "Checked") == was, "the options dialog with the old setting")
    s.step("Options: Space on a check box, Enter is OK")
    tab_to(s, "frmSettings", "cbAutoUpdate")
    s.key("space")
    s.wait(lambda: s.prop("cbAutoUpdate", "Checked") == (not was), "the check box to change by Space")
    s.key("Return")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close by Enter")
    s.tray_menu(tray_menu_name["Options"])
    s.wait(lambda: s.prop("cbAutoUpdate", "Checked") == (not was), "the options dialog with the new setting")
    s.key("Escape")
    s.wait(lambda: not s.find("frmSettings.btnCancel"), "the options dialog to close by Escape")

    s.tray_menu(tray_menu_name["Update"])
    s.wait(lambda: s.find("frmCLUpdateForm.pnOK.btnOK2") and s.prop("frmCLUpdateForm.pnOK.btnOK2", "Enabled"),
           "the update check's answer")
    tab_round_steps(s, "Update", "frmCLUpdateForm", ["cbAutoCheckUpdate", "btnOK2"], ("btnOK2", "focus-%s-update.png" % low))
    s.step("Update: Escape closes it")
    s.key("Escape")
    s.wait(lambda: not s.find("frmCLUpdateForm.pnOK.btnOK2"), "the update window to close")

    search_step(s)
    steps_keys.main_window_drop_down_steps(s)
    s.click(download_link(s, ("cut3",)))
    s.wait(lambda: s.find("frmPrepareDownload.btnDownload"), "the download dialog")
    if not s.find("frmPrepareDownload.cbArtist"):
        s.click_control("frmPrepareDownload.btnShowTagEdit")
        s.wait(lambda: s.find("frmPrepareDownload.cbArtist"), "the tag fields")
    download = ["edtFileName", "cbSaveto.", "btnBrowse", "edtTitle", "cbArtist.", "cbAlbum.", "cbbRate",
                "cbAutoRename", "btnDownload", "btnCancel"]
    tab_round_steps(s, "the download dialog", "frmPrepareDownload", download, ("btnBrowse", "focus-%s-download.png" % low))
    steps_keys.download_dialog_steps(s)
    s.step("the download dialog: Escape cancels it")
    s.key("Escape")
    s.wait(lambda: not s.find("frmPrepareDownload.btnDownload"), "the download dialog to close by Escape")
    exit_by_tray_menu(s, tray)


def exit_by_tray_menu(s, tray):
    s.right_click(s.wait_tray_icon())
    s.click_menu("Exit")
    try:
        s.program.wait(LIMIT)
    except subprocess.TimeoutExpired:
        raise StepFailed("the program did not exit on the tray menu's Exit")
    tray.send_signal(signal.SIGTERM)
    tray.wait()


def x_windows(s):
    """Each visible named top-level window on the X server as (id, x, y, w, h), its place from
    xwininfo's absolute corner: xdotool's place of a window the window manager framed is off by the
    window's place in its frame (a click in Paper's start-up question missed its button)."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=s.env, capture_output=True,
                         text=True).stdout.split()
    for wid in ids:
        info = subprocess.run(["xwininfo", "-id", wid], env=s.env, capture_output=True, text=True).stdout
        v = dict((k.strip(), val.strip()) for k, val in (line.split(":", 1) for line in info.splitlines() if ":" in line))
        try:
            yield (wid, int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"]), int(v["Width"]),
                   int(v["Height"]))
        except (KeyError, ValueError):
            continue


def program_windows(s):
    """The program's mapped top-level windows as the X server places them: (x, y, w, h) each."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(s.program.pid)], env=s.env,
                         capture_output=True, text=True).stdout.split()
    out = []
    for wid in ids:
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=s.env, capture_output=True,
                             text=True).stdout
        v = dict(line.split("=", 1) for line in geo.split() if "=" in line)
        try:
            out.append((int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])))
        except (KeyError, ValueError):
            pass
    return out


def open_menu(s, first_entry):
    """The open menu level whose first entry is first_entry, with its window's place on the X
    server: a dict x, y, w, h, or None while no such window is mapped."""
    for menu in s.map().get("menus", []):
        texts = [i["text"] for i in menu["items"]]
        if not texts or texts[0] != first_entry:
            continue
        for (x, y, w, h) in program_windows(s):
            if (w, h) == (menu["w"], menu["h"]):
                return {"x": x, "y": y, "w": w, "h": h}
    return None


def on_screen(s, form, control):
    """Where control of form is on the screen. The window map gives a control's place from its
    window's place as the program knows it; the X server is asked where the window really is (the
    top-level window of the form's size nearest to where the map has it)."""
    best = None
    for wid, x, y, w, h in x_windows(s):
        if (w, h) != (form["w"], form["h"]):
            continue
        d = abs(x - form["x"]) + abs(y - form["y"])
        if best is None or d < best[0]:
            best = (d, x, y)
    if best is None:
        raise StepFailed("no window of %dx%d on the X server" % (form["w"], form["h"]))
    r = dict(control)
    r["x"] += best[1] - form["x"]
    r["y"] += best[2] - form["y"]
    return r


def message_box(s, text):
    """The program's message box showing text: its label, once it is on the screen."""
    for c in s.map()["controls"]:
        if c["class"] == "TspSkinStdLabel" and c["path"].endswith("Message") \
                and c["props"].get("Caption", c.get("caption", "")) == text:
            return c
    return None


def box_button(s, box, name):
    """Where a button of the message box whose label is box sits on the screen."""
    prefix = box["path"][:-len("Message")]
    m = s.map()
    b = s.find(prefix + name, m)
    if not b or b["class"] != "TspSkinButton":
        raise StepFailed("the message box has no skinned %s button: %r" % (name, b))
    form = [c for c in m["controls"] if c["path"] == prefix[:-1] and c["class"] == "TspMessageForm"]
    if not form:
        raise StepFailed("the message box is not the skinned box")
    return on_screen(s, form[0], b)


def run_restart_question(s):
    """A download cut off by Exit: the next start asks in the program's skinned message box whether
    to go on with it, and OK (a real click) restarts the task, which ends as an MP3. A download that
    failed beside it is offered and started again with it, and a start with only a finished and a
    failed task offers the failed one again; Cancel removes it (steps_restart.py)."""
    import steps_restart
    tray = start_with_slow_download(s)
    show_download_list(s)
    asked_for_missing = steps_restart.failed_download_step(s)

    s.step("Exit from the tray menu while the task runs; OK in the skinned question")
    s.right_click(s.wait_tray_icon())
    s.click_menu("Exit")
    box = s.wait(lambda: message_box(s, "There are some tasks still running. Exit anyway?"), "the exit question")
    s.click(box_button(s, box, "OK"))
    try:
        s.program.wait(LIMIT)
    except subprocess.TimeoutExpired:
        raise StepFailed("the program did not exit after OK")
    if mp3_files(s.save_dir):
        raise StepFailed("an MP3 was made from half a stream")

    s.step("the next start asks in the skinned box whether to go on")
    s.tray_icon = None  # the new program's icon docks anew
    s.start_program()
    question = "Would you like to restart the incomplete task?"
    box = s.wait(lambda: message_box(s, question), "the question on the unfinished task")
    ok = box_button(s, box, "OK")
    box_button(s, box, "Cancel")
    # Until the box has painted itself the screen may show its window empty.
    def painted(r):
        data = s.region_bytes(r)
        return len({data[i:i + 3] for i in range(0, len(data), 3)}) > 2
    s.wait(lambda: painted(ok), "the box drawn on the screen")
    shot = os.path.join(s.root, "message-box-continue-tasks.png")
    s.screenshot(shot)
    if s.shots:
        shutil.copy(shot, os.path.join(s.shots, "message-box-continue-tasks.png"))

    s.step("OK by mouse: the task downloads again and ends as an MP3")
    s.click(ok)
    s.wait(lambda: not message_box(s, question), "the question to close")
    s.wait(lambda: mp3_files(s.save_dir), "the MP3 of the restarted task", 240)
    s.wait(lambda: steps_restart.missing_asked(s) > asked_for_missing,
           "the failed task started again with the cut-off one", 120)
    s.wait(lambda: steps_restart.saved_states(s).get("e404") == "7", "the failed task saved failed again", 120)

    tray = restart_program(s, tray)
    steps_restart.offered_step(s, "the list holds a finished and a failed task", "Cancel")

    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, tray)


def splash_size(s):
    """The splash window's size: the shipped picture's (a PNG's width and height at bytes 16-24)."""
    import struct
    with open(os.path.join(s.program_dir, "res", "images", "splash.png"), "rb") as f:
        return struct.unpack(">II", f.read(24)[16:24])


def run_without_window_manager(s):
    """The mouse road once more with no window manager on the X server: nothing places, focuses or
    decorates the windows, and every press and release goes straight to the program's windows. The
    start shows the splash: nothing takes the activation from it, and it still goes when the main
    window comes up."""
    s.step("start the X server, no window manager and the demo service")
    s.start_x()
    s.start_service()
    path = os.path.join(s.root, "config", "Quillory", "setting.dat")
    with open(path) as f:
        settings = f.read()
    with open(path, "w") as f:
        f.write(settings.replace("[setting]\n", "[setting]\nApp.Splash=1\n", 1))
    tray = s.start_tray()
    s.step("start the program with its splash: the splash closes when the main window shows")
    s.start_program()
    s.no_grab_left()
    splash = splash_size(s)
    s.wait(lambda: splash not in [tuple(w[2:]) for w in program_windows(s)], "the splash window to close", 20)
    search_step(s)
    side_menu_steps(s, ("Hot Songs", "Categories", "MP3 Search"))

    s.step("Download: OK in the dialog by mouse")
    s.click(download_link(s, ("cut3",)))
    s.click_control(s.wait(lambda: s.find("frmPrepareDownload.btnDownload"), "the download dialog")["path"])
    s.wait(lambda: not s.find("frmPrepareDownload.btnDownload"), "the download dialog to close")
    s.wait(lambda: mp3_files(s.save_dir), "the MP3 file", 180)

    show_download_list(s)
    title_header_step(s)
    options_spin_steps(s)
    remove_all_cancel_and_clear_completed_steps(s)
    splitter_step(s)

    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, tray)


# ---- the skin switch as a user does it ----

def skin_colours(s, file_name):
    """The ten colours of a shipped skin file, read from the INI text at the end of its packed
    image (after the file's eight-byte header): name -> (r, g, b)."""
    import re
    import zlib
    with open(os.path.join(s.program_dir, "skins", file_name), "rb") as f:
        image = zlib.decompress(f.read()[8:])
    section = re.search(rb"\[skincolors\]\r?\n(.*?)(?:\r?\n\[|\Z)", image, re.I | re.S)
    if not section:
        raise StepFailed("the skin %s has no colours" % file_name)
    colours = {}
    for line in section.group(1).decode("latin-1").splitlines():
        if "=" in line:
            name, value = line.split("=", 1)
            v = int(value) & 0xffffff
            colours[name.strip().lower()] = (v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff)
    return colours


def colour_share(s, rects, colours, tolerance=2):
    """The share of the rectangles' pixels on the screen that lie within tolerance of one of the
    colours."""
    counts = {}
    # One capture of the whole screen, cut here.
    screen = s.region_bytes({"x": 0, "y": 0, "w": 1280, "h": 1024})
    for r in rects:
        for y in range(max(0, r["y"]), min(1024, r["y"] + r["h"])):
            row = screen[(y * 1280 + max(0, r["x"])) * 3:(y * 1280 + min(1280, r["x"] + r["w"])) * 3]
            for i in range(0, len(row) - 2, 3):
                px = row[i:i + 3]
                counts[px] = counts.get(px, 0) + 1
    n = sum(counts.values())
    if n == 0:
        return 0.0
    near = 0
    for px, k in counts.items():
        if any(abs(px[0] - c[0]) <= tolerance and abs(px[1] - c[1]) <= tolerance and abs(px[2] - c[2]) <= tolerance
               for c in colours):
            near += k
    return near / n


SKIN_FILES = {"Default": "Default.skn", "Midnight": "Midnight.skn", "Paper": "Paper.nsf.skn"}
# The parts of a window that the skin paints (the main window's result page is a web page of its
# own colours): the status bar, the side menu and the keyword row; the whole of a dialog.
SKINNED_PARTS = {"frmMain": ("frmMain.pnlStatus", "lstMenu", "pnlSearch")}


def wears(s, form_path, skin):
    """The window's skinned parts show the skin's face and window colours, and clearly more of them
    than of another skin's. The skins paint those parts in exactly these colours; the light skins'
    faces lie a few steps apart, hence the narrow tolerance."""
    rects = [s.find(p) for p in SKINNED_PARTS.get(form_path, (form_path,))]
    if not all(rects):
        return False, 0.0, 0.0
    if form_path != "frmMain":
        # A window beside the main window: only its part right of the main window is seen (the
        # main window comes to the front when it is clicked).
        main = s.find("frmMain")
        edge = main["x"] + main["w"]
        rects = [dict(r, x=max(r["x"], edge), w=r["x"] + r["w"] - max(r["x"], edge)) for r in rects]
        if any(r["w"] < 40 for r in rects):
            return False, 0.0, 0.0

    def faces(name):
        c = skin_colours(s, SKIN_FILES[name])
        return [c["cbtnface"], c["cwindow"]]
    own = colour_share(s, rects, faces(skin))
    rest = max(colour_share(s, rects, faces(o)) for o in SKIN_FILES if o != skin)
    return own >= 0.2 and own > 2 * rest, own, rest


def wait_wearing(s, form_path, skin):
    last = {}

    def check():
        ok, own, rest = wears(s, form_path, skin)
        last["v"] = (own, rest)
        return ok
    try:
        s.wait(check, "%s to wear %s" % (form_path, skin), 30)
    except StepFailed:
        raise StepFailed("%s does not wear %s: %.2f of its pixels in its colours, %.2f in another skin's"
                         % (form_path, skin, *last.get("v", (0, 0))))
    print("   %s wears %s (%.2f of its pixels, another skin %.2f)" % (form_path, skin, *last["v"]), flush=True)


def frame_objects(s, form_path):
    f = s.find(form_path)
    return (f or {}).get("frameObjects", [])


def main_menu_item(s, text):
    for o in frame_objects(s, "frmMain"):
        if o["kind"] == "mainMenuItem" and o["visible"] and o["text"] == text:
            return o
    return None


def frame_extents(s, wid):
    """The window manager's frame around the X window wid: (left, right, top, bottom), all 0 where
    it draws none."""
    ext = subprocess.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], env=s.env, capture_output=True,
                         text=True).stdout
    return tuple(int(n) for n in ext.split("=", 1)[1].split(",")) if "=" in ext else (0, 0, 0, 0)


def form_x_window(s, form_path):
    """The form's X window as the X server has it: the visible window of the form's size, as
    (window id, (x, y, w, h), the window manager's frame around it as frame_extents gives it);
    None while there is no such form or window."""
    f = s.find(form_path)
    if not f:
        return None
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=s.env, capture_output=True,
                         text=True).stdout.split()
    for wid in out:
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=s.env, capture_output=True,
                             text=True).stdout
        v = dict(line.split("=", 1) for line in geo.split() if "=" in line)
        if (int(v.get("WIDTH", -1)), int(v.get("HEIGHT", -1))) != (f["w"], f["h"]):
            continue
        return wid, (int(v["X"]), int(v["Y"]), f["w"], f["h"]), frame_extents(s, wid)
    return None


def manager_frame_top(s, form_path):
    """The height of the window manager's frame above the form's window (0: no frame of its)."""
    w = form_x_window(s, form_path)
    return w[2][2] if w else None


def work_area(s):
    """The current desktop's work area (_NET_WORKAREA): x, y, w, h."""
    m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", subprocess.run(["xprop", "-root", "_NET_WORKAREA"], env=s.env,
                                                                  capture_output=True, text=True).stdout)
    if not m:
        raise StepFailed("the window manager publishes no work area")
    return tuple(int(v) for v in m.groups())


def work_area_middle(s):
    """A test of a window's place (x, y, w, h): whether it stands in the middle of the work area, to
    the rounding of a pixel or two; and what it expects, in words."""
    ax, ay, aw, ah = work_area(s)

    def middle(f):
        return abs(2 * f[0] + f[2] - 2 * ax - aw) <= 4 and abs(2 * f[1] + f[3] - 2 * ay - ah) <= 4
    return middle, "in the middle of the work area %r" % ((ax, ay, aw, ah),)


class EventWatch:
    """What the X server reports about a window to another client (a watching program's lines), in
    order, with marks: a property of our own set on the window and heard back says every report
    sent before it has been read."""

    def __init__(self, s, wid, argv):
        self.s, self.wid, self.text = s, wid, b""
        self.proc = subprocess.Popen(argv, env=s.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        s.procs.append(self.proc)
        self.marks = 0

    def mark(self, what):
        self.marks += 1
        name = "_USERPATH_MARK_%d" % self.marks
        end = time.monotonic() + 30
        while name.encode() not in self.text:
            # Set again each second: the watch may not be listening yet the first time.
            subprocess.run(["xprop", "-id", self.wid, "-f", name, "8s", "-set", name, "1"], env=self.s.env, check=True)
            second = time.monotonic() + 1
            while name.encode() not in self.text and time.monotonic() < second:
                if select.select([self.proc.stdout], [], [], 0.1)[0]:
                    self.text += os.read(self.proc.stdout.fileno(), 65536)
            if time.monotonic() > end:
                raise StepFailed("waited 30s for the X server's report of %s" % what)

    def close(self):
        self.proc.terminate()


class StructureWatch(EventWatch):
    """Every change of a window's place and size (ConfigureNotify) and of its properties (xev)."""

    def __init__(self, s, wid):
        super().__init__(s, wid, ["xev", "-id", wid, "-event", "structure", "-event", "property"])

    def sizes(self):
        """Each ConfigureNotify: (x, y, width, height)."""
        return [tuple(int(v) for v in m.groups()) for m in
                re.finditer(rb"ConfigureNotify event.*?\n.*?\((-?\d+),(-?\d+)\), width (\d+), height (\d+)", self.text)]


class TopLevelWatch(EventWatch):
    """The top-level windows (the root window's children: the window manager's frames, and the
    windows it has not framed): their creation, places and sizes, mapping and unmapping (xev)."""

    def __init__(self, s):
        root = re.search(r"Window id: (0x[0-9a-f]+)", subprocess.run(["xwininfo", "-root"], env=s.env,
                                                                     capture_output=True, text=True).stdout)
        super().__init__(s, root.group(1), ["xev", "-root", "-event", "substructure", "-event", "property"])

    def shown_places(self, window):
        """Where the top-level window (an id) stood while it was on the screen, from its last
        creation: its place and size (x, y, w, h) when it was mapped, then each change of them
        until it was unmapped."""
        places, now, mapped = [], None, False
        for m in re.finditer(rb"(\w+)Notify event, serial \d+, synthetic \w+, window 0x[0-9a-f]+,\n\s+(?:event|parent) "
                             rb"0x[0-9a-f]+, window (0x[0-9a-f]+)(?:, \((-?\d+),(-?\d+)\), width (\d+), height (\d+))?",
                             self.text):
            if int(m.group(2), 16) != int(window):
                continue
            kind = m.group(1)
            place = tuple(int(v) for v in m.groups()[2:]) if m.group(3) else None
            if kind == b"Create":
                places, now, mapped = [], place, False
            elif kind == b"Configure":
                now = place
                if mapped:
                    places.append(place)
            elif kind == b"Map" and not mapped:
                mapped = True
                places.append(now)
            elif kind == b"Unmap" and mapped:
                break
        return places


def watch_top_levels(s):
    """A TopLevelWatch, listening once this answers."""
    watch = TopLevelWatch(s)
    watch.mark("the watch's start")
    return watch


def main_window_frame(s):
    """The top-level window that shows the main window: the window manager's frame around it (the
    main window's parent), or the main window itself where no manager framed it; as (id, (x, y,
    w, h)) as the X server has it. None while there is no main window on the screen."""
    w = form_x_window(s, "frmMain")
    if not w:
        return None
    tree = subprocess.run(["xwininfo", "-id", w[0], "-tree"], env=s.env, capture_output=True, text=True).stdout
    root = re.search(r"Root window id: (0x[0-9a-f]+)", tree)
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
    if not root or not parent:
        return None
    top = w[0] if parent.group(1) == root.group(1) else parent.group(1)
    info = subprocess.run(["xwininfo", "-id", top], env=s.env, capture_output=True, text=True).stdout
    v = [re.search(key + r":\s+(-?\d+)", info) for key in
         ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return (int(top, 0), tuple(int(m.group(1)) for m in v)) if all(v) else None


def appears_in_place_step(s, watch, what, placed, expected):
    """Since the watch (a TopLevelWatch) began, the main window was shown at one place only: the
    place its frame (the window manager's, or its own) stands at once `placed` holds for it, which
    `expected` describes. A window put into place only once shown appeared elsewhere first."""
    s.step("%s: the main window appears at its place at once" % what)
    try:
        frame, now = s.wait(lambda: (lambda f: f if f and placed(f[1]) else None)(main_window_frame(s)),
                            "the main window's frame " + expected, 30)
    except StepFailed:
        raise StepFailed("the main window's frame is %r, not %s" % (main_window_frame(s), expected))
    watch.mark(what)
    shown = watch.shown_places(frame)
    print("   %s: the frame 0x%x shown at %r, its place %r" % (what, frame, shown, now), flush=True)
    if not shown:
        raise StepFailed("the X server reported no map of the main window's frame 0x%x" % frame)
    if any(p != now for p in shown):
        raise StepFailed("%s: the main window was shown at %r before its place %r" % (what, shown, now))


def frame_report(s, form_path):
    """What the X server holds for a form whose frame is waited for: the form's size in the window
    map, and each viewable named window of that program with its size, its state as the window
    manager set it, its frame extents and whether it bypasses the window manager."""
    f = s.find(form_path)
    lines = ["%s in the window map: %s" % (form_path, f and "%dx%d at %d, %d" % (f["w"], f["h"], f["x"], f["y"]))]

    def prop(wid, name):
        text = subprocess.run(["xprop", "-id", wid, name], env=s.env, capture_output=True, text=True).stdout.strip()
        return text.split("=", 1)[1].strip() if "=" in text else text.split(":", 1)[-1].strip()
    for wid in subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(s.program.pid)], env=s.env,
                              capture_output=True, text=True).stdout.split():
        info = subprocess.run(["xwininfo", "-id", wid], env=s.env, capture_output=True, text=True).stdout
        size = " x ".join(ln.split(":")[1].strip() for ln in info.splitlines() if ln.strip().startswith(("Width", "Height")))
        redirect = next((ln.split(":")[1].strip() for ln in info.splitlines() if "Override Redirect" in ln), "?")
        lines.append("window 0x%x %s: %s, override-redirect %s, WM_STATE %s, _NET_FRAME_EXTENTS %s"
                     % (int(wid), prop(wid, "WM_NAME"), size, redirect, prop(wid, "WM_STATE").replace("\n", " "),
                        prop(wid, "_NET_FRAME_EXTENTS")))
    return "\n".join(lines)


def skin_menu_entries(s):
    """The entries of the open skin level (the level holding "Midnight")."""
    for menu in s.map().get("menus", []):
        texts = [i["text"] for i in menu["items"]]
        if "Midnight" in texts:
            return texts
    return None


def open_main_menu_by_mouse(s, text, entry):
    """A click on the frame's main-menu item `text` until its menu shows `entry`."""
    for attempt in range(3):
        s.click(s.wait(lambda: main_menu_item(s, text), "the frame's main-menu item " + text))
        try:
            s.wait(lambda: s.menu_item(entry), "the %s menu" % text, 10)
            return
        except StepFailed:
            # A click that comes while the freshly started program is still busy with its first
            # page may be taken before the window is active; the user clicks again.
            print("   (%s clicked again)" % text, flush=True)


def open_skin_menu_by_mouse(s):
    """View in the frame's main menu, then Change Skin: the skin level opens."""
    open_main_menu_by_mouse(s, "View", "Change Skin")
    s.click_menu("Change Skin")
    return s.wait(lambda: skin_menu_entries(s), "the skin menu")


def shot_to(s, name):
    path = os.path.join(s.root, name)
    s.screenshot(path)
    if s.shots:
        shutil.copy(path, os.path.join(s.shots, name))


def settle_screen(s):
    """Lets a repaint after the last input reach the screen: waits until two captures agree."""
    before = None
    for _ in range(30):
        now = s.region_bytes({"x": 0, "y": 0, "w": 1280, "h": 1024})
        if now == before:
            return
        before = now
        time.sleep(0.2)


def restart_program(s, tray):
    s.step("tray menu: Exit, and the program started again")
    exit_by_tray_menu(s, tray)
    s.tray_icon = None
    tray = s.start_tray()
    s.start_program()
    s.no_grab_left()
    return tray


class SearchService:
    """A search service on a thread of its own that never finishes an answer: "trickle" sends a
    page's head and then a little of its body four times a second for ever (fast enough that no
    stall limit ends the search), "silent" answers nothing at all. Notes when the program connects
    and when it gives up its connection."""

    def __init__(self):
        import socket
        import threading
        self.mode = "trickle"
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.connections = []  # [time connected, time given up or None]
        self.closing = False
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        import threading
        while not self.closing:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.connections.append([time.monotonic(), None])
                entry = self.connections[-1]
            threading.Thread(target=self.answer, args=(conn, entry, self.mode), daemon=True).start()

    def answer(self, conn, entry, mode):
        conn.settimeout(0.25)
        sent_head = False
        try:
            while not self.closing:
                try:
                    if not conn.recv(4096):
                        break  # the program closed its end
                except TimeoutError:
                    pass
                if mode == "trickle":
                    if not sent_head:
                        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n")
                        sent_head = True
                    body = b"<!-- " + b"x" * 1000 + b" -->\n"
                    conn.sendall(b"%x\r\n%s\r\n" % (len(body), body))
        except OSError:
            pass  # a reset is the program giving up too
        finally:
            with self.lock:
                entry[1] = time.monotonic()
            conn.close()

    def given_up(self):
        """The connections the program made and then gave up, as [connected, given up] times."""
        with self.lock:
            return [c for c in self.connections if c[1] is not None]

    def open_connections(self):
        with self.lock:
            return [c for c in self.connections if c[1] is None]

    def close(self):
        self.closing = True
        self.listener.close()


def run_stop_search(s):
    """A search service that never finishes its answer: the loading page's Stop, clicked, ends the
    search (while the service keeps sending, so nothing else could end it); a service that answers
    nothing is reported as stalled, the program giving up its connection (the time printed; the
    limit is 15 s)."""
    s.step("start the X server, the window manager, the demo service, a service that never answers")
    s.start_x()
    s.start_service([], restart_answer=None)
    service = SearchService()
    try:
        path = os.path.join(s.root, "config", "Quillory", "setting.dat")
        with open(path) as f:
            lines = [l for l in f.read().splitlines() if not l.startswith("SearchKeyURL=")]
        lines.insert(1, "SearchKeyURL=http://127.0.0.1:%d/search?q=" % service.port)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        s.start_program()
        s.no_grab_left()

        def stop_link():
            return s.element("wbMain", lambda e: e["tag"] == "a" and e["text"] == "Stop")

        s.step("keyword, Search, then Stop on the loading page while the service keeps sending")
        s.type_into("cbKeyword.", "test song")
        s.click_control("btnSearchNow")
        stop = s.wait(stop_link, "the loading page's Stop")
        s.wait(lambda: service.open_connections(), "the program to ask the service")
        s.click(stop)
        s.wait(lambda: not stop_link(), "the loading page to give way to the stopped search's page")
        s.wait(lambda: not service.open_connections(), "the stopped search to give up its connection")

        s.step("Search again, the service silent: the stalled service is reported")
        service.mode = "silent"
        before = len(service.given_up())
        s.click_control("btnSearchNow")
        s.wait(stop_link, "the loading page's Stop")
        s.wait(lambda: not stop_link(), "the stalled service's page")
        s.wait(lambda: len(service.given_up()) > before and not service.open_connections(),
               "the stalled search to give up its connection")
        connected, given_up = service.given_up()[-1]
        print("   the program gave up the silent service's connection %.1f s after making it (limit 15 s)"
              % (given_up - connected), flush=True)
    finally:
        service.close()


def run_skin_switch(s):
    """The three shipped skins chosen as a user chooses them: the frame's main menu (View > Change
    Skin), and with the window manager's frame the menu through Alt and a letter."""
    s.step("start the X server, the window manager, the demo service (which offers a new version)")
    s.start_x()
    s.start_service(["--update-mode", "new"], restart_answer=None)
    with open(os.path.join(s.root, "config", "Quillory", "setting.dat")) as f:
        fresh = f.read()
    if "Skin=" in fresh:
        raise StepFailed("the user's settings name a skin before the first start")
    tray = s.start_tray()
    s.start_program()
    s.no_grab_left()

    s.step("the first start wears Default with its own frame")
    wait_wearing(s, "frmMain", "Default")
    if not any(o["kind"] == "captionButton" for o in frame_objects(s, "frmMain")):
        raise StepFailed("the main window has no skinned caption buttons")
    if manager_frame_top(s, "frmMain"):
        raise StepFailed("the window manager draws a frame around the skinned main window")

    s.step("View > Change Skin lists the three shipped skins, Default ticked")
    entries = open_skin_menu_by_mouse(s)
    if entries != ["Default", "Midnight", "Paper"]:
        raise StepFailed("the skin menu lists %r" % entries)
    default = s.menu_item("Default")
    if not default["checked"]:
        raise StepFailed("Default is not ticked in the skin menu")
    settle_screen(s)
    shot_to(s, "switch-1-default-skin-menu.png")
    s.key("Escape")
    s.key("Escape")
    s.wait(lambda: not s.map().get("menus"), "the menu to close")
    s.no_grab_left()

    # The next start checks for updates at once and shows the new version in its own window,
    # which stays open beside the main window.
    s.step("tray menu: Exit; the next start checks for updates at once")
    exit_by_tray_menu(s, tray)
    path = os.path.join(s.root, "config", "Quillory", "setting.dat")
    with open(path) as f:
        lines = f.read().splitlines()
    update = {"Update.BeginAuto": "1", "Update.Days": "0", "Update.AutoCheck": "1", "Update.AutoClose": "0"}
    lines = [ln for ln in lines if ln.split("=", 1)[0] not in update]
    at = lines.index("[setting]") + 1
    lines[at:at] = ["%s=%s" % kv for kv in update.items()]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    s.tray_icon = None
    tray = s.start_tray()
    s.start_program()
    s.no_grab_left()

    s.step("the update window opens; dragged by its caption to the right of the main window")
    s.wait(lambda: s.find("frmCLUpdateForm.pnInfo"), "the update window")
    update_path = s.find("frmCLUpdateForm")["path"]
    caption = s.wait(lambda: next((o for o in frame_objects(s, update_path) if o["kind"] == "caption"), None),
                     "the update window's caption")
    x, y = caption["x"] + 30, caption["y"] + caption["h"] // 2
    s.xdo("mousemove", "--sync", x, y)
    s.xdo("mousedown", "1")
    s.xdo("mousemove", "--sync", x + 20, y + 5)
    s.xdo("mousemove", "--sync", x + 440, y + 10)
    s.xdo("mouseup", "1")
    main = s.find("frmMain")
    s.wait(lambda: s.find(update_path)["x"] + s.find(update_path)["w"] > main["x"] + main["w"] + 150,
           "the update window beside the main window")

    s.step("Midnight chosen from the main window's menu: both windows change")
    wait_wearing(s, update_path, "Default")
    open_skin_menu_by_mouse(s)
    s.click_menu("Midnight")
    s.wait(lambda: not s.map().get("menus"), "the menu to close")
    wait_wearing(s, "frmMain", "Midnight")
    wait_wearing(s, update_path, "Midnight")
    if manager_frame_top(s, "frmMain"):
        raise StepFailed("the window manager draws a frame around the main window in Midnight")
    settle_screen(s)
    shot_to(s, "switch-2-midnight-with-update-window.png")
    if "Skin=Midnight" not in s.setting_file():
        raise StepFailed("the choice is not in the settings")

    s.step("Midnight again after a restart")
    tray = restart_program(s, tray)
    wait_wearing(s, "frmMain", "Midnight")
    if s.find("frmCLUpdateForm"):
        close = s.find("frmCLUpdateForm.pnOK.btnOK2") or s.find("frmCLUpdateForm.pnOkCancel.btnCancel")
        s.click(close)
        s.wait(lambda: not s.find("frmCLUpdateForm"), "the update window to close")
    settle_screen(s)
    shot_to(s, "switch-3-midnight-after-restart.png")
    import steps_skin_size
    size = steps_skin_size.reference(s)

    s.step("Paper: the window manager's frame, skinned controls")
    open_skin_menu_by_mouse(s)
    s.click_menu("Paper")
    s.wait(lambda: not s.map().get("menus"), "the menu to close")
    try:
        s.wait(lambda: manager_frame_top(s, "frmMain"), "the window manager's frame around the main window")
    except StepFailed:
        print(frame_report(s, "frmMain"), flush=True)
        raise
    if frame_objects(s, "frmMain"):
        raise StepFailed("the main window keeps frame objects under the window manager's frame")
    wait_wearing(s, "frmMain", "Paper")
    steps_skin_size.keeps_size_step(s, size, "Paper")
    settle_screen(s)
    shot_to(s, "switch-4-paper.png")

    s.step("Alt+V opens View through the hidden menu bar; Change Skin > Default")
    status = s.wait(lambda: s.find("frmMain.pnlStatus"), "the status bar")
    s.click_at(status["x"] + status["w"] // 2, status["y"] + status["h"] // 2)
    s.key("alt+v")
    s.wait(lambda: s.menu_item("Change Skin"), "the View menu opened by Alt+V")
    s.click_menu("Change Skin")
    entries = s.wait(lambda: skin_menu_entries(s), "the skin menu")
    if entries != ["Default", "Midnight", "Paper"] or not s.menu_item("Paper")["checked"]:
        raise StepFailed("the skin menu under Paper lists %r" % entries)
    settle_screen(s)
    shot_to(s, "switch-5-paper-alt-v-menu.png")
    s.click_menu("Default")
    s.wait(lambda: not s.map().get("menus"), "the menu to close")
    s.wait(lambda: manager_frame_top(s, "frmMain") == 0, "the window manager's frame to go")
    s.wait(lambda: any(o["kind"] == "captionButton" for o in frame_objects(s, "frmMain")),
           "the skinned caption buttons back")
    wait_wearing(s, "frmMain", "Default")
    steps_skin_size.keeps_size_step(s, size, "Default")
    settle_screen(s)
    shot_to(s, "switch-6-default-again.png")

    s.step("Midnight and then Paper once more from the frame's main menu")
    open_skin_menu_by_mouse(s)
    s.click_menu("Midnight")
    s.wait(lambda: not s.map().get("menus"), "the menu to close")
    wait_wearing(s, "frmMain", "Midnight")
    steps_skin_size.keeps_size_step(s, size, "Midnight")
    open_skin_menu_by_mouse(s)
    s.click_menu("Paper")
    s.wait(lambda: not s.map().get("menus"), "the menu to close")
    s.wait(lambda: manager_frame_top(s, "frmMain"), "the window manager's frame around the main window")
    wait_wearing(s, "frmMain", "Paper")
    steps_skin_size.keeps_size_step(s, size, "Paper")

    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, tray)


# Each route starts its own X server, demo service and program: CTest runs them side by side.
ROUTES = {
    "tray_menu": route_tray_menu,
    "pages": route_pages,
    "player": route_player,
    "downloads": route_downloads,
    "list_buttons": route_list_buttons,
    "options": route_options,
    "closing": route_closing,
    "typing": route_typing,
    "hot_songs": route_hot_songs,
    "skins_system_menu": route_skins_system_menu,
    "sigterm": route_sigterm,
    "tab_order": route_tab_order,
    "tab_order_midnight": lambda s: route_tab_order(s, "Midnight"),
    "tab_order_paper": lambda s: route_tab_order(s, "Paper"),
    "without_window_manager": run_without_window_manager,
    "restart_question": run_restart_question,
    "skin_switch": run_skin_switch,
    "stop_search": run_stop_search,
}


def run_route(s, route, body):
    """Runs body(s) as the route named route: a failed step prints its name and why, keeps the
    screen and the window map in the temporary folder and shows the program's last output; the
    session is closed either way. Answers the exit code."""
    ok = False
    start = time.monotonic()
    try:
        body(s)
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
                kept = os.path.join(tempfile.gettempdir(), "quillory-userpath-%s-failed.png" % route)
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
    print("%s: route %s, %.0f s" % ("PASSED" if ok else "FAILED", route, time.monotonic() - start))
    return 0 if ok else 1


def take_option(args, name):
    """Takes `name VALUE` out of the command line's args; answers VALUE, None where it is not there."""
    if name not in args:
        return None
    i = args.index(name)
    value = args[i + 1]
    del args[i:i + 2]
    return value


def shots_option(args):
    """--shots DIR taken out of args: the folder for screenshots, None without one."""
    shots = take_option(args, "--shots")
    return os.path.abspath(shots) if shots is not None else None


def route_main(script, route, body, skinned=False):
    """The command line of a route file of its own: PROGRAM_DIR SOURCE_DIR TRAY_OWNER [--shots DIR],
    with skinned routes also --skin Default|Midnight|Paper (their route is named route_<skin>, and
    body gets the skin). Runs the route; answers the exit code."""
    args = sys.argv[1:]
    shots = shots_option(args)
    skin = (take_option(args, "--skin") if skinned else None) or "Default"
    if len(args) != 3 or skin not in ("Default", "Midnight", "Paper"):
        print("usage: %s PROGRAM_DIR SOURCE_DIR TRAY_OWNER%s [--shots DIR]"
              % (script, " --skin Default|Midnight|Paper" if skinned else ""), file=sys.stderr)
        return 2
    program_dir, source_dir, tray_owner = (os.path.abspath(a) for a in args)
    s = Session(program_dir, source_dir, tray_owner, shots)
    if skinned:
        return run_route(s, "%s_%s" % (route, skin.lower()), lambda session: body(session, skin))
    return run_route(s, route, body)


def main():
    # The step files import this one by name: they get the same module, not a second copy.
    sys.modules.setdefault("userpath_test", sys.modules[__name__])
    args = sys.argv[1:]
    shots = shots_option(args)
    if "--list-routes" in args:
        print("\n".join(ROUTES))
        return 0
    route = take_option(args, "--route")
    if route not in ROUTES:
        print("usage: userpath_test.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER --route NAME [--shots DIR]; routes: "
              + ", ".join(ROUTES), file=sys.stderr)
        return 2
    program_dir, source_dir, tray_owner = (os.path.abspath(a) for a in args)
    s = Session(program_dir, source_dir, tray_owner, shots, route == "without_window_manager")
    return run_route(s, route, ROUTES[route])


if __name__ == "__main__":
    sys.exit(main())
