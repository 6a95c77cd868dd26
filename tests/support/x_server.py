"""An X server of a run's own, as the user-path routes and the benches that drive the real program
start it: Xvfb on a display number it picks itself (no race with another run for a free number),
and openbox on it as the window manager."""
import os
import subprocess


def start_xvfb(procs, screen="1280x1024x24"):
    """Starts Xvfb on a display no other server holds; its process goes to `procs` (the caller stops
    it). Answers the display (":N") once the server takes clients, None where it ended first."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", screen, "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    procs.append(xvfb)
    number = b""
    # Xvfb writes the number, then a new line, once it listens; the pipe ends early if it fails.
    with os.fdopen(r, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                return None
            number += chunk
    return ":" + number.decode().strip()


def start_window_manager(procs, env, config=None):
    """Starts openbox on env's display; its process goes to `procs`. It is up once
    window_manager_up answers true. With `config` (an rc.xml), openbox takes its key and mouse
    bindings from it: without one it has none, as in a session whose configuration folders hold no
    openbox settings."""
    procs.append(subprocess.Popen(["openbox", "--sm-disable"] + (["--config-file", config] if config else []),
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))


def window_manager_up(env):
    """Whether a window manager runs on env's display: the root window names its check window."""
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True).stdout
    return b"_NET_SUPPORTING_WM_CHECK" in out and b"not found" not in out
