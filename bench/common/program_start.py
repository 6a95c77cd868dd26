"""What the benches that start the program share: an X display with a window manager as a user
has it, and the environment of a start with a user folder of its own."""
import json
import os
import subprocess
import time


def start_display(display, screen="1280x1024x24"):
    """Starts Xvfb on `display` and openbox on it; answers the processes (stop them with stop_all)."""
    procs = [subprocess.Popen(["Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    env = dict(os.environ, DISPLAY=display)
    for _ in range(100):
        if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
            break
        time.sleep(0.1)
    procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    time.sleep(1)
    return procs


def program_env(home, display, folder=None, map_file=None):
    """The environment of one start whose user folders all lie in `home` (made here, or kept from
    an earlier start); `folder` is the program folder, `map_file` where the program writes its
    window map."""
    run = os.path.join(home, "run")
    os.makedirs(run, mode=0o700, exist_ok=True)
    env = dict(os.environ)
    for k in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QUILLORY_PROGRAM_DIR", "QUILLORY_TEST_WINDOW_MAP"):
        env.pop(k, None)
    env.update({"DISPLAY": display, "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
                "XDG_RUNTIME_DIR": run, "QT_QPA_PLATFORM": "xcb"})
    if folder:
        env["QUILLORY_PROGRAM_DIR"] = folder
    if map_file:
        env["QUILLORY_TEST_WINDOW_MAP"] = map_file
    if os.getuid() == 0:
        env["QTWEBENGINE_CHROMIUM_FLAGS"] = (env.get("QTWEBENGINE_CHROMIUM_FLAGS", "") + " --no-sandbox").strip()
    return env


def stop(p, wait=20):
    p.terminate()
    try:
        p.wait(wait)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def stop_all(procs):
    for p in reversed(procs):
        stop(p)


def load_text():
    with open("/proc/loadavg") as f:
        return "load %s on %d cores" % (" ".join(f.read().split()[:3]), os.cpu_count())


# Whether the program's window map (written for the tests and benches) shows the main window:
# the search button is among its controls.
def shown(map_file):
    try:
        with open(map_file) as f:
            m = json.load(f)
    except (OSError, ValueError):
        return False
    return any(c["path"].endswith("btnSearchNow") for c in m.get("controls", []))
