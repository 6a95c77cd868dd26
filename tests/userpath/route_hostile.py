#!/usr/bin/env python3
"""Answers a hostile or broken service gives, and files a careless world leaves, met by the real
program under Xvfb with openbox and a notification area, driven only by xdotool. A loopback server
of our own (hostile_service.py) stands in front of the demo service:

- a search page that never ends: the page says it grew past 32 MB, the program's memory stays small;
- songs that are no songs (a sign-in page, gzip, random bytes, an info page that never ends, a 3 KB
  WAVE declared at 1 Hz) queued before a good one: each fails with its reason in the saved list,
  the good one is saved, no MP3 is made for the others, the memory stays small; a song whose frames
  are longer than its listed length is cut at that length; a stream that never ends (tried only when
  the folders can be put on a small tmpfs of their own) stops at what its song can need;
- another local user's folder in the shared temporary folder, where every new file is swapped for a
  link to a file of the user's: a preview writes into none of it, its file is in a folder of the
  user's alone;
- a file written under a downloading song's name stays, the song takes "(1)<name>", its row and the
  saved list follow;
- titles beginning with a dot are saved without it and outlive the next start;
- a NUL in the saved list's Comment= lines: the next start shows the rows;
- what a start, an update reply, a page's script and a second instance may do (steps_hostile_world.py).

Usage: route_hostile.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER [--shots DIR]
"""
import json
import os
import re
import stat
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import (route_main, StepFailed, exit_by_tray_menu, restart_program, saved_list_file,  # noqa: E402
                           saved_task_values, show_download_list, player_element, player_seconds, list_row)
from route_state import dl_state, download, search  # noqa: E402
import steps_hostile_world  # noqa: E402

RSS_LIMIT_KB = 1 << 20  # 1 GiB
REASONS = {"hpage": "the server sent a web page, not a song",
           "hgzip": "the server sent compressed data, not a song",
           "hnoise": "the server sent unrecognised data, not a song",
           "hinfo": "(the answer is larger than 32 MB)",
           "hend": "the stream grew past 32 MB, more than its song can need",
           "hwav": "the sound's sample rate of 1 Hz is below the 8000 Hz a song has at least"}
GOOD = "Hostile good song"
CUT = "Hostile hcut"  # 20 s of sound, listed at 0:05
LETTER = b"a letter of the user's that no preview may touch\n"


class Swapper(threading.Thread):
    """Another local user: makes the folder a preview of old used in the shared temporary folder,
    open to all, before the program starts, and swaps every file made there for a link to a file of
    the user's."""

    def __init__(self, folder, target):
        super().__init__(daemon=True)
        self.folder, self.target, self.swapped, self.done = folder, target, [], False
        os.makedirs(folder)
        os.chmod(folder, 0o777)

    def run(self):
        while not self.done:
            for name in os.listdir(self.folder):
                p = os.path.join(self.folder, name)
                try:
                    if not os.path.islink(p) and os.path.isfile(p):
                        os.unlink(p)
                        os.symlink(self.target, p)
                        self.swapped.append(name)
                except OSError:
                    pass
            time.sleep(0.001)


def rss_kb(s):
    with open("/proc/%d/status" % s.program.pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wait_saying(s, pred, what, now, limit=60):
    """s.wait, with what `now` answers at the time-out added to its failure."""
    try:
        return s.wait(pred, what, limit)
    except StepFailed as e:
        raise StepFailed("%s; at the time-out: %s" % (e, now())) from None


def saved_task(s, title):
    return next((t for t in saved_task_values(s) if t.get("Title") == title), None)


def rows(s):
    return [r["texts"] for r in (s.find("lvDL") or {}).get("rows", [])]


def songs(folder):
    return sorted(f for f in os.listdir(folder) if f.lower().endswith(".mp3"))


def set_up(s):
    s.step("start the X server, the window manager, the demo service and the hostile server before it")
    s.start_x()
    s.start_service([])
    port_file = os.path.join(s.root, "hostile.port")
    here = os.path.dirname(os.path.abspath(__file__))
    s.procs.append(subprocess.Popen([sys.executable, os.path.join(here, "hostile_service.py"), s.service_port,
                                     port_file]))
    s.wait(lambda: os.path.exists(port_file), "the hostile server to listen", 120)
    with open(port_file) as f:
        port = f.read().strip()
    s.hostile_port = port
    # The temporary and music folders on a small disk of their own, if one can be mounted here.
    disk = os.path.join(s.root, "disk")
    os.makedirs(disk)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=160m", "tmpfs", disk],
                             capture_output=True).returncode == 0
    if mounted:
        s.disk = disk
    else:
        print("   no tmpfs could be mounted: the stream that never ends is not tried", flush=True)
    s.music, s.temp = os.path.join(disk, "Music"), os.path.join(disk, "Downloading")
    os.makedirs(s.music)
    os.makedirs(s.temp)
    path = os.path.join(s.root, "config", "Quillory", "setting.dat")
    with open(path) as f:
        text = f.read().replace("127.0.0.1:%s" % s.service_port, "127.0.0.1:%s" % port)
    text = re.sub(r"MusicSaveTo=.*", lambda _: "MusicSaveTo=" + s.music, text)
    text = text.replace("[setting]\n", "[setting]\nTemporaryDir=%s\n" % s.temp, 1)
    with open(path, "w") as f:
        f.write(text)
    s.letter = os.path.join(s.root, "letter.txt")
    with open(s.letter, "wb") as f:
        f.write(LETTER)
    s.swapper = Swapper(os.path.join(s.root, "quillory-preview-%d" % os.getuid()), s.letter)
    s.swapper.start()
    return mounted


