#pragma once
// Whether the control is the field its window gives the keyboard to: it has the keyboard, or will
// have it as its window is active. A press on an inactive window reaches the program before the
// window manager's activation does, so a control that takes the focus on a press checks that
// SetFocus took this way, not by Focused() (which is true only while it has the keyboard).
#include "platform/gui/Controls.h"
#include <QWidget>

inline bool IsFocusFieldOfItsWindow(TWinControl* C)
{
    if (!C->HandleAllocated())
        return false;
    const QWidget* h = C->Handle();
    const QWidget* f = h->window()->focusWidget();
    return f && (f == h || f == h->focusProxy());
}
