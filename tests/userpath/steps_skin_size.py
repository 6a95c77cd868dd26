"""Steps on what a skin switch does with the main window's place and size, read off the X server:
the outer corner the user sees (the window itself where the skin draws the frame, the window
manager's frame around it where the manager draws it) stays put through every switch, and the
window itself (without a frame the window manager adds) keeps its size: the manager's title bar is
neither added to the window's height when its frame goes nor taken from it when it comes, so a
switch to the other frame and back gives the size the window had.
"""
from userpath_test import StepFailed, form_x_window, main_window_frame


def own_size(s):
    """The main window's own size (w, h) as the X server has it: its X window, without a frame the
    window manager draws around it; None while the window map and the X server differ on it."""
    w = form_x_window(s, "frmMain")
    return w and tuple(w[1][2:])


def reference(s):
    """The main window's outer corner and its own size, once it is on the screen."""
    size = s.wait(lambda: own_size(s), "the main window on the X server")
    frame = s.wait(lambda: main_window_frame(s), "the main window's frame")[1]
    print("   frmMain: outer %r, window %dx%d" % (frame, size[0], size[1]), flush=True)
    return (frame[0], frame[1]), size


def corner_and_size_kept(s, ref):
    """A test of the main window's outer place (x, y, w, h) as appears_in_place_step gives it: the
    corner of ref and the window's own size of ref (as reference gives it); and what it expects, in
    words."""
    (x, y), size = ref
    return (lambda f: (f[0], f[1]) == (x, y) and own_size(s) == size,
            "at (%d, %d), the window itself %dx%d, as before" % (x, y, size[0], size[1]))


def keeps_size_step(s, ref, skin):
    """After a switch to skin: the outer corner and the window's own size as in ref."""
    s.step("the switch to %s keeps the main window's outer corner and its own size" % skin)
    kept, expected = corner_and_size_kept(s, ref)
    try:
        s.wait(lambda: (lambda f: f and kept(f[1]))(main_window_frame(s)), "the main window " + expected, 30)
    except StepFailed:
        raise StepFailed("in %s the main window's outer frame is %r and the window itself %r, not %s"
                         % (skin, main_window_frame(s), own_size(s), expected))
    print("   %s: outer %r, window %r" % (skin, main_window_frame(s)[1], own_size(s)), flush=True)
