#pragma once
// Test seam for tests that drive the real program through the window system (real mouse and
// keys from outside the process). When the environment variable QUILLORY_TEST_WINDOW_MAP names a
// file, the program rewrites that file a few times a second with what is on screen: every shown
// control of every shown window (name path, class, rectangle in screen coordinates, enabled,
// caption and its published simple properties; for a window with a skinned frame also the
// frame's objects: caption buttons, main-menu items and the caption, with their places; for a
// list in the report view its rows in view, each cell's text and where it is drawn), the other
// shown Qt widgets that carry a text, a title or an address, the entries of open menus with
// their places, the window holding the mouse and the active window. The test finds where to click
// and sees what changed by reading it; nothing in the program is called. While a file of the map's
// name with ".pause" added exists, nothing is written (a bench's measured stretch). Without the
// variable nothing runs.
#include "platform/rtl/Types.h"

void CLTestWindowMapStart(const String& path);
