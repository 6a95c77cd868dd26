#!/usr/bin/env python3
"""State the program must keep, as a user meets it: the real program under Xvfb with a window
manager, against the demo service, driven only by X input (xdotool). Its own route:

- a download under way shows "Downloading" on the result page, also after the same song was asked
  for again (the queue keeps the one task); a finished and a failed one show so;
- a preview from the Hot Songs page stops at its end instead of going on into the results of the
  last search, which are no longer on the screen;
- the window's outer frame (drawn by the skin in Default, by the window manager in Paper) and the
  list panel's height the splitter gave it come back at the next start, whichever skin the last run
  ended in; at a first start the window stands in the middle of the work area; at each start and
  skin switch it is shown at its place at once (every place the X server reports for its frame
  from its map on is that place);
- after the restart, a search shows the songs the list holds as Finished and Failed; the start
  offers the failed task again (OK: it is tried again and fails anew).

Usage: route_state.py PROGRAM_DIR SOURCE_DIR TRAY_OWNER [--shots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from userpath_test import (route_main, StepFailed, appears_in_place_step,  # noqa: E402
                           exit_by_tray_menu, form_x_window, main_window_frame, open_skin_menu_by_mouse,
                           pick_from_drop_down, player_element, player_seconds, restart_program, show_download_list,
                           side_menu_entry, splitter_step, wait_wearing, watch_top_levels, work_area_middle)
import steps_restart  # noqa: E402
import steps_skin_size  # noqa: E402


def dl_link(s, media_id):
    """The Download link of the result with that media id; its text is the state the page shows."""
    return s.element("wbMain", lambda e: e["tag"] == "a" and "ACTION=Download" in e["href"]
                     and ("ID=%s&" % media_id) in e["href"])


def dl_state(s, media_id):
    return (dl_link(s, media_id) or {}).get("text")


def search(s, keyword, media_id):
    s.step("search %r" % keyword)
    s.click_control("cbKeyword.")
    s.key("ctrl+a", "BackSpace")
    s.type_into("cbKeyword.", keyword)
    s.click_control("btnSearchNow")
    s.wait(lambda: dl_link(s, media_id), "the result page of %r" % keyword)
    s.no_grab_left()


def download(s, media_id, box=None):
    s.click(s.wait(lambda: dl_link(s, media_id), "the Download link of " + media_id))
    s.wait(lambda: s.find("frmPrepareDownload.btnDownload"), "the download dialog")
    s.click_control("frmPrepareDownload.btnDownload")
    s.wait(lambda: not s.find("frmPrepareDownload.btnDownload"), "the download dialog to close")
    if box:
        s.click(s.wait(lambda: s.find("OK"), "the message box " + box))
        s.wait(lambda: not s.find("OK"), "the message box to close")
    s.no_grab_left()


def result_page_state_steps(s):
    search(s, "faults", "slow")
    s.step("a slow download: the page shows Downloading while it is under way")
    download(s, "slow")
    s.wait(lambda: dl_state(s, "slow") == "Downloading", "the page to show the slow song downloading", 30)
    s.step("the same song again: the queue keeps its task, the page shows Downloading until it ends Finished")
    download(s, "slow", box="the task exists")
    seen = []

    def finished():
        state = dl_state(s, "slow")
        if state and (not seen or seen[-1] != state):
            seen.append(state)
        return state == "Finished"
    s.wait(finished, "the page to show the slow song finished", 180)
    if seen[:-1] != ["Downloading"] * len(seen[:-1]):
        raise StepFailed("the page showed %r for the song while it was downloading" % seen)
    s.step("a download that fails shows Failed")
    download(s, "e404")
    s.wait(lambda: dl_state(s, "e404") == "Failed", "the page to show the missing song failed", 120)


def hot_songs_preview_steps(s):
    s.step("Hot Songs: the preview tune plays and stops at its end")
    hot = "Preview & Play 月"
    for attempt in range(3):
        s.click(side_menu_entry(s, 2))
        link = s.wait(lambda: s.element("wbHome", lambda e: e["tag"] == "a" and "ACTION=Play" in e["href"]),
                      "the Hot Songs page's preview link")
        s.click(link)
        try:
            s.wait(lambda: (player_element(s, "title") or {}).get("text") == hot, "the hot tune's title", 20)
            break
        except StepFailed:
            print("NOTE: the preview link did nothing; clicking it again", flush=True)
    else:
        raise StepFailed("the Hot Songs preview never started")
    s.wait(lambda: player_seconds(s)[0] >= 1, "the hot tune to play")
    heard = len(s.service_log())
    # At its end the player is told to stop (time back at 0:00) and keeps the title; going on, it
    # would have been told the next result's title in the same turn, before any later look at it.
    s.wait(lambda: player_seconds(s) == (0, 0) or (player_element(s, "title") or {}).get("text") != hot,
           "the hot tune to end", 60)
    title = (player_element(s, "title") or {}).get("text")
    if title != hot:
        raise StepFailed("after the hot tune the player went on to %r" % title)
    asked = [e["path"] for e in s.service_log()[heard:] if "video_id=" in e["path"] or "/watch" in e["path"]]
    others = [p for p in asked if "pvmp3" not in p]
    if others:
        raise StepFailed("after the hot tune the player resolved another song: %r" % others[-1])
    s.click(side_menu_entry(s, 0))
    s.wait(lambda: dl_link(s, "slow"), "the result page back")


def outer_frame(s):
    """The main window's outer frame on the screen (x, y, w, h): the window itself where the skin
    draws the frame, with the window manager's frame around it where the manager draws it."""
    w = form_x_window(s, "frmMain")
    if not w:
        return None
    (x, y, width, height), (l, r, t, b) = w[1], w[2]
    return (x - l, y - t, width + l + r, height + t + b)


