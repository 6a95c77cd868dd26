#pragma once
// Test seam of the runner and the engine. When the environment variable QUILLORY_TEST_EVENTS
// names a file, the program appends one line per start-up event to it (deferred start-up done,
// title, file handed in, save without asking, main window destroyed, settings freed, ...), so
// that tests which start the real executable can see what happened inside it. Without the
// variable nothing is written and nothing changes.
#include "platform/rtl/Types.h"

bool CLTestEventsEnabled();
// Appends "<pid> <Line>\n" (one write, O_APPEND, so several processes may share the file).
void CLTestEvent(const String& Line);
