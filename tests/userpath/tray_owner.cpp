// A notification area for the user-path test: owns the X selection a system tray owns
// (_NET_SYSTEM_TRAY_S<screen>) and announces it, so that the program sees a tray, and embeds the
// icons that ask to dock in a small strip of its own at the bottom right of the screen, so that a
// test can click them. Prints "ready" once it owns the selection, then "docked X Y W H" (the icon's
// place on the screen) for each icon it embeds, and runs until it is terminated.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "x_manager_selection.h"
#include <cstdio>
#include <string>

namespace {
constexpr int kIcon = 24;          // the size every icon gets
constexpr long kRequestDock = 0;   // the tray protocol's dock request opcode
constexpr long kEmbeddedNotify = 0;  // XEMBED_EMBEDDED_NOTIFY

// An icon window may be gone by the time its request is handled (its program quit, or it asked
// with a window it has since replaced): the area says so and goes on serving the others.
int keepServing(Display* dpy, XErrorEvent* e)
{
    char text[128];
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    std::fprintf(stderr, "tray_owner: %s (request %d, window 0x%lx)\n", text, e->request_code, e->resourceid);
    return 0;
}
}  // namespace

int main()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "tray_owner: no display\n");
        return 1;
    }
    XSetErrorHandler(keepServing);
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    // The strip: room for a few icons, above every other window and unmanaged.
    const int stripW = kIcon * 4, stripX = DisplayWidth(dpy, screen) - stripW - 8,
              stripY = DisplayHeight(dpy, screen) - kIcon - 8;
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0x404040;
    const Window strip = XCreateWindow(dpy, root, stripX, stripY, stripW, kIcon, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(dpy, strip);

    const Atom opcode = XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom xembed = XInternAtom(dpy, "_XEMBED", False);
    if (!TakeManagerSelection(dpy, screen, strip, "_NET_SYSTEM_TRAY_S", "tray_owner"))
        return 1;
    XEvent ev{};
    std::printf("ready\n");
    std::fflush(stdout);
    int docked = 0;
    for (;;) {
        XNextEvent(dpy, &ev);
        if (ev.type != ClientMessage || ev.xclient.message_type != opcode || ev.xclient.data.l[1] != kRequestDock)
            continue;
        const Window icon = Window(ev.xclient.data.l[2]);
        const int x = (docked++ % 4) * kIcon;
        // In the save set, as the embedding protocol asks: when this area goes away, the X server
        // gives the icon back to the root window instead of destroying it with the strip.
        XAddToSaveSet(dpy, icon);
        XReparentWindow(dpy, icon, strip, x, 0);
        XResizeWindow(dpy, icon, kIcon, kIcon);
        XMapRaised(dpy, icon);
        XEvent notify{};
        notify.xclient.type = ClientMessage;
        notify.xclient.window = icon;
        notify.xclient.message_type = xembed;
        notify.xclient.format = 32;
        notify.xclient.data.l[0] = CurrentTime;
        notify.xclient.data.l[1] = kEmbeddedNotify;
        notify.xclient.data.l[3] = long(strip);
        XSendEvent(dpy, icon, False, NoEventMask, &notify);
        XSync(dpy, False);
        std::printf("docked %d %d %d %d\n", stripX + x, stripY, kIcon, kIcon);
        std::fflush(stdout);
    }
}