def endless_search_step(s):
    s.step("a search page that never ends: the failure shown, the memory kept small")
    peak = [0]

    def failure_shown():
        peak[0] = max(peak[0], rss_kb(s))
        return "grew past 32 MB" in str(s.find("wbMain"))
    s.click_control("cbKeyword.")
    s.type_into("cbKeyword.", "endless")
    s.click_control("btnSearchNow")
    s.wait(failure_shown, "the search page to say the answer grew past 32 MB", 180)
    s.no_grab_left()
    if peak[0] >= RSS_LIMIT_KB:
        raise StepFailed("the program's RSS reached %d MB on a search page that never ends" % (peak[0] >> 10))


def hostile_songs_step(s, with_endless):
    s.step("songs that are no songs queued before a good one")
    search(s, "hostile", "abc123")
    hostile = [i for i in ("hpage", "hgzip", "hnoise", "hinfo", "hend", "hwav") if with_endless or i != "hend"]
    good = ["hcut", "abc123"]
    for media_id in hostile + good:
        download(s, media_id)
    s.step("each hostile song fails with its reason, the good ones are saved")
    peak = [0]

    def all_ended():
        peak[0] = max(peak[0], rss_kb(s))
        return all(dl_state(s, i) in ("Finished", "Failed") for i in hostile + good)
    s.wait(all_ended, "every queued song to end", 400)
    states = {i: dl_state(s, i) for i in hostile + good}
    if any(states[i] != "Finished" for i in good) or any(states[i] != "Failed" for i in hostile):
        raise StepFailed("the songs ended %s: the hostile ones should fail, the good ones finish" % states)
    if peak[0] >= RSS_LIMIT_KB:
        raise StepFailed("the program's RSS reached %d MB on the hostile songs" % (peak[0] >> 10))
    for media_id in hostile:
        task = s.wait(lambda: (saved_task(s, "Hostile " + media_id) or {}).get("FailReason"),
                      "the saved list to hold the failure of " + media_id)
        if REASONS[media_id] not in task:
            raise StepFailed("%s failed with %r, not %r" % (media_id, task, REASONS[media_id]))
    wanted = sorted([GOOD + ".mp3", CUT + ".mp3"])
    wait_saying(s, lambda: songs(s.music) == wanted, "the good songs alone in the music folder",
                lambda: "the folder holds %s" % songs(s.music))
    # ffprobe, a reader nobody here wrote, judges the cut: the listed five seconds, not a whole frame.
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "json",
                          os.path.join(s.music, CUT + ".mp3")], capture_output=True, text=True).stdout
    seconds = float(json.loads(out or "{}").get("format", {}).get("duration", 0))
    if abs(seconds - 5.0) > 0.2:
        raise StepFailed("the song listed at 0:05 became an MP3 of %.2f s" % seconds)


def preview_step(s):
    s.step("the good song's Preview plays; another user's folder and links are not written")
    for attempt in range(3):
        play = s.wait(lambda: s.element("wbMain", lambda e: e["tag"] == "a" and "ACTION=Play" in e["href"]
                                        and "ID=abc123" in e["href"]), "the Preview link of the good song")
        s.click(play)
        try:
            s.wait(lambda: (player_element(s, "title") or {}).get("text") == GOOD, "the player's title", 20)
            break
        except StepFailed:
            print("NOTE: the Preview link did nothing; clicking it again", flush=True)
    else:
        raise StepFailed("the good song's Preview never started")
    s.wait(lambda: player_seconds(s)[0] >= 1, "the preview to play")
    with open(s.letter, "rb") as f:
        if f.read() != LETTER:
            raise StepFailed("the user's letter was overwritten through a link (files swapped: %s)" % s.swapper.swapped)
    if s.swapper.swapped or os.listdir(s.swapper.folder):
        raise StepFailed("the preview wrote into the other user's folder: %s" % (s.swapper.swapped
                                                                                or os.listdir(s.swapper.folder)))
    folder = os.path.join(s.root, "run", "quillory-preview")
    st = os.lstat(folder)
    if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.getuid() or stat.S_IMODE(st.st_mode) != 0o700:
        raise StepFailed("the preview's folder %s is not the user's alone: mode %o, uid %d"
                         % (folder, st.st_mode, st.st_uid))
    if not [n for n in os.listdir(folder) if n.endswith(".mp3")]:
        raise StepFailed("no preview file in %s while it plays" % folder)


