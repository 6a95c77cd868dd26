/*
 * Each input call runs xdotool and waits for it to exit, so calls take effect in order;
 * screenshots go through a shell command instead.
 */
#include "support/XInput.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace testsupport {

bool XTestWanted() { return qEnvironmentVariableIsSet("QUILLORY_XTEST"); }

// A missing or crashed xdotool gives a negative code and fails here too, but EXPECT lets the test
// body run on.
void XdoTool(const QStringList& args) { EXPECT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString(); }

void MoveTo(const TPoint& Screen) { XdoTool({"mousemove", QString::number(Screen.X), QString::number(Screen.Y)}); }

void ClickAt(const TPoint& Screen)
{
    XdoTool({"mousemove", QString::number(Screen.X), QString::number(Screen.Y), "click", "1"});
}

void LeftDown() { XdoTool({"mousedown", "1"}); }

void LeftUp() { XdoTool({"mouseup", "1"}); }

void PressKeys(const QString& Keys) { XdoTool({"key", Keys}); }

void TypeText(const QString& Text) { XdoTool({"type", Text}); }

bool TakeScreenshot(const QRect& Screen)
{
    const QString cmd = qEnvironmentVariable("QUILLORY_SCREENSHOT_CMD");
    if (cmd.isEmpty())
        return true;
    // A 300 by 200 rectangle at (10, 20) becomes 300x200+10+20.
    const QString geometry =
        QStringLiteral("%1x%2+%3+%4").arg(Screen.width()).arg(Screen.height()).arg(Screen.x()).arg(Screen.y());
    return QProcess::execute("/bin/sh", {"-c", cmd.arg(geometry)}) == 0;
}

}  // namespace testsupport
