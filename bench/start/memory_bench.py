#!/usr/bin/env python3
"""Processes and memory after start: the program against the least a program needs to show the
same page, in one run, in alternating rounds.

Ours: the program with the shipped skin and settings, a fresh user folder each start, its service
addresses on the loopback demo service (as start_bench.py starts it). Peer: bench_start_peer, one
QWebEngineView loading the same welcome page. Each start is left alone for WAIT seconds (its pages
loaded and painted), then the whole process tree is read from /proc: the number of processes, the
resident memory (VmRSS), the proportional share (Pss of smaps_rollup: a page shared by n processes
counts 1/n, so it moves with whatever else on the machine maps the same libraries) and the private
memory (Private_Clean + Private_Dirty: pages no other process maps, the memory the tree alone
holds), and what each process is (the browser engine's helpers by their type).

Usage: bench/start/memory_bench.py [BUILD_DIR] [ROUNDS] [WAIT]   (default: build/default, 5
rounds, 10 s; X display START_BENCH_DISPLAY, default 196). Prints every round, the medians, the
ratios ours/peer and the load.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, HERE)
import program_start  # noqa: E402
import start_bench  # noqa: E402


def children_of():
    kids = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        kids.setdefault(parent(int(name)), []).append(int(name))
    return kids


def parent(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return 0
    return int(stat[stat.rindex(")") + 2:].split()[1])


def tree(pid):
    kids, out, todo = children_of(), [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += kids.get(p, [])
    return out


def kilobytes(path, key):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def kind(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().decode(errors="replace").split("\0")
    except OSError:
        return "?"
    for a in args:
        if a.startswith("--type="):
            return a[len("--type="):]
    return os.path.basename(args[0]) if args and args[0] else "?"


def measure(command, env, cwd, wait, map_file=None):
    p = subprocess.Popen(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(wait)
        if p.poll() is not None:
            raise SystemExit("%s ended early (%d)" % (command[0], p.returncode))
        if map_file and not program_start.shown(map_file):
            raise SystemExit("%s: the main window is not shown after %.0f s" % (command[0], wait))
        pids = tree(p.pid)
        rss = sum(kilobytes("/proc/%d/status" % q, "VmRSS") for q in pids)
        pss = sum(kilobytes("/proc/%d/smaps_rollup" % q, "Pss") for q in pids)
        own = sum(kilobytes("/proc/%d/smaps_rollup" % q, "Private_Clean") +
                  kilobytes("/proc/%d/smaps_rollup" % q, "Private_Dirty") for q in pids)
        # The engine's renderers are forked from its zygote and keep its command line: a process of
        # the zygote's kind whose parent is a zygote is a renderer.
        kinds = sorted("renderer" if kind(q) == "zygote" and kind(parent(q)) == "zygote" else kind(q) for q in pids)
        return len(pids), rss / 1024.0, pss / 1024.0, own / 1024.0, kinds
    finally:
        program_start.stop(p)


def main():
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "default")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    wait = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    with start_bench.bench_setup("quillory-memory-bench-", "196") as (root, display, settings, info_url):
        print("machine before: " + program_start.load_text())
        got = {True: [], False: []}
        n = 0
        for r in range(rounds):
            for ours in ((True, False) if r % 2 == 0 else (False, True)):
                home = os.path.join(root, "home-%d" % n)
                # Ours writes its window map, so that a start that never showed its window is not
                # counted; the map's page probe runs in ours only (a script call every 250 ms).
                map_file = os.path.join(root, "map-%d.json" % n) if ours else None
                n += 1
                env = program_start.program_env(home, display, map_file=map_file)
                command = start_bench.start_command(build, ours, settings, info_url, home)
                count, rss, pss, own, kinds = measure(command, env, home, wait, map_file)
                shutil.rmtree(home, ignore_errors=True)
                got[ours].append((count, rss, pss, own))
                print("round %d %s: %d processes (%s), RSS %.1f MB, PSS %.1f MB, private %.1f MB" % (
                    r, "ours" if ours else "peer", count, ", ".join(kinds), rss, pss, own))
                sys.stdout.flush()
        med = {side: [statistics.median(v[i] for v in got[side]) for i in range(4)] for side in got}
        for side in (True, False):
            print("median %s: %d processes, RSS %.1f MB, PSS %.1f MB, private %.1f MB" % (
                ("ours", "peer")[not side], *med[side]))
        print("ours/peer: RSS %.2f, PSS %.2f, private %.2f; ours - peer: PSS %+.1f MB, private %+.1f MB" % (
            med[True][1] / med[False][1], med[True][2] / med[False][2], med[True][3] / med[False][3],
            med[True][2] - med[False][2], med[True][3] - med[False][3]))
        print("machine after: " + program_start.load_text())


if __name__ == "__main__":
    main()
