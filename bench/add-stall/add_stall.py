#!/usr/bin/env python3
"""The main thread's stall when a user adds a download to a long download list, on the real
program: its own X server (Xvfb) with a window manager, the loopback demo service, a saved list of
TASKS finished tasks in its user folder, the download list shown, a search for a keyword, then ADDS
times: a real click on a result's Download link, and once the download dialog shows, a real click
on its OK. The peer is the same program doing the same adds to an empty list, in the same run; the
two sides take turns, the first alternating from round to round.

The probe (bench_busy_probe) reads every millisecond whether the program's main thread waits in its
event loop (in poll) or not; the longest stretch away from the loop from the click on OK until the
task is in the saved list file and SETTLE seconds more is the longest time the window stood still
(no repaint, no input taken) for that add. The window map the bench finds its controls with is
paused over that stretch (a user's program writes none). Before the first add the probe runs IDLE seconds with
nothing to do: what the machine alone and the program's timers make of it.

Prints per side and round the per-add stalls (median and worst), the idle stall, and at the
end the medians of all adds and their ratio (TASKS / empty), with the machine's load before and
after.

Usage: add_stall.py [BUILD_DIR] [ROUNDS] [ADDS] [TASKS]   (build/default, 3, 8, 10000)
Run from the work tree's root; needs Xvfb, openbox, xdotool.
"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import program_start  # noqa: E402
import x_server  # noqa: E402

LIMIT = 90.0
SETTLE = 1.0
IDLE = 3.0


class Failed(Exception):
    pass


def write_finished_list(path, tasks):
    """The list file as the program saves it: `tasks` finished tasks (as bench/common/SavedList.h)."""
    parts = ["[Global]\nItemCount=%d\n" % tasks]
    for i in range(tasks):
        title = "Finished song %d" % i
        parts.append("[%d]\nURL=http://127.0.0.1:1/dl?v=done%d\nFileName=/tmp/done%d.mtd\nCaption=%s\n"
                     "Comment=\"Title=%s\",SavePath=/music/done%d.mp3,Long=%d\nState=5\nINeedRedirect=1\n"
                     "RedirectTheme=1\nRedirectURL=\n" % (i, i, i, title, title, i, 60 + i % 500))
    with open(path, "w") as f:
        f.write("".join(parts))


def saved_count(path):
    """"Global"/"ItemCount" of the saved list, -1 while there is none."""
    try:
        with open(path) as f:
            head = f.read(64)
    except OSError:
        return -1
    for line in head.splitlines():
        if line.startswith("ItemCount="):
            try:
                return int(line[len("ItemCount="):])
            except ValueError:
                return -1
    return -1


class Probe:
    """bench_busy_probe on the program's main thread, its lines collected on a thread."""

    def __init__(self, program, pid, env):
        self.proc = subprocess.Popen([program, str(pid)], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.stretches = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.proc.stdout:
            begin, length = (float(v) for v in line.split())
            with self.lock:
                self.stretches.append((begin / 1000.0, length))

    def longest(self, start, end):
        """The longest stretch away from the event loop that overlaps [start, end] (0 when none)."""
        with self.lock:
            hits = [length for begin, length in self.stretches
                    if length > 0 and begin <= end and begin + length / 1000.0 >= start]
        return max(hits) if hits else 0.0

    def idle_since(self, t):
        """The thread has been seen waiting in its loop after t: every stretch before t is in."""
        with self.lock:
            return any(begin >= t and length == 0 for begin, length in self.stretches)

    def stop(self):
        self.proc.stdin.close()
        program_start.stop(self.proc, 10)


class Side:
    def __init__(self, build, tasks):
        self.build = os.path.abspath(build)
        self.tasks = tasks
        self.root = tempfile.mkdtemp(prefix="quillory-addstall-")
        self.map_file = os.path.join(self.root, "window-map.json")
        self.procs = []
        self.service_state = os.path.join(self.root, "service")
        self.save_dir = os.path.join(self.root, "music")
        os.makedirs(self.save_dir)
        self.display = None
        self.env = None
        self.program = None
        self.probe = None

    # ---- the session ----

    def start(self):
        self.display = x_server.start_xvfb(self.procs)
        if not self.display:
            raise Failed("Xvfb did not start")
        self.env = program_start.program_env(self.root, self.display, map_file=self.map_file)
        self.env["XDG_CONFIG_DIRS"] = os.path.join(self.root, "allusers")
        self.env["TMPDIR"] = self.root
        x_server.start_window_manager(self.procs, self.env)
        self.wait(lambda: x_server.window_manager_up(self.env), "the window manager")
        helper = os.path.join(SOURCE, "tests", "support", "demo_service.sh")
        out = subprocess.run(["bash", helper, "start", self.service_state], capture_output=True, text=True,
                             timeout=300)
        if out.returncode != 0:
            raise Failed("the demo service did not start: " + out.stderr)
        port = out.stdout.strip().splitlines()[-1]
        settings = subprocess.run(["bash", helper, "settings", port], capture_output=True, text=True).stdout
        folder = os.path.join(self.root, "config", "Quillory")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "setting.dat"), "w") as f:
            f.write(self.settings(settings))
        self.list_file = os.path.join(folder, "downloadlist.sav")
        if self.tasks:
            write_finished_list(self.list_file, self.tasks)
        self.program = subprocess.Popen([os.path.join(self.build, "quillory")], env=self.env, cwd=self.root,
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.root, "program.log"), "a"))
        self.procs.append(self.program)
        self.wait(lambda: self.find("frmMain.pnlCenter.btnSearchNow"), "the main window")
        # The map's places are the program's idea of where its window stands, which is (0, 0) for a
        # moment while the window manager takes the new window in: a click at a control's place then
        # lands elsewhere in the window (the Download List link's click fell into the welcome page
        # in 2 of 8 starts). Clicks wait until the map places the main window where the X server has it.
        self.wait(self.main_window_placed, "the main window's place in the map as the X server has it")

    def settings(self, service):
        """The program's setting file: the demo service's settings (`service`, as its helper prints
        them), the songs saved in the side's own folder."""
        return "[setting]\n" + service + "\nMusicSaveTo=" + self.save_dir + "\n"

    def close(self):
        if self.probe:
            self.probe.stop()
        for p in reversed(self.procs):
            program_start.stop(p, 20)
        subprocess.run(["bash", os.path.join(SOURCE, "tests", "support", "demo_service.sh"), "stop",
                        self.service_state], capture_output=True, timeout=60)
        shutil.rmtree(self.root, ignore_errors=True)

    # ---- what is on the screen ----

    def map(self):
        try:
            with open(self.map_file) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {"controls": []}

    def find(self, path_end):
        for c in self.map()["controls"]:
            if c["path"] == path_end or c["path"].endswith("." + path_end):
                return c
        return None

    def wait(self, pred, what, limit=LIMIT):
        end = time.monotonic() + limit
        while True:
            v = pred()
            if v:
                return v
            if time.monotonic() > end:
                raise Failed("waited %ds for %s" % (limit, what))
            if self.program is not None and self.program.poll() is not None:
                raise Failed("the program ended while waiting for %s" % what)
            time.sleep(0.02)

    def x_windows(self):
        """Each visible named top-level window on the X server as (x, y, w, h), its place from
        xwininfo's absolute corner."""
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=self.env, capture_output=True,
                             text=True).stdout.split()
        for wid in ids:
            info = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True, text=True).stdout
            v = dict((k.strip(), val.strip()) for k, val in (ln.split(":", 1) for ln in info.splitlines() if ":" in ln))
            try:
                yield (int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"]), int(v["Width"]),
                       int(v["Height"]))
            except (KeyError, ValueError):
                continue

    def main_window_placed(self):
        f = self.find("frmMain")
        return f is not None and (f["x"], f["y"], f["w"], f["h"]) in set(self.x_windows())

    def download_links(self):
        c = self.find("wbMain")
        if not c:
            return []
        return [e for e in c.get("elements", []) if e["tag"] == "a" and "ACTION=Download" in e.get("href", "")
                and e["w"] > 0 and e["h"] > 0 and c["y"] <= e["y"] and e["y"] + e["h"] <= c["y"] + c["h"]]

    # ---- the user's hands ----

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True, capture_output=True)

    def click(self, r):
        self.xdo("mousemove", "--sync", r["x"] + r["w"] // 2, r["y"] + r["h"] // 2)
        self.xdo("click", 1)

    # ---- the run ----

    def prepare(self, probe_program):
        if not self.find("lvDL"):
            self.click(self.wait(lambda: self.find("lblDownloadList"), "the Download List link"))
        self.wait(lambda: self.find("lvDL"), "the download list")
        box = self.wait(lambda: self.find("cbKeyword."), "the keyword box")
        self.click(box)
        self.xdo("type", "--delay", "20", "test song")
        self.wait(lambda: (self.find("cbKeyword.") or {}).get("props", {}).get("Text") == "test song",
                  "the typed keyword")
        self.click(self.wait(lambda: self.find("btnSearchNow"), "the search button"))
        self.wait(lambda: self.download_links(), "a result page with Download links")
        self.probe = Probe(probe_program, self.program.pid, self.env)
        t = time.monotonic()
        self.wait(lambda: self.probe.idle_since(t), "the main thread waiting in its loop", 30)
        t0 = time.monotonic()
        time.sleep(IDLE)
        return self.probe.longest(t0, time.monotonic())

    def cpu_ms(self):
        """The main thread's processor time so far (schedstat's first field, nanoseconds)."""
        with open("/proc/%d/task/%d/schedstat" % (self.program.pid, self.program.pid)) as f:
            return int(f.read().split()[0]) / 1e6

    def add(self, i):
        """One add: the i-th visible Download link, then OK; the longest stall from the click on OK
        until the task is in the saved list and SETTLE seconds more, and the main thread's
        processor time in that window."""
        links = self.wait(lambda: self.download_links(), "the Download links")
        count = saved_count(self.list_file)
        want = (count if count >= 0 else 0) + 1
        self.click(links[i % len(links)])
        ok = self.wait(lambda: self.find("frmPrepareDownload.btnDownload"), "the download dialog")
        # The dialog's place settles once it is shown: take the button's place from a fresh map.
        time.sleep(0.3)
        ok = self.wait(lambda: self.find("frmPrepareDownload.btnDownload"), "the download dialog")
        self.xdo("mousemove", "--sync", ok["x"] + ok["w"] // 2, ok["y"] + ok["h"] // 2)
        # The window map is the bench's own eyes; a user's program writes none: paused while the
        # add is measured, the dialog's close is read from it afterwards.
        pause = self.map_file + ".pause"
        open(pause, "w").close()
        time.sleep(0.2)
        start = time.monotonic()
        cpu = self.cpu_ms()
        self.xdo("click", 1)
        self.wait(lambda: saved_count(self.list_file) >= want, "the task in the saved list")
        end = time.monotonic() + SETTLE
        time.sleep(max(0.0, end - time.monotonic()))
        self.wait(lambda: self.probe.idle_since(end), "the main thread back in its loop after the add", 30)
        stall, cpu = self.probe.longest(start, end), self.cpu_ms() - cpu
        os.remove(pause)
        self.wait(lambda: not self.find("frmPrepareDownload.btnDownload"), "the download dialog to close")
        return stall, cpu


def run_side(build, tasks, adds, probe_program):
    side = Side(build, tasks)
    try:
        side.start()
        idle = side.prepare(probe_program)
        cpu0 = side.cpu_ms()
        t0 = time.monotonic()
        time.sleep(SETTLE)
        idle_cpu = side.cpu_ms() - cpu0
        idle_span = time.monotonic() - t0
        results = [side.add(i) for i in range(adds)]
        return idle, idle_cpu / idle_span * SETTLE, [r[0] for r in results], [r[1] for r in results]
    finally:
        side.close()


def command_line(rounds, count, size):
    """[BUILD_DIR] [ROUNDS] [COUNT] [SIZE] of a stall bench's command line, each with its default
    (build/default and the arguments), and the probe built there; ends the run without the probe."""
    args = sys.argv[1:]
    build = args[0] if args else "build/default"
    numbers = [int(args[i]) if len(args) > i else default for i, default in ((1, rounds), (2, count), (3, size))]
    probe_program = os.path.join(os.path.abspath(build), "bench_busy_probe")
    if not os.path.exists(probe_program):
        sys.exit("build bench_busy_probe first (cmake --build --preset default --target bench_busy_probe)")
    return (build, *numbers, probe_program)


def main():
    build, rounds, adds, tasks, probe_program = command_line(3, 8, 10000)
    print("%d adds through the download dialog, to a list of %d tasks and to an empty one, %d round(s)"
          % (adds, tasks, rounds))
    print("machine before:", program_start.load_text(), flush=True)
    per_add = {tasks: [], 0: []}
    cpu_per_add = {tasks: [], 0: []}
    for r in range(rounds):
        order = (tasks, 0) if r % 2 == 0 else (0, tasks)
        for n in order:
            idle, idle_cpu, stalls, cpus = run_side(build, n, adds, probe_program)
            per_add[n] += stalls
            cpu_per_add[n] += cpus
            print("round %d, list of %5d: stall per add median %6.1f ms, worst %6.1f ms (adds: %s); main thread's CPU "
                  "per add window median %.1f ms (idle window %.1f ms); idle stall %.1f ms"
                  % (r + 1, n, statistics.median(stalls), max(stalls), " ".join("%.0f" % s for s in stalls),
                     statistics.median(cpus), idle_cpu, idle), flush=True)
    ours, peer = statistics.median(per_add[tasks]), statistics.median(per_add[0])
    print("all adds: list of %d median %.1f ms, worst %.1f ms; empty list median %.1f ms, worst %.1f ms; "
          "ratio of medians %.2f" % (tasks, ours, max(per_add[tasks]), peer, max(per_add[0]), ours / peer if peer else 0))
    ours_cpu, peer_cpu = statistics.median(cpu_per_add[tasks]), statistics.median(cpu_per_add[0])
    print("main thread's CPU per add window (%.1f s after the task is saved): list of %d median %.1f ms, empty list "
          "%.1f ms, difference %.1f ms" % (SETTLE, tasks, ours_cpu, peer_cpu, ours_cpu - peer_cpu))
    print("machine after:", program_start.load_text(), flush=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(1))
    main()
