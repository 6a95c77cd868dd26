#pragma once
// The X server under the toolkit, for the few requests the toolkit does not make itself. Kept
// inside the GUI library.
#include <xcb/xcb.h>

// The toolkit's connection to the X server; null on another window system.
xcb_connection_t* XConnection();
// The atom of that name (XCB_ATOM_NONE when it cannot be had; with OnlyIfExists, also when no
// client ever interned it).
xcb_atom_t XAtom(xcb_connection_t* c, const char* Name, bool OnlyIfExists = false);
