#pragma once
// Real input through the X server for tests that run under Xvfb with QUILLORY_XTEST set (the
// xcb platform): the pointer and the keyboard are driven by xdotool, so a click or key passes the
// X server and the toolkit as a user's does. And the X server's picture of a window, taken by the
// command in QUILLORY_SCREENSHOT_CMD (its %1 becomes the geometry WxH+X+Y; docs/gui.md).
#include "platform/rtl/Types.h"
#include <QRect>
#include <QStringList>

namespace testsupport {

// Whether the test is to send real input (QUILLORY_XTEST is set).
bool XTestWanted();
// Runs xdotool with the arguments; a run that fails is a failure of the test.
void XdoTool(const QStringList& args);
// Moves the pointer to the screen point and clicks the left button there.
void ClickAt(const TPoint& Screen);
// Moves the pointer to the screen point (the button held or not).
void MoveTo(const TPoint& Screen);
// Presses or releases the left button where the pointer is.
void LeftDown();
void LeftUp();
// Keys as xdotool names them ("Return", "alt+t", "ctrl+a"), and text typed as it stands.
void PressKeys(const QString& Keys);
void TypeText(const QString& Text);
// With QUILLORY_SCREENSHOT_CMD set, takes the picture of the screen rectangle; false when the
// command failed, true when it ran well or is not set.
bool TakeScreenshot(const QRect& Screen);

}  // namespace testsupport