def taken_name_step(s):
    s.step("a file written under a downloading song's name stays; the song takes the next name")
    search(s, "faults", "slow")
    download(s, "slow")
    show_download_list(s)
    name, taken = "Fault - Slow Stream.mp3", "(1)Fault - Slow Stream.mp3"
    s.wait(lambda: dl_state(s, "slow") == "Downloading", "the slow song to download", 60)
    mine = b"the user's own file"
    with open(os.path.join(s.music, name), "wb") as f:
        f.write(mine)
    s.wait(lambda: dl_state(s, "slow") in ("Finished", "Failed"), "the slow song to end", 240)
    if dl_state(s, "slow") != "Finished":
        raise StepFailed("the slow song ended %s" % dl_state(s, "slow"))
    with open(os.path.join(s.music, name), "rb") as f:
        if f.read() != mine:
            raise StepFailed("the user's file under the song's name was replaced")
    if not os.path.exists(os.path.join(s.music, taken)):
        raise StepFailed("no %r in the music folder: %s" % (taken, songs(s.music)))
    wait_saying(s, lambda: any(any(t.endswith(taken) for t in texts) for texts in rows(s) if "Slow" in texts[0]),
                "the row's Save Location to show %r" % taken, lambda: "rows %s" % rows(s))
    wait_saying(s, lambda: (saved_task(s, "Fault - Slow Stream") or {}).get("SavePath", "").endswith(taken),
                "the saved list's SavePath to be %r" % taken,
                lambda: "it holds %r" % (saved_task(s, "Fault - Slow Stream") or {}).get("SavePath"))


def dotted_titles_step(s, tray):
    s.step("titles beginning with a dot are saved without it")
    search(s, "dots", "dotq")
    download(s, "dotq")
    download(s, "doth")
    wanted = ["quillory-convert-abc123.mp3", "hidden song.mp3"]
    wait_saying(s, lambda: all(w in songs(s.music) for w in wanted), "the songs %s saved" % wanted,
                lambda: "the folder holds %s" % sorted(os.listdir(s.music)), 120)
    dotted = [f for f in os.listdir(s.music) if f.startswith(".")]
    if dotted:
        raise StepFailed("names with a leading dot in the music folder: %s" % dotted)
    tray = restart_program(s, tray)
    s.step("the songs saved from dotted titles outlive the next start")
    show_download_list(s)
    s.wait(lambda: len(rows(s)) > 0, "the list's rows after the start")
    missing = [w for w in wanted if w not in songs(s.music)]
    if missing:
        raise StepFailed("the next start removed %s" % missing)
    return tray


def nul_in_list_step(s, tray):
    s.step("a NUL in the saved list's Comment= lines: the next start shows the rows")
    exit_by_tray_menu(s, tray)
    path = saved_list_file(s)
    titles = sorted(t.get("Title") for t in saved_task_values(s))
    with open(path, "rb") as f:
        data = f.read()
    data = re.sub(rb"(Comment=[^,\r\n]*,)", lambda m: m.group(1) + b"\x00", data)
    if b"\x00" not in data:
        raise StepFailed("no Comment= line in the saved list to put a NUL into")
    with open(path, "wb") as f:
        f.write(data)
    s.tray_icon = None
    tray = s.start_tray()
    s.start_program()
    s.no_grab_left()
    show_download_list(s)
    # The map has the rows the list shows: the rows below its height are looked at after End.
    seen = set()

    def all_rows_seen():
        seen.update(texts[0] for texts in rows(s))
        return sorted(seen) == titles
    s.wait(lambda: rows(s), "the list's rows after the start")
    if not all_rows_seen():
        s.click(list_row(s, 0), dx=60)
        s.key("End")
    wait_saying(s, all_rows_seen, "the rows %s back after the start" % titles, lambda: "shown: %s" % sorted(seen))
    exit_by_tray_menu(s, tray)


def run(s):
    s.disk = None
    try:
        with_endless = set_up(s)
        tray = s.start_tray()
        s.step("start the program")
        s.start_program()
        s.no_grab_left()
        endless_search_step(s)
        hostile_songs_step(s, with_endless)
        preview_step(s)
        taken_name_step(s)
        tray = dotted_titles_step(s, tray)
        nul_in_list_step(s, tray)
        tray = steps_hostile_world.start_with_backups_and_update(s)
        steps_hostile_world.backups_kept_step(s)
        steps_hostile_world.update_reply_step(s)
        steps_hostile_world.page_script_step(s)
        steps_hostile_world.two_instances_step(s, tray)
    finally:
        if getattr(s, "swapper", None):
            s.swapper.done = True
        # Detached at once; freed when the program, ended by the route's close, lets go of it.
        if s.disk:
            subprocess.run(["umount", "-l", s.disk])


if __name__ == "__main__":
    sys.modules.setdefault("route_hostile", sys.modules[__name__])
    sys.exit(route_main("route_hostile.py", "hostile", run))
