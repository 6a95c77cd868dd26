// The tab control's own scroll arrows for one row of tabs that does not fit: where they sit on each
// side, how they look (a greyed arrow where the row cannot move), what a press on them does (through
// the window, and through the X server with QUILLORY_XTEST), and when they go away.
#include "PageControlKit.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/CommCtrl.h"
#include "platform/gui/Forms.h"
#include "support/QtPrint.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QImage>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
// 8 tabs of 60 x 20 in a 300 x 150 page control: the row needs 480 px.
struct Tabs {
    TForm form;
    TPageControl* pc;
    explicit Tabs(int count = 8, int w = 300)
    {
        form.SetBounds(50, 50, w + 20, 170);
        pc = AddPageControl(form, Rect(10, 10, 10 + w, 160), count);
    }
    QWindow* show()
    {
        form.Show();
        QWindow* win = form.Handle()->windowHandle();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(win));
        return win;
    }
    // The centre of arrow button i in the form's coordinates.
    QPoint button(int i)
    {
        TTabScrollArrows* a = pc->ScrollArrows();
        const TRect r = a->ButtonRect(i);
        return QPoint(pc->Left() + a->Left() + (r.Left + r.Right) / 2, pc->Top() + a->Top() + (r.Top + r.Bottom) / 2);
    }
    // The colour in the middle of arrow button i as the page control shows it.
    QRgb glyph(int i)
    {
        TTabScrollArrows* a = pc->ScrollArrows();
        const TRect r = a->ButtonRect(i);
        const QImage img = GrabWindowSurface(pc->Handle());
        return img.pixel(a->Left() + (r.Left + r.Right) / 2, a->Top() + (r.Top + r.Bottom) / 2);
    }
    int arrowWindows()
    {
        int n = 0;
        for (QObject* o : pc->Handle()->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && GetClassName(w) == "msctls_updown32")
                ++n;
        return n;
    }
};

QRgb rgb(TColor c) { return ToQColor(c).rgb(); }
}  // namespace

TEST(TabArrows, SitAtTheFarEndOfTheRowOnEachSide)
{
    struct Case { TTabPosition pos; TRect bounds; bool across; };
    const std::vector<Case> cases = {
        {tpTop, Rect(260, 2, 300, 22), true},
        {tpBottom, Rect(260, 128, 300, 148), true},
        {tpLeft, Rect(2, 110, 22, 150), false},
        {tpRight, Rect(278, 110, 298, 150), false},
    };
    for (const Case& c : cases) {
        Tabs t(8, 300);
        t.pc->SetTabPosition(c.pos);
        t.pc->HandleNeeded();
        TTabScrollArrows* a = t.pc->ScrollArrows();
        ASSERT_NE(a, nullptr) << c.pos;
        EXPECT_EQ(GetClassName(a->Handle()), "msctls_updown32");
        EXPECT_EQ(a->BoundsRect(), c.bounds) << c.pos;
        // Two square buttons, side by side for top and bottom tabs, stacked for side tabs.
        EXPECT_EQ(a->ButtonRect(0), Rect(0, 0, 20, 20)) << c.pos;
        EXPECT_EQ(a->ButtonRect(1), c.across ? Rect(20, 0, 40, 20) : Rect(0, 20, 20, 40)) << c.pos;
        EXPECT_EQ(t.arrowWindows(), 1);
    }
}

TEST(TabArrows, OnlyForOneRowThatDoesNotFit)
{
    struct Case { const char* name; int count; int width; bool multiLine; bool arrows; };
    const std::vector<Case> cases = {
        {"fits", 4, 300, false, false},
        {"exactly fits", 5, 304, false, false},
        {"one pixel short", 5, 303, false, true},
        {"several rows", 8, 300, true, false},
        {"no tabs", 0, 300, false, false},
    };
    for (const Case& c : cases) {
        Tabs t(c.count, c.width);
        t.pc->SetMultiLine(c.multiLine);
        t.pc->HandleNeeded();
        EXPECT_EQ(t.pc->ScrollArrows() != nullptr, c.arrows) << c.name;
        EXPECT_EQ(t.arrowWindows(), c.arrows ? 1 : 0) << c.name;
    }
}