def list_height(s):
    p = s.find("pnlDownloadList")
    return p["h"] if p else None


def choose_skin(s, skin, by_keys=False):
    s.step("%s chosen from the %s" % (skin, "View menu by Alt+V" if by_keys else "frame's main menu"))
    if by_keys:
        # Paper hides the menu bar: Alt+V opens View through it.
        for attempt in range(3):
            status = s.wait(lambda: s.find("frmMain.pnlStatus"), "the status bar")
            s.click_at(status["x"] + status["w"] // 2, status["y"] + status["h"] // 2)
            s.key("alt+v")
            try:
                s.wait(lambda: s.menu_item("Change Skin"), "the View menu opened by Alt+V", 15)
                break
            except StepFailed:
                # Keys that come while the freshly started window is not yet active are lost.
                print("NOTE: Alt+V opened nothing; again", flush=True)
        else:
            raise StepFailed("Alt+V never opened the View menu")
        s.click_menu("Change Skin")
    else:
        for attempt in range(3):
            open_skin_menu_by_mouse(s)
            try:
                s.wait(lambda: s.menu_item(skin), "the skin menu's " + skin, 15)
                break
            except StepFailed:
                # The menu closed under the click (the window was still busy with its start).
                print("NOTE: the skin menu closed; again", flush=True)
                s.key("Escape")
                s.key("Escape")
        else:
            raise StepFailed("the skin menu never stayed open")
    s.click_menu(skin)
    s.wait(lambda: not s.map().get("menus"), "the menu to close")
    wait_wearing(s, "frmMain", skin)
    s.no_grab_left()


def switch_in_place(s, skin, by_keys=False):
    """A switch to skin shows the main window with its outer corner and its own size as they were
    at once: the new window is not shown at the old window's place first and then moved."""
    was = steps_skin_size.reference(s)
    watch = watch_top_levels(s)
    choose_skin(s, skin, by_keys)
    appears_in_place_step(s, watch, "the switch to " + skin, *steps_skin_size.corner_and_size_kept(s, was))
    watch.close()


def restart_keeps_frame(s, tray, skin):
    frame = s.wait(lambda: outer_frame(s), "the main window's frame")
    height = list_height(s)
    print("   %s: frame %r, list %d" % (skin, frame, height), flush=True)
    placed = s.wait(lambda: main_window_frame(s), "the main window's frame")[1]
    watch = watch_top_levels(s)
    tray = restart_program(s, tray)
    steps_restart.offered_step(s, "the list holds a finished and a failed task", "OK")
    s.step("after a restart in %s: the frame and the list's height as they were" % skin)
    wait_wearing(s, "frmMain", skin)
    try:
        s.wait(lambda: outer_frame(s) == frame and list_height(s) == height, "the same frame and list height", 20)
    except StepFailed:
        raise StepFailed("the frame %r (list %r) came back as %r (list %r)"
                         % (frame, height, outer_frame(s), list_height(s)))
    appears_in_place_step(s, watch, "the start in " + skin, lambda f: f == placed, "at %r as before" % (placed,))
    watch.close()
    return tray


def run(s):
    s.step("start the X server, the window manager and the demo service")
    s.start_x()
    # A stream slow enough to be seen under way; unfinished tasks go on at the next start.
    s.start_service(["--slow-rate", "20000"], restart_answer="1")
    tray = s.start_tray()
    s.step("start the program")
    watch = watch_top_levels(s)
    s.start_program()
    s.no_grab_left()
    # A first start puts the window in the middle of the work area.
    appears_in_place_step(s, watch, "the first start", *work_area_middle(s))
    watch.close()
    show_download_list(s)
    result_page_state_steps(s)
    hot_songs_preview_steps(s)

    # The frame's size changes with the skin (the skin's frame or the window manager's): the run
    # ends in Default after Paper, then in Paper after Default.
    switch_in_place(s, "Paper")
    splitter_step(s)
    switch_in_place(s, "Default", by_keys=True)
    tray = restart_keeps_frame(s, tray, "Default")

    s.step("after the restart the result page shows what the list holds")
    show_download_list(s)
    # The keyword from the box's history, and the Search button.
    pick_from_drop_down(s, "frmSearchFrame.cbKeyword", "faults")
    s.wait(lambda: s.prop("cbKeyword.", "Text") == "faults", "the picked keyword in the box")
    s.click_control("btnSearchNow")
    s.wait(lambda: dl_link(s, "slow"), "the result page of 'faults'")
    s.wait(lambda: dl_state(s, "slow") == "Finished", "the finished song shown Finished", 30)
    s.wait(lambda: dl_state(s, "e404") == "Failed", "the failed song shown Failed", 120)

    switch_in_place(s, "Paper")
    tray = restart_keeps_frame(s, tray, "Paper")
    s.step("tray menu: Exit ends the program")
    exit_by_tray_menu(s, tray)


def main():
    return route_main("route_state.py", "state", run)


if __name__ == "__main__":
    sys.exit(main())
