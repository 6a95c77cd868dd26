#pragma once
// A desktop service's claim of its manager selection (the notification area's, the settings
// daemon's): owns `<prefix><screen>` with `owner` and tells the clients on the root window, as
// the desktop's own services do. False, with a line on standard error, when another client kept it.
#include <X11/Xlib.h>
#include <cstdio>
#include <string>

inline bool TakeManagerSelection(Display* dpy, int screen, Window owner, const char* prefix, const char* tool)
{
    const Window root = RootWindow(dpy, screen);
    const std::string name = prefix + std::to_string(screen);
    const Atom selection = XInternAtom(dpy, name.c_str(), False);
    XSetSelectionOwner(dpy, selection, owner, CurrentTime);
    if (XGetSelectionOwner(dpy, selection) != owner) {
        std::fprintf(stderr, "%s: another client owns %s\n", tool, name.c_str());
        return false;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = root;
    e.xclient.message_type = XInternAtom(dpy, "MANAGER", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = static_cast<long>(selection);
    e.xclient.data.l[2] = static_cast<long>(owner);
    XSendEvent(dpy, root, False, StructureNotifyMask, &e);
    XSync(dpy, False);
    return true;
}
