#!/usr/bin/env python3
"""Start-up cost of the shipped skin: the time from starting the program to its first shown main
window with "Default.skn" in the skins folder, against the same program with the skins folder
empty (the built-in look), in one run, in alternating rounds, each with an empty user folder.

The main window counts as shown when the window map the program writes (QUILLORY_TEST_WINDOW_MAP)
first lists its search button. Both program folders are the build folder's files linked into a
temporary folder, one with the shipped skins and one with an empty skins/.

Usage: bench/skin-startup/skin_startup.py [BUILD_DIR] [ROUNDS]   (X display: SKIN_BENCH_DISPLAY,
default 192; a window manager, openbox, runs as for a user)
Prints the median of each, the ratio and whether the skin stays within 15 % or 100 ms.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import program_start  # noqa: E402


def program_folder(build, root, with_skins):
    folder = os.path.join(root, "with-skins" if with_skins else "without-skins")
    os.makedirs(folder)
    for name in os.listdir(build):
        if name == "skins":
            continue
        os.symlink(os.path.join(build, name), os.path.join(folder, name))
    skins = os.path.join(folder, "skins")
    os.makedirs(skins)
    if with_skins:
        for f in os.listdir(os.path.join(build, "skins")):
            if f.endswith(".skn"):
                shutil.copy(os.path.join(build, "skins", f), skins)
    return folder


def one_start(build, folder, root, display, n):
    home = os.path.join(root, "home-%d" % n)
    map_file = os.path.join(home, "map.json")
    env = program_start.program_env(home, display, folder, map_file)
    start = time.monotonic()
    p = subprocess.Popen([os.path.join(build, "quillory")], env=env, cwd=home,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not program_start.shown(map_file):
            if p.poll() is not None:
                raise RuntimeError("the program ended before its window showed")
            if time.monotonic() - start > 120:
                raise RuntimeError("no main window within 120 s")
            time.sleep(0.005)
        return time.monotonic() - start
    finally:
        program_start.stop(p)


def main():
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "build", "default")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    display = ":" + os.environ.get("SKIN_BENCH_DISPLAY", "192")
    root = tempfile.mkdtemp(prefix="quillory-skin-bench-")
    procs = []
    try:
        procs += program_start.start_display(display)
        skinned = program_folder(build, root, True)
        plain = program_folder(build, root, False)
        # One start of each first, unmeasured: the disk cache and the browser engine's files.
        one_start(build, skinned, root, display, 0)
        one_start(build, plain, root, display, 1)
        times = {True: [], False: []}
        n = 2
        for r in range(rounds):
            for with_skin in ((True, False) if r % 2 == 0 else (False, True)):
                times[with_skin].append(one_start(build, skinned if with_skin else plain, root, display, n))
                n += 1
        a, b = statistics.median(times[True]), statistics.median(times[False])
        sizes = ", ".join("%s %d bytes" % (f, os.path.getsize(os.path.join(skinned, "skins", f)))
                          for f in sorted(os.listdir(os.path.join(skinned, "skins"))))
        print("rounds: %d alternating" % rounds)
        print("with Default.skn:   median %.0f ms  (%s)" % (a * 1000, " ".join("%.0f" % (t * 1000) for t in times[True])))
        print("skins folder empty: median %.0f ms  (%s)" % (b * 1000, " ".join("%.0f" % (t * 1000) for t in times[False])))
        allowed = max(0.15 * b, 0.100)
        print("ratio %.3f, difference %+.0f ms, allowed %.0f ms: %s" % (
            a / b, (a - b) * 1000, allowed * 1000, "within" if a - b <= allowed else "OVER"))
        print("skin files:", sizes)
    finally:
        program_start.stop_all(procs)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
