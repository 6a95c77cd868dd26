#pragma once
// The X server under the toolkit, for the few requests the toolkit does not make itself. Kept
// inside the GUI library.
#include <QList>
#include <array>
#include <cstdint>
#include <xcb/xcb.h>

// The toolkit's connection to the X server; null on another window system.
xcb_connection_t* XConnection();
// The atom of that name (XCB_ATOM_NONE when it cannot be had; with OnlyIfExists, also when no
// client ever interned it).
xcb_atom_t XAtom(xcb_connection_t* c, const char* Name, bool OnlyIfExists = false);
// The 32-bit values of a window's property of that type (none when it is not there, or the window
// is gone).
QList<std::uint32_t> XValues32(xcb_connection_t* c, xcb_window_t Window, xcb_atom_t Property, xcb_atom_t Type);
// A request about Window to the window manager, as a task bar or a pager sends it: a client message
// of that type with its five values, to the root window Root.
void XAskManager(xcb_connection_t* c, xcb_window_t Root, xcb_window_t Window, xcb_atom_t Type,
                 const std::array<std::uint32_t, 5>& Data);