TEST(TabArrows, APressScrollsByOneTabAndGreysTheArrowThatCannotMove)
{
    Tabs t;
    QWindow* win = t.show();
    ASSERT_NE(t.pc->ScrollArrows(), nullptr);
    // The row may only move forward: the back arrow is grey.
    t.pc->ScrollArrows()->Repaint();
    EXPECT_EQ(t.glyph(0), rgb(clBtnShadow));
    EXPECT_EQ(t.glyph(1), rgb(clBtnText));
    // A replaced window procedure of the tab control sees the scroll request of the arrows.
    QList<int> requests;
    const TWndMethod old = SetWindowProcedure(t.pc->Handle(), [&](TMessage& m) {
        if (m.Msg == WM_HSCROLL && HWND(m.LParam) == t.pc->ScrollArrows()->Handle())
            requests << m.WParamLo() * 1000 + m.WParamHi();
        old(m);
    });
    QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, t.button(1));
    EXPECT_EQ(requests, QList<int>({SB_THUMBPOSITION * 1000 + 1}));
    EXPECT_EQ(t.pc->FirstTab(), 1);
    TRect r{};
    t.pc->Perform(TCM_GETITEMRECT, 0, LPARAM(&r));
    EXPECT_LE(r.Right, 2) << "the first tab scrolled out at the left";
    t.pc->ScrollArrows()->Repaint();
    EXPECT_EQ(t.glyph(0), rgb(clBtnText));
    // Forward to the end (480 - 296 = 184 px: four tabs), where the forward arrow greys.
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, t.button(1));
    EXPECT_EQ(t.pc->FirstTab(), 4);
    EXPECT_FALSE(t.pc->CanScrollForward());
    t.pc->ScrollArrows()->Repaint();
    EXPECT_EQ(t.glyph(1), rgb(clBtnShadow));
    EXPECT_EQ(requests.size(), 4) << "a grey arrow asks nothing";
    QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, t.button(0));
    EXPECT_EQ(t.pc->FirstTab(), 3);
    SetWindowProcedure(t.pc->Handle(), old);
}

TEST(TabArrows, GoWhenTheRowFitsAgain)
{
    Tabs t;
    t.pc->HandleNeeded();
    ASSERT_NE(t.pc->ScrollArrows(), nullptr);
    t.pc->Perform(WM_HSCROLL, MakeWParam(SB_THUMBPOSITION, 2), 0);
    t.pc->SetWidth(600);
    EXPECT_EQ(t.pc->FirstTab(), 0) << "the scrolled-out tabs come back";
    EXPECT_EQ(t.pc->ScrollArrows(), nullptr);
    EXPECT_EQ(t.arrowWindows(), 0);
    t.pc->SetWidth(300);
    EXPECT_NE(t.pc->ScrollArrows(), nullptr);
}

TEST(TabArrows, AnOwnerThatDestroysThemTakesTheScrollingOver)
{
    Tabs t;
    int announced = 0;
    t.pc->HandleNeeded();
    delete t.pc->ScrollArrows();
    const TWndMethod old = SetWindowProcedure(t.pc->Handle(), [&](TMessage& m) {
        if (m.Msg == WM_PARENTNOTIFY && m.WParamLo() == WM_CREATE)
            ++announced;
        old(m);
    });
    t.pc->SetWidth(280);
    t.pc->SetWidth(290);
    EXPECT_EQ(t.pc->ScrollArrows(), nullptr);
    EXPECT_EQ(announced, 0);
    SetWindowProcedure(t.pc->Handle(), old);
}

TEST(TabArrows, ARealClickThroughTheXServerScrolls)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "needs QUILLORY_XTEST under an X server";
    Tabs t;
    t.show();
    ASSERT_NE(t.pc->ScrollArrows(), nullptr);
    const QPoint g = t.form.Handle()->mapToGlobal(t.button(1));
    testsupport::ClickAt(Point(g.x(), g.y()));
    EXPECT_TRUE(testsupport::WaitUntil([&t] { return t.pc->FirstTab() == 1; }, 10000));
    if (const char* dir = std::getenv("QUILLORY_TAB_SHOTS")) {
        t.pc->ScrollArrows()->Repaint();
        GrabWindowSurface(t.form.Handle()).save(QString::fromLocal8Bit(dir) + "/tab-scroll-arrows.png");
    }
}
