/*
 * Asks the X server directly for a window's state and for the usable screen area, over a display
 * connection that each call opens and closes itself, so nothing is kept between calls.
 */
#include "skin-files/XWindowProbe.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace xprobe {

WindowSize SizeOf(unsigned long Id)
{
    WindowSize s;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return s;
    XWindowAttributes a;
    if (XGetWindowAttributes(d, ::Window(Id), &a)) {
        s.Viewable = a.map_state == IsViewable;
        s.W = a.width;
        s.H = a.height;
    }
    XCloseDisplay(d);
    return s;
}

QRect WorkArea()
{
    QRect r;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return r;
    ::Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    if (XGetWindowAttributes(d, root, &a))
        r = QRect(0, 0, a.width, a.height);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // True looks the atom up without creating it, so None means the server does not know the name.
    const Atom workArea = XInternAtom(d, "_NET_WORKAREA", True);
    if (workArea != None
        && XGetWindowProperty(d, root, workArea, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success
        && data) {
        if (format == 32 && n >= 4) {
            // Xlib hands format 32 items over as longs, even where a long has 64 bits.
            const auto* v = reinterpret_cast<const long*>(data);
            r = QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
        }
        XFree(data);
    }
    XCloseDisplay(d);
    return r;
}

}  // namespace xprobe
