"""Steps of the hostile route (route_hostile.py) on what a start, an update reply, a page's script
and a second instance may do to the user's files and the user's choices:
- the user's backups named like "My Song.mp3~backup" beside the songs and the list outlive a start;
- the update reply of the hostile service (7 MB values, NUL, C0 and ESC bytes, 600 keys) leaves
  setting.dat small and clean, while its good line is applied;
- the Hot Songs page's own script asks for a download and for searches: nothing happens; the
  user's click on the page's link searches;
- with "App.Multiple" a second instance runs beside the first: it offers none of the first's
  tasks, and the songs queued in either are in the list at the next start whichever ends first.
"""
import os
import re
import signal
import subprocess
import urllib.request

from userpath_test import (LIMIT, StepFailed, exit_by_tray_menu, searched_keywords, show_download_list,  # noqa: E402
                           side_menu_entry, saved_task_values)
from route_state import dl_state, download, search  # noqa: E402

BACKUPS = ["My Song.mp3~backup", "Mixtape.MP3~v2copy"]
CONTROL = re.compile(rb"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]")


def setting_path(s):
    return os.path.join(s.root, "config", "Quillory", "setting.dat")


def list_folder(s):
    return os.path.join(s.root, "config", "Quillory")


def set_settings(s, values):
    """Puts name=value lines at the top of the [setting] section, in place of any there were."""
    with open(setting_path(s), encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().splitlines()
    lines = [ln for ln in lines if ln.split("=", 1)[0] not in values]
    at = lines.index("[setting]") + 1
    lines[at:at] = ["%s=%s" % kv for kv in values.items()]
    with open(setting_path(s), "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(lines) + "\n")


def start_with_backups_and_update(s):
    """With the program ended: the user's backups put beside the songs and the list; the next
    start checks for updates at once (the hostile reply) and lets a second instance run."""
    s.step("the user's backups beside the songs and the list; the next start checks for updates")
    for folder in (s.music, list_folder(s)):
        for name in BACKUPS:
            with open(os.path.join(folder, name), "w") as f:
                f.write("the user's own " + name)
    set_settings(s, {"Update.BeginAuto": "1", "Update.Days": "0", "Update.AutoCheck": "0", "App.Multiple": "1"})
    s.tray_icon = None
    tray = s.start_tray()
    s.start_program()
    s.no_grab_left()
    return tray


def backups_kept_step(s):
    s.step("the user's files shaped like an old temporary outlive the start")
    # The clean-up runs as the saved list is restored: once the list's rows are back it has run.
    show_download_list(s)
    s.wait(lambda: (s.find("lvDL") or {}).get("rows"), "the list's rows after the start")
    missing = [os.path.join(folder, name) for folder in (s.music, list_folder(s)) for name in BACKUPS
               if not os.path.exists(os.path.join(folder, name))]
    if missing:
        raise StepFailed("the start removed the user's files %s" % missing)


def update_reply_step(s):
    s.step("the hostile update reply: its good line applied, setting.dat small and without control bytes")

    def applied():
        with open(setting_path(s), "rb") as f:
            return b"URL.hostilecheck=" in f.read()
    s.wait(applied, "the update reply's good line in setting.dat", 120)
    with open(setting_path(s), "rb") as f:
        data = f.read()
    found = CONTROL.findall(data)
    if found:
        raise StepFailed("setting.dat holds control bytes %r" % sorted(set(found)))
    if len(data) > 256 * 1024:
        raise StepFailed("setting.dat grew to %d bytes" % len(data))
    if b"Pattern.huge" in data:
        raise StepFailed("a 7 MB value of the reply is in setting.dat")
    print("   setting.dat is %d bytes after the reply" % len(data), flush=True)


def page_script_step(s):
    s.step("the Hot Songs page's script asks for a download and ten searches: nothing happens")
    with urllib.request.urlopen("http://127.0.0.1:%s/__hostile_hot" % s.hostile_port, timeout=10) as r:
        r.read()
    before = searched_keywords(s)
    s.click(side_menu_entry(s, 2))

    def pushed():
        return [k for k in searched_keywords(s)[len(before):] if k.startswith("pushed")]
    # Whichever comes first: the script's end, or what it made the program do.
    s.wait(lambda: "script done" in str(s.find("wbHome")) or s.find("frmPrepareDownload") or pushed(),
           "the page's script to end its searches", 90)
    if s.find("frmPrepareDownload"):
        s.shot("hostile-page-script-download.png")
        raise StepFailed("the page's script opened the Download dialog")
    if pushed():
        raise StepFailed("the page's script searched %s" % pushed())
    s.step("the user's click on the page's own link searches")
    link = s.wait(lambda: s.element("wbHome", lambda e: e["tag"] == "a" and "KEYWORD=clicked" in e["href"]),
                  "the page's link")
    s.click(link)
    s.wait(lambda: "clicked" in searched_keywords(s)[len(before):], "the search of the clicked link")
    s.no_grab_left()


def start_second(s):
    """Another instance of the program beside the running one, with a window map of its own; the
    session's window map and program are the second's until end_second."""
    s.first = (s.program, s.map_file, s.env)
    s.map_file = os.path.join(s.root, "window-map-2.json")
    s.env = dict(s.env, QUILLORY_TEST_WINDOW_MAP=s.map_file)
    s.start_program()


def end_by_sigterm(s, what):
    s.program.send_signal(signal.SIGTERM)
    try:
        s.program.wait(LIMIT)
    except subprocess.TimeoutExpired:
        raise StepFailed("the %s did not end on SIGTERM" % what)


def back_to_first(s):
    s.program, s.map_file, s.env = s.first


def saved_titles(s):
    return sorted(t.get("Title", "") for t in saved_task_values(s))


def two_instances_step(s, tray):
    s.step("a second instance beside the first: it offers none of the first's tasks")
    saved = saved_titles(s)
    start_second(s)
    show_download_list(s)
    s.wait(lambda: s.find("lvDL") is not None, "the second instance's list")
    s.no_grab_left()
    # The saved tasks would be back by the time a search has been answered.
    search(s, "test song", "cut3")
    rows = (s.find("lvDL") or {}).get("rows", [])
    if rows:
        raise StepFailed("the second instance shows the first's tasks: %s" % [r["texts"][0] for r in rows])
    s.step("a song queued in the second instance, which ends first")
    download(s, "cut3")
    s.wait(lambda: dl_state(s, "cut3") == "Finished", "the second instance's song to finish", 120)
    end_by_sigterm(s, "second instance")
    back_to_first(s)
    if saved_titles(s) != saved:
        raise StepFailed("the second instance changed the first's list: %s, was %s" % (saved_titles(s), saved))
    s.step("a song queued in the first instance, which ends last")
    search(s, "test song", "plus")
    download(s, "plus")
    s.wait(lambda: dl_state(s, "plus") == "Finished", "the first instance's song to finish", 120)
    exit_by_tray_menu(s, tray)
    s.step("the next start shows the songs of both instances")
    s.tray_icon = None
    tray = s.start_tray()
    s.start_program()
    s.no_grab_left()
    show_download_list(s)
    s.wait(lambda: (s.find("lvDL") or {}).get("rows"), "the list's rows after the start")
    # The list view shows a few rows only: the saved list, written as the start took the later
    # instance's list in, holds them all.
    wanted = ["AC+DC 100%", "Cut Three - Listed Short"]
    try:
        s.wait(lambda: all(w in saved_titles(s) for w in wanted), "the saved list to hold both instances' songs")
    except StepFailed as e:
        raise StepFailed("%s; it holds %s" % (e, saved_titles(s))) from None
    others = [f for f in os.listdir(list_folder(s)) if re.fullmatch(r"downloadlist\.\d+\.sav", f)]
    if others:
        raise StepFailed("a later instance's list is left: %s" % others)
    return tray
