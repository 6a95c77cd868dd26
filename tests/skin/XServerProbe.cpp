#include "skin/XServerProbe.h"
#include <X11/Xlib.h>
#include <string>
#include <X11/extensions/Xfixes.h>

namespace xprobe {

PointerPicture Pointer()
{
    PointerPicture p;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return p;
    if (XFixesCursorImage* c = XFixesGetCursorImage(d)) {
        p.w = c->width;
        p.h = c->height;
        // An empty picture has no pixel to read. For 24 by 24 the index is 12 * 24 + 12 = 300; the
        // alpha bits are forced to opaque.
        if (c->width && c->height)
            p.middle = QRgb(c->pixels[(c->height / 2) * c->width + c->width / 2]) | 0xff000000u;
        XFree(c);
    }
    XCloseDisplay(d);
    return p;
}

bool PointerGrabbedElsewhere()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    // Only AlreadyGrabbed counts as held elsewhere; other refusals, such as a frozen pointer, give
    // false.
    const int result = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                    None, None, CurrentTime);
    if (result == GrabSuccess)
        XUngrabPointer(d, CurrentTime);
    XCloseDisplay(d);
    return result == AlreadyGrabbed;
}

void UnmapAndMapAgain(unsigned long W)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    XUnmapWindow(d, W);
    XSync(d, False);
    XMapWindow(d, W);
    XSync(d, False);
    XCloseDisplay(d);
}

int ViewableWindowsAt(const QList<TRect>& Rects)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return -1;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned n = 0;
    int found = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable)
                continue;
            // Top-level positions are relative to the root, hence screen coordinates. A rectangle
            // 10,20,110,70 matches a window at 10,20 sized 100 by 50; one listed twice counts
            // twice.
            for (const TRect& r : Rects)
                if (a.x == r.Left && a.y == r.Top && a.width == r.Right - r.Left && a.height == r.Bottom - r.Top)
                    ++found;
        }
        XFree(children);
    }
    XCloseDisplay(d);
    return found;
}

CompositorStandIn::CompositorStandIn()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    FDisplay = d;
    FWindow = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    XSetSelectionOwner(d, XInternAtom(d, name.c_str(), False), FWindow, CurrentTime);
    XSync(d, False);
}

CompositorStandIn::~CompositorStandIn()
{
    if (auto* d = static_cast<Display*>(FDisplay)) {
        // The selection goes with its owner window.
        XDestroyWindow(d, FWindow);
        XCloseDisplay(d);
    }
}

}  // namespace xprobe
