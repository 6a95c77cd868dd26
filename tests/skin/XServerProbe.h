#pragma once
// What the X server itself shows, for the real-input tests under Xvfb: the pointer's picture (read
// through XFixes) and the top-level windows it has mapped (Xlib). Kept apart from the tests: the
// X headers' names clash with the class library's.
#include "platform/rtl/Types.h"
#include <QList>
#include <QRgb>

namespace xprobe {
// The pointer's picture: its size and the pixel in its middle (0 sizes when it cannot be read).
struct PointerPicture {
    int w = 0, h = 0;
    QRgb middle = 0;
};
PointerPicture Pointer();
// How many viewable top-level windows stand exactly at one of the screen rectangles; -1 without
// a display.
int ViewableWindowsAt(const QList<TRect>& Rects);

// Whether another client holds the pointer grab: this probe's own connection asks for it and
// lets it go at once when it was granted. False without a display.
bool PointerGrabbedElsewhere();
// Unmaps a window and maps it again behind the toolkit's back, as a window manager may do with a
// window for a moment: the X server ends a grab the window held, without a word to its client.
void UnmapAndMapAgain(unsigned long Window);

// While it lives, a window of its own owns the selection by which a compositing manager announces
// itself on the screen (_NET_WM_CM_S<screen>): the program takes translucent windows for blended,
// as on a desktop with a compositor. Plain Xvfb has none.
class CompositorStandIn {
public:
    CompositorStandIn();
    ~CompositorStandIn();
    CompositorStandIn(const CompositorStandIn&) = delete;
    CompositorStandIn& operator=(const CompositorStandIn&) = delete;

private:
    void* FDisplay = nullptr;
    unsigned long FWindow = 0;
};
}  // namespace xprobe
