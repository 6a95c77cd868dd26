"""Steps of the skin_switch route on what a switch does with the main window's place and size, read
off the X server: the outer rectangle the user sees (the window itself where the skin draws the
frame, with the window manager's frame around it where the manager draws it) keeps its corner and
its height through every switch, and the window inside the frame keeps its width (this window is
made 800 pixels wide in every skin).
"""

from userpath_test import StepFailed, frame_extents, x_windows


def window_rect(s, form_path):
    """(x, y, w, h, extents) of the form's window on the X server: its place from xwininfo's
    absolute corner (xdotool's is off by the window's place in a frame), and the window manager's
    frame extents (left, right, top, bottom), all 0 where no manager frames it. None while the map
    or the window is not there."""
    f = s.find(form_path)
    if not f:
        return None
    for wid, x, y, w, h in x_windows(s):
        if (w, h) != (f["w"], f["h"]):
            continue
        return (x, y, w, h, frame_extents(s, wid))
    return None


def outer_rect(s, form_path):
    r = window_rect(s, form_path)
    if not r:
        return None
    x, y, w, h, (left, right, top, bottom) = r
    return (x - left, y - top, w + left + right, h + top + bottom)


def reference(s):
    """The main window's outer rectangle and its window's width, once it is on the screen."""
    r = s.wait(lambda: window_rect(s, "frmMain"), "the main window on the X server")
    outer = outer_rect(s, "frmMain")
    print("   %s outer %r, window %dx%d" % ("frmMain", outer, r[2], r[3]), flush=True)
    return outer, r[2]


def keeps_outer_step(s, ref, skin):
    """After a switch to skin: the outer corner and height as in ref, the window's width as ref's."""
    s.step("the switch to %s keeps the main window's outer corner and height" % skin)
    (x, y, _, h), width = ref

    def kept():
        r = window_rect(s, "frmMain")
        o = outer_rect(s, "frmMain")
        return r and o and (o[0], o[1], o[3]) == (x, y, h) and r[2] == width
    try:
        s.wait(kept, "the outer rectangle %r kept in %s" % ((x, y, h), skin), 30)
    except StepFailed:
        raise StepFailed("in %s the main window's outer rectangle is %r (window %r), not at (%d, %d) %d high "
                         "with a window %d wide" % (skin, outer_rect(s, "frmMain"), window_rect(s, "frmMain"),
                                                    x, y, h, width))
    print("   %s: outer %r" % (skin, outer_rect(s, "frmMain")), flush=True)
