#pragma once
// Start-up of the browser engine. Call InitHostedWBEngine() in main() before the QApplication is
// created: the engine accepts custom URL schemes only then.
#include "platform/rtl/Types.h"
#include <QStringList>

// Registers the application's link schemes ("xqv", "zolt") with the engine, shares the OpenGL
// contexts the engine needs and, when the process runs as root, turns Chromium's sandbox off (it
// refuses to start as root otherwise). Safe to call more than once.
void InitHostedWBEngine();
// The schemes registered above; every request to them fails, so a link to one only ever reaches
// the owner's navigation handler.
const QStringList& HostedWBLinkSchemes();
// The scheme that serves media the program makes itself (a preview converted while it plays);
// registered with the link schemes, served by TMediaStreamRegistry (MediaStream.h).
const String& HostedWBMediaScheme();
