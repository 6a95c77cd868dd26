// Real input through the X server (xdotool, with QUILLORY_XTEST under Xvfb and the xcb platform)
// to the scroll bar, the list box, the panel's caption and the status bar's grip.
#include "ControlFixture.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinPanels.h"
#include "Components/skin/SkinScrollBar.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <gtest/gtest.h>

using namespace ControlFixture;
using namespace testsupport;

namespace {
bool waitFor(const std::function<bool()>& done) { return WaitUntil(done, 10000); }

TPoint screen(TControl* c, int x, int y) { return c->ClientToScreen(Point(x, y)); }
}  // namespace

TEST(SkinRealInput, ClicksKeysAndADragReachTheControls)
{
    if (!XTestWanted())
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

    ClickAt(screen(bar, 200 - 8, 9));
    EXPECT_TRUE(waitFor([&] { return bar->Position() == 1; }));
    ClickAt(screen(panel, 60, 10));
    EXPECT_TRUE(waitFor([&] { return panel->Checked(); }));
    ClickAt(screen(box->ListBox, 20, 2 * 20 + 10));
    EXPECT_TRUE(waitFor([&] { return box->ItemIndex() == 2; }));
    PressKeys("Down");
    EXPECT_TRUE(waitFor([&] { return box->ItemIndex() == 3; }));
    ASSERT_NE(box->VBar(), nullptr);
    ClickAt(screen(box->VBar(), 9, box->VBar()->Height() - 8));
    EXPECT_TRUE(waitFor([&] { return box->TopIndex() == 1; }));

    const int w = form.Width(), h = form.Height();
    const TRect g = status->GripRect();
    const TPoint start = status->ClientToScreen(Point(g.Right - 4, g.Bottom - 4));
    MoveTo(start);
    LeftDown();
    MoveTo(Point(start.X + 30, start.Y + 20));
    MoveTo(Point(start.X + 50, start.Y + 40));
    LeftUp();
    EXPECT_TRUE(waitFor([&] { return form.Width() == w + 50 && form.Height() == h + 40; }))
        << form.Width() << " x " << form.Height();
}
