#!/usr/bin/env python3
"""Start to a fully painted window, as the screen shows it: the program against the least a program
needs to show the same page, in one run, in alternating rounds.

Ours: the program with the shipped skin and settings, a fresh user folder each start, its service
addresses on the loopback demo service. Peer: bench_start_peer, a QApplication with one
QWebEngineView of the main window's outer size (800x634) and the result view's settings, loading
the welcome page the program shows at start, with the same service address.

Each start runs under bench_start_poll, which reads the whole screen as fast as the X server
answers and gives the time of the first change and of the fully painted window (the first picture
from which on the screen matches the final one, leaving out the pixels that keep moving at the end:
a blinking caret). Neither side's own trace or events count.

Usage: bench/start/start_bench.py [BUILD_DIR] [ROUNDS] [LIMIT] [fresh|warm]   (default:
build/default, 7 rounds; a start is watched until the screen has stayed the same for 5 s, a caret
blinking in one place not counting as a change, at most LIMIT seconds, default 60; X display START_BENCH_DISPLAY, default 194; openbox runs as for a user).
"fresh" (the default) gives every start a new user folder: a first start, with no settings, no
browser cache and no cache of compiled GL shaders. "warm" keeps one user folder per side across its
starts, as a user starts the program again: the unmeasured first start of each side fills it.
Prints every round, the medians, the ratio ours/peer per round (min/median/max) and the load.
"""
import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import program_start  # noqa: E402

SETTLE = 5.0
PEER_SIZE = (800, 634)


def demo_service(root, source):
    helper = os.path.join(source, "tests", "support", "demo_service.sh")
    state = os.path.join(root, "service")
    out = subprocess.run(["bash", helper, "start", state], capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        raise SystemExit("the demo service did not start: " + out.stderr)
    port = out.stdout.strip().splitlines()[-1]
    settings = subprocess.run(["bash", helper, "settings", port], capture_output=True, text=True).stdout
    return helper, state, settings


@contextlib.contextmanager
def bench_setup(prefix, default_display):
    """An X display with its window manager (START_BENCH_DISPLAY, else `default_display`) and the
    demo service, for as long as the block runs; yields the work folder, the display, the
    service's settings lines and the service address the welcome page is given."""
    display = ":" + os.environ.get("START_BENCH_DISPLAY", default_display)
    source = os.path.abspath(os.path.join(HERE, "..", ".."))
    root = tempfile.mkdtemp(prefix=prefix)
    procs = []
    helper = state = None
    try:
        procs += program_start.start_display(display, "1024x768x24")
        helper, state, settings = demo_service(root, source)
        info_url = next(line.split("=", 1)[1] for line in settings.splitlines() if line.startswith("URL.InfoURL="))
        yield root, display, settings, info_url
    finally:
        if helper:
            subprocess.run(["bash", helper, "stop", state], capture_output=True, timeout=60)
        program_start.stop_all(procs)
        shutil.rmtree(root, ignore_errors=True)


def start_command(build, ours, settings, info_url, home):
    """The command of one start: ours with the service's settings written into `home` (made by
    program_env), or the peer with the welcome page the program's result view is given."""
    if ours:
        config = os.path.join(home, "config", "Quillory")
        os.makedirs(config)
        with open(os.path.join(config, "setting.dat"), "w") as f:
            f.write("[setting]\n" + settings + "\n")
        return [os.path.join(build, "quillory")]
    # The address the program's result view is given: its welcome page, the service after "?".
    url = "file://" + os.path.join(build, "res", "welcome.html") + "?" + info_url
    return [os.path.join(build, "bench_start_peer"), str(PEER_SIZE[0]), str(PEER_SIZE[1]), url]


def one_start(build, ours, settings, info_url, root, display, n, seconds, warm=False):
    home = os.path.join(root, "home-%s" % ("ours" if ours else "peer") if warm else "home-%d" % n)
    again = os.path.isdir(home)
    env = program_start.program_env(home, display)
    command = [os.path.join(build, "quillory")] if ours and again else start_command(build, ours, settings, info_url, home)
    out = subprocess.run([os.path.join(build, "bench_start_poll"), str(seconds), str(SETTLE), "--"] + command,
                         env=env, cwd=home, capture_output=True, text=True)
    if not warm:
        shutil.rmtree(home, ignore_errors=True)
    words = out.stdout.split()
    if out.returncode not in (0, 3) or len(words) < 8:
        raise SystemExit("%s: %s %s" % ("ours" if ours else "peer", out.stdout, out.stderr))
    first, painted = float(words[1]) / 1000, float(words[3]) / 1000
    # A poll that ran to the limit never saw the screen stay the same for SETTLE seconds.
    settled = out.returncode == 0 and words[-1] != "limit"
    return first, painted, settled, " ".join(words[4:])


def main():
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "default")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    warm = len(sys.argv) > 4 and sys.argv[4] == "warm"
    with bench_setup("quillory-start-bench-", "194") as (root, display, settings, info_url):
        print("machine before: %s; %s starts" % (program_start.load_text(), "warm" if warm else "fresh"))
        # One start of each first, unmeasured: the disk cache and the browser engine's files (and,
        # warm, the user folder each side keeps).
        one_start(build, True, settings, info_url, root, display, 0, seconds, warm)
        one_start(build, False, settings, info_url, root, display, 1, seconds, warm)
        times = {True: [], False: []}
        ratios = []
        n = 2
        for r in range(rounds):
            got = {}
            for ours in ((True, False) if r % 2 == 0 else (False, True)):
                first, painted, settled, note = one_start(build, ours, settings, info_url, root, display, n, seconds, warm)
                n += 1
                got[ours] = painted
                times[ours].append(painted)
                print("round %d %s: first change %4.0f ms, fully painted %4.0f ms%s (%s)" % (
                    r, "ours" if ours else "peer", first * 1000, painted * 1000,
                    "" if settled else ", NOT SETTLED", note))
                sys.stdout.flush()
            ratios.append(got[True] / got[False])
        a, b = statistics.median(times[True]), statistics.median(times[False])
        print("fully painted, median of %d: ours %.0f ms, peer %.0f ms" % (rounds, a * 1000, b * 1000))
        print("ratio ours/peer per round: min %.2f, median %.2f, max %.2f (target: at most 1.1)" % (
            min(ratios), statistics.median(ratios), max(ratios)))
        print("machine after: " + program_start.load_text())


if __name__ == "__main__":
    main()
