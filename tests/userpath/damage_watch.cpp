// What is drawn into a window, as the X server reports it to another client: prints
// "damage X Y W H" (window coordinates) for every drawing into the window given on the command
// line, and "property NAME" for every property set on it, so that a test that sets a property of
// its own knows every drawing before it has been printed. Runs until it is terminated or the
// window goes.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: damage_watch WINDOW\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "damage_watch: no display\n");
        return 1;
    }
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        std::fprintf(stderr, "damage_watch: the X server has no DAMAGE extension\n");
        return 1;
    }
    const Window win = Window(std::strtoul(argv[1], nullptr, 0));
    XSelectInput(dpy, win, PropertyChangeMask | StructureNotifyMask);
    XDamageCreate(dpy, win, XDamageReportRawRectangles);
    XSync(dpy, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == damageEvent + XDamageNotify) {
            const auto* d = reinterpret_cast<XDamageNotifyEvent*>(&ev);
            std::printf("damage %d %d %d %d\n", d->area.x, d->area.y, d->area.width, d->area.height);
        } else if (ev.type == PropertyNotify) {
            char* name = XGetAtomName(dpy, ev.xproperty.atom);
            std::printf("property %s\n", name ? name : "?");
            XFree(name);
        } else if (ev.type == DestroyNotify) {
            return 0;
        }
        std::fflush(stdout);
    }
}
