#!/usr/bin/env python3
"""Start-up with the worst skin and language files a user (or an update) can leave beside the
program, against a normal start of the same program, in one run, in alternating rounds, each with a
fresh user folder whose setting.dat names the file.

For each case: the time from starting the program to its first shown main window (the window map
the program writes, QUILLORY_TEST_WINDOW_MAP, lists its search button), the peak memory of the
process (VmHWM) 3 s after that moment (the first paints of the window come after it is shown), and
the size of the program's largest window as the X server has it. A start that shows no window within the time limit is stopped and
reported with the memory it had reached.

Cases (the files are made here):
  skin-lines     a 422 KB ".skn" whose text inflates to 250 MiB of short lines
  skin-line      one 250 MiB line
  skin-records   100,036 records (areas)
  skin-5000      5,000 records: within the record limit, loaded
  skin-bom       a skin text that is only a byte-order mark
  skin-margins   a frame whose inner rectangle lies beyond its picture
  skin-frame     an 8 KB ".skn" whose frame picture is a 1-bit 16384 x 4000 BMP (8 MB inflated,
                 250 MiB once decoded at 4 bytes a pixel)
  skin-wide      the same with a 1-bit 8192 x 1000 frame picture: within the skin's budget, wider
                 than the screen
  lang-names     100,000 [SkinRes] names
  lang-status    a 20 MB "Status.Ready" text

Usage: bench/hostile-start/hostile_start.py [BUILD_DIR] [ROUNDS] [LIMIT_S] [CASE...]
(X display: HOSTILE_BENCH_DISPLAY, default 193; openbox runs as for a user; HOSTILE_BENCH_SETTLE: the
seconds after the shown window at which the peak is read, default 3). With
HOSTILE_BENCH_SHOT=<folder>, a screenshot of each case's screen 3 s after its window showed is kept
there.
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import program_start  # noqa: E402

MIB = 1 << 20


def skn(text, picture=None):
    """A ".skn" file: kind 0, the frame picture (a BMP) or none, no mask, no active pictures, text."""
    raw = struct.pack("<i", 0)
    raw += b"\x01" if picture is None else b"\x00" + picture
    raw += b"\x01" + struct.pack("<i", 0) + text
    packed = zlib.compress(raw, 9)
    return struct.pack("<ii", 2, len(packed)) + packed


def bmp1(w, h):
    """A 1-bit bottom-up BMP whose rows are all zero (black)."""
    row = ((w + 31) // 32) * 4
    header = struct.pack("<2sIHHI", b"BM", 62 + row * h, 0, 0, 62)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 1, 0, row * h, 2835, 2835, 2, 0)
    return header + info + b"\0\0\0\0\xff\xff\xff\0" + b"\0" * (row * h)


def bmp24(w, h):
    """A 24-bit bottom-up BMP with a gradient."""
    row = (w * 3 + 3) & ~3
    data = b"".join(bytes(c for x in range(w) for c in ((x * 7) & 255, (y * 5) & 255, 90)) + b"\0" * (row - w * 3)
                    for y in range(h))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


BASE = (b"[VERSION]\r\nver=2\r\nskinname=Bench\r\n[PICTURES]\r\npicture=\r\n[FORMINFO]\r\nbuttonsoffset=0\r\n"
        b"[SKINOBJECTS]\r\ncount=0\r\n[SKINCONTROLS]\r\ncount=0\r\n")


def areas(n):
    lines = [b"[SKINAREAS]", b"count=%d" % n] + [b"%d=area%d:1,2,3,4" % (i, i) for i in range(n)]
    return BASE + b"\r\n".join(lines) + b"\r\n"


def make_case(name, folder):
    """Writes the case's file into the program folder; answers the settings that name it."""
    skins, lang = os.path.join(folder, "skins"), os.path.join(folder, "lang")
    if name == "skin-lines":
        data = skn(BASE + b"[EXTRA]\r\n" + b"a=b\r\n" * (250 * MIB // 5))
    elif name == "skin-line":
        data = skn(BASE + b"[EXTRA]\r\na=" + b"x" * (250 * MIB) + b"\r\n")
    elif name == "skin-records":
        data = skn(areas(100036))
    elif name == "skin-5000":
        data = skn(areas(5000))
    elif name == "skin-bom":
        data = skn(b"\xef\xbb\xbf")
    elif name == "skin-margins":
        text = BASE.replace(b"buttonsoffset=0", b"clientrect=8,1000,56,1040\r\nlefttoppoint=8,6\r\n"
                                                 b"righttoppoint=56,6\r\nleftbottompoint=8,42\r\n"
                                                 b"rightbottompoint=56,42")
        data = skn(text.replace(b"picture=\r\n", b"picture=frame.bmp\r\n"), bmp24(64, 48))
    elif name in ("skin-frame", "skin-wide"):
        w, h = (16384, 4000) if name == "skin-frame" else (8192, 1000)
        text = BASE.replace(b"buttonsoffset=0", b"clientrect=4,30,%d,%d\r\nlefttoppoint=40,30\r\n"
                                                 b"righttoppoint=%d,30\r\nleftbottompoint=40,%d\r\n"
                                                 b"rightbottompoint=%d,%d" % (w - 4, h - 4, w - 40, h - 4, w - 40, h - 4))
        data = skn(text.replace(b"picture=\r\n", b"picture=frame.bmp\r\n"), bmp1(w, h))
    elif name.startswith("lang-"):
        if name == "lang-names":
            body = "[SkinRes]\r\n" + "".join("NAME_%d=Text %d\r\n" % (i, i) for i in range(100000))
        else:
            body = "[AppRes]\r\nStatus.Ready=" + "Ready " * (20 * MIB // 6) + "\r\n"
        with open(os.path.join(lang, "Evil.lan"), "w", encoding="utf-8") as f:
            f.write("[Info]\r\nLanguage=Evil\r\n" + body)
        return {"Language": "Evil"}
    else:
        raise SystemExit("unknown case " + name)
    with open(os.path.join(skins, "Evil.skn"), "wb") as f:
        f.write(data)
    return {"Skin": "Evil"}


def program_folder(build, root, name):
    folder = os.path.join(root, "program-" + name)
    os.makedirs(folder)
    for entry in os.listdir(build):
        if entry not in ("skins", "lang"):
            os.symlink(os.path.join(build, entry), os.path.join(folder, entry))
    os.makedirs(os.path.join(folder, "skins"))
    os.makedirs(os.path.join(folder, "lang"))
    for f in os.listdir(os.path.join(build, "skins")):
        shutil.copy(os.path.join(build, "skins", f), os.path.join(folder, "skins"))
    return folder


def peak_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


# The window's first paints come after it is shown: the peak is read that long after it.
SETTLE_S = float(os.environ.get("HOSTILE_BENCH_SETTLE", "3"))


def largest_window(pid, display):
    """The largest shown window of the process as the X server has it ("WxH"), or "-"."""
    env = dict(os.environ, DISPLAY=display)
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                         capture_output=True, text=True).stdout.split()
    best = (0, 0)
    for w in ids:
        out = subprocess.run(["xdotool", "getwindowgeometry", w], env=env, capture_output=True, text=True).stdout
        for line in out.splitlines():
            if "Geometry:" in line:
                x, y = (int(v) for v in line.split()[-1].split("x"))
                best = max(best, (x, y), key=lambda s: s[0] * s[1])
    return "%dx%d" % best if best[0] else "-"


def one_start(build, folder, settings, root, display, n, limit, shot=None):
    home = os.path.join(root, "home-%d" % n)
    config = os.path.join(home, "config", "Quillory")
    os.makedirs(config)
    with open(os.path.join(config, "setting.dat"), "w") as f:
        f.write("[setting]\r\n" + "".join("%s=%s\r\n" % kv for kv in settings.items()))
    map_file = os.path.join(home, "map.json")
    env = program_start.program_env(home, display, folder, map_file)
    start = time.monotonic()
    p = subprocess.Popen([os.path.join(build, "quillory")], env=env, cwd=home,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    try:
        while not program_start.shown(map_file):
            peak = max(peak, peak_kib(p.pid))
            if p.poll() is not None:
                return None, peak, "ended (%d)" % p.returncode
            if time.monotonic() - start > limit:
                return None, peak, "no window after %d s" % limit
            time.sleep(0.005)
        took = time.monotonic() - start
        settle = time.monotonic() + SETTLE_S
        while time.monotonic() < settle and p.poll() is None:
            peak = max(peak, peak_kib(p.pid))
            time.sleep(0.005)
        peak = max(peak, peak_kib(p.pid))
        size = largest_window(p.pid, display)
        if shot:
            subprocess.run(["import", "-window", "root", shot], env=dict(os.environ, DISPLAY=display))
        return took, peak, "shown %s" % size
    finally:
        program_start.stop(p)


def main():
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "build", "default")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    limit = float(sys.argv[3]) if len(sys.argv) > 3 else 60
    cases = sys.argv[4:] or ["skin-lines", "skin-line", "skin-records", "skin-5000", "skin-bom", "skin-margins",
                             "lang-names", "lang-status"]
    display = ":" + os.environ.get("HOSTILE_BENCH_DISPLAY", "193")
    shots = os.environ.get("HOSTILE_BENCH_SHOT")
    if shots:
        os.makedirs(shots, exist_ok=True)
    root = tempfile.mkdtemp(prefix="quillory-hostile-bench-")
    procs = []
    try:
        procs += program_start.start_display(display)
        with open("/proc/loadavg") as f:
            print("machine before: load %s on %d cores" % (" ".join(f.read().split()[:3]), os.cpu_count()))
        normal = program_folder(build, root, "normal")
        one_start(build, normal, {}, root, display, 0, limit)  # disk cache and browser engine files
        n = 1
        for case in cases:
            folder = program_folder(build, root, case)
            settings = make_case(case, folder)
            results = {True: [], False: []}
            for r in range(rounds):
                for hostile in ((True, False) if r % 2 == 0 else (False, True)):
                    shot = os.path.join(shots, case + ".png") if shots and hostile and r == 0 else None
                    results[hostile].append(one_start(build, folder if hostile else normal,
                                                      settings if hostile else {}, root, display, n, limit, shot))
                    n += 1
            def text(rs):
                times = [t for t, _, _ in rs if t is not None]
                peaks = max(p for _, p, _ in rs) / 1024
                states = sorted(set(s for _, _, s in rs))
                t = "median %.0f ms" % (statistics.median(times) * 1000) if times else "-"
                return "%s, peak %.0f MiB (%s)" % (t, peaks, ", ".join(states))
            good = [t for t, _, _ in results[False] if t is not None]
            bad = [t for t, _, _ in results[True] if t is not None]
            ratio = ("%.2f" % (statistics.median(bad) / statistics.median(good))) if bad and good else "-"
            print("%-13s hostile: %s | normal: %s | ratio %s" % (case, text(results[True]), text(results[False]), ratio))
            sys.stdout.flush()
            shutil.rmtree(folder, ignore_errors=True)
        with open("/proc/loadavg") as f:
            print("machine after: load %s" % " ".join(f.read().split()[:3]))
    finally:
        program_start.stop_all(procs)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
