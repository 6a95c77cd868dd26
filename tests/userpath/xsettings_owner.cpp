// A desktop's settings daemon for the user-path test: owns the X selection of the desktop settings
// (_XSETTINGS_S<screen>) and publishes the integer settings given as NAME=VALUE arguments (e.g.
// Net/DoubleClickTime=3000), as a desktop does for the user's choices. Prints "ready" once the
// settings are published, and runs until it is terminated.
#include <X11/Xlib.h>
#include "x_manager_selection.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
void put32(std::vector<unsigned char>& b, std::uint32_t v)
{
    // In the byte order the data announces (least significant byte first).
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::pair<std::string, std::int32_t>> settings;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto eq = a.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "usage: xsettings_owner NAME=INTEGER...\n");
            return 2;
        }
        settings.emplace_back(a.substr(0, eq), static_cast<std::int32_t>(std::strtol(a.c_str() + eq + 1, nullptr, 10)));
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "xsettings_owner: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    const Window owner = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);

    // The settings: byte order, serial, count, then each as type (0: integer), name and value.
    std::vector<unsigned char> data{0, 0, 0, 0};
    put32(data, 0);
    put32(data, static_cast<std::uint32_t>(settings.size()));
    for (const auto& [name, value] : settings) {
        data.push_back(0);
        data.push_back(0);
        data.push_back(static_cast<unsigned char>(name.size() & 0xFF));
        data.push_back(static_cast<unsigned char>(name.size() >> 8));
        data.insert(data.end(), name.begin(), name.end());
        data.resize(data.size() + (4 - name.size() % 4) % 4, 0);
        put32(data, 0);
        put32(data, static_cast<std::uint32_t>(value));
    }
    const Atom property = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(dpy, owner, property, property, 8, PropModeReplace, data.data(), int(data.size()));

    if (!TakeManagerSelection(dpy, screen, owner, "_XSETTINGS_S", "xsettings_owner"))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    XEvent e{};
    for (;;)
        XNextEvent(dpy, &e);
}
