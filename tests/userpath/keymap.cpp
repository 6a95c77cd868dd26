// Puts keysyms on free keycodes of the X server's keyboard mapping, as a keyboard layout with those
// keys has them, so that the test's typing (XTEST key events through xdotool) finds a key for each
// character and never remaps one while the program reads the mapping. Prints "mapped KEYCODE NAME"
// for each.
// Usage: userpath_keymap KEYSYM...   (names as XStringToKeysym takes them, "adiaeresis", "U6708",
// or numbers, "0xe4")
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X server\n");
        return 2;
    }
    int first = 0, last = 0, perKey = 0;
    XDisplayKeycodes(d, &first, &last);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(first), last - first + 1, &perKey);
    int arg = 1;
    // From the top: xdotool borrows the lowest free keycode for a character it finds no key for.
    for (int k = last; k >= first && arg < argc; --k) {
        bool free = true;
        for (int i = 0; i < perKey; ++i)
            free = free && map[(k - first) * perKey + i] == NoSymbol;
        if (!free)
            continue;
        // A name, or the keysym's number ("0xe4": Latin-1 characters have keysyms of their own).
        char* end = nullptr;
        const unsigned long number = std::strtoul(argv[arg], &end, 0);
        const KeySym sym = end && *end == 0 && end != argv[arg] ? KeySym(number) : XStringToKeysym(argv[arg]);
        if (sym == NoSymbol) {
            std::fprintf(stderr, "unknown keysym %s\n", argv[arg]);
            return 2;
        }
        KeySym both[2] = {sym, sym};  // the same character with and without Shift
        XChangeKeyboardMapping(d, k, 2, both, 1);
        std::printf("mapped %d %s\n", k, argv[arg]);
        ++arg;
    }
    XFree(map);
    XSync(d, False);
    XCloseDisplay(d);
    return arg == argc ? 0 : 1;
}
