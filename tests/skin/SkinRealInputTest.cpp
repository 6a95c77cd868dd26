// Real input through the X server (xdotool, with QUILLORY_XTEST under Xvfb and the xcb platform)
// to the scroll bar, the list box, the panel's caption and the status bar's grip.
#include "ControlFixture.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinPanels.h"
#include "Components/skin/SkinScrollBar.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void xdotool(const QStringList& args) { EXPECT_EQ(QProcess::execute("xdotool", args), 0); }

QStringList screen(TControl* c, int x, int y)
{
    const TPoint p = c->ClientToScreen(Point(x, y));
    return {QString::number(p.X), QString::number(p.Y)};
}
}  // namespace

TEST(SkinRealInput, ClicksKeysAndADragReachTheControls)
{
    if (!qEnvironmentVariableIsSet("QUILLORY_XTEST"))
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm form;
    form.SetBounds(60, 60, 420, 320);
    auto* bar = new TspSkinScrollBar(&form);
    bar->SetParent(&form);
    bar->SetBounds(10, 10, 200, 19);
    auto* panel = new TspSkinPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(10, 40, 180, 100);
    panel->SetCaptionMode(true);
    panel->SetCheckedMode(true);
    auto* box = new TspSkinListBox(&form);
    box->SetParent(&form);
    box->SetBounds(220, 40, 150, 120);
    for (int i = 0; i < 12; ++i)
        box->Items()->Add(QStringLiteral("entry %1").arg(i));
    auto* status = new TspSkinStatusBar(&form);
    status->SetParent(&form);
    status->SetSizeGrip(true);
    ShowForm(form);

    xdotool(QStringList{"mousemove"} + screen(bar, 200 - 8, 9) + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return bar->Position() == 1; }));
    xdotool(QStringList{"mousemove"} + screen(panel, 60, 10) + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return panel->Checked(); }));
    xdotool(QStringList{"mousemove"} + screen(box->ListBox, 20, 2 * 20 + 10) + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return box->ItemIndex() == 2; }));
    xdotool({"key", "Down"});
    EXPECT_TRUE(waitFor([&] { return box->ItemIndex() == 3; }));
    ASSERT_NE(box->VBar(), nullptr);
    xdotool(QStringList{"mousemove"} + screen(box->VBar(), 9, box->VBar()->Height() - 8) + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return box->TopIndex() == 1; }));

    const int w = form.Width(), h = form.Height();
    const TRect g = status->GripRect();
    const TPoint start = status->ClientToScreen(Point(g.Right - 4, g.Bottom - 4));
    const auto to = [&](int dx, int dy) {
        return QStringList{"mousemove", QString::number(start.X + dx), QString::number(start.Y + dy)};
    };
    xdotool(to(0, 0) + QStringList{"mousedown", "1"});
    xdotool(to(30, 20));
    xdotool(to(50, 40));
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitFor([&] { return form.Width() == w + 50 && form.Height() == h + 40; }))
        << form.Width() << " x " << form.Height();
}
