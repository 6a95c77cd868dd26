// A notification area for the user-path test: owns the X selection a system tray owns
// (_NET_SYSTEM_TRAY_S<screen>) and announces it, so that the program sees a tray; it embeds no
// icon. Prints "ready" once it owns the selection and runs until it is terminated.
#include <X11/Xlib.h>
#include <cstdio>
#include <string>

int main()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "tray_owner: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    const Window w = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    const Atom selection = XInternAtom(dpy, name.c_str(), False);
    XSetSelectionOwner(dpy, selection, w, CurrentTime);
    if (XGetSelectionOwner(dpy, selection) != w) {
        std::fprintf(stderr, "tray_owner: the selection is taken\n");
        return 1;
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = root;
    ev.xclient.message_type = XInternAtom(dpy, "MANAGER", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = long(selection);
    ev.xclient.data.l[2] = long(w);
    XSendEvent(dpy, root, False, StructureNotifyMask, &ev);
    XSync(dpy, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        XNextEvent(dpy, &ev);
}
