#pragma once
// The common routines that work on windows; the rest, headless, are in uCommonFunc.h.
#include "platform/rtl/Types.h"

class QWidget;

// The folder picker: path receives the chosen folder, or "" when the user cancels.
void BrowseForFolder(QWidget* owner, const String& initialFolder, const String& title, String& path);

// Windows: the topmost band ("always on top") without moving or resizing the window.
void SetWindowTopmost(QWidget* window, bool topmost);
