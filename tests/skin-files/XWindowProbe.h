#pragma once
// What the X server has of a window and of the screen, for the hostile-skin cases under Xvfb.
// Kept apart from the tests: the X headers' names clash with the class library's.
#include <QRect>

namespace xprobe {
// A window as the X server has it: whether it is shown, and its size (-1 when it cannot be read).
struct WindowSize {
    bool Viewable = false;
    int W = -1, H = -1;
};
WindowSize SizeOf(unsigned long Window);
// The screen's work area: the window manager's _NET_WORKAREA, else the whole root window (no
// window manager reserves anything); empty without a display.
QRect WorkArea();
}  // namespace xprobe
