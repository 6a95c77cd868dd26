// The page control over our own tab model: tab layout on each side in one row or several, hit
// testing, selection with OnChanging/OnChange by click and key, and the TCM_* messages.
#include "PageControlKit.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/CommCtrl.h"
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include <QTest>
#include <algorithm>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
struct Pages {
    TForm form;
    TPageControl* pc;
    QList<TTabSheet*> sheets;
    explicit Pages(int count, int w = 300, int h = 200)
    {
        form.SetBounds(0, 0, w + 20, h + 20);
        pc = AddPageControl(form, Rect(10, 10, 10 + w, 10 + h), count, &sheets);
    }
    TRect item(int i)
    {
        TRect r{};
        pc->Perform(TCM_GETITEMRECT, WPARAM(i), LPARAM(&r));
        return r;
    }
};
}  // namespace

TEST(PageControl, LaysOutTabsOnEachSide)
{
    // Four tabs of 60 x 20 in a 300 x 200 control: one row fits; the pages lie inside the frame.
    struct Case { TTabPosition pos; TRect first; TRect second; TRect display; };
    const std::vector<Case> cases = {
        {tpTop, Rect(2, 2, 62, 22), Rect(62, 2, 122, 22), Rect(4, 24, 296, 196)},
        {tpBottom, Rect(2, 178, 62, 198), Rect(62, 178, 122, 198), Rect(4, 4, 296, 176)},
        {tpLeft, Rect(2, 2, 22, 62), Rect(2, 62, 22, 122), Rect(24, 4, 296, 196)},
        {tpRight, Rect(278, 2, 298, 62), Rect(278, 62, 298, 122), Rect(4, 4, 276, 196)},
    };
    for (const Case& c : cases) {
        Pages p(4);
        p.pc->SetTabPosition(c.pos);
        EXPECT_EQ(p.item(0), c.first) << c.pos;
        EXPECT_EQ(p.item(1), c.second) << c.pos;
        TRect r = Rect(0, 0, 300, 200);
        p.pc->Perform(TCM_ADJUSTRECT, 0, LPARAM(&r));
        EXPECT_EQ(r, c.display) << c.pos;
        p.pc->Perform(TCM_ADJUSTRECT, 1, LPARAM(&r));
        EXPECT_EQ(r, Rect(0, 0, 300, 200)) << "and back, " << c.pos;
        // The active page fills the display rectangle.
        EXPECT_EQ(p.sheets[0]->BoundsRect(), c.display) << c.pos;
        EXPECT_EQ(p.pc->Perform(TCM_GETROWCOUNT), 1) << c.pos;
    }
}

TEST(PageControl, PutsTabsInRowsWithTheSelectedRowNextToThePages)
{
    // Seven tabs of 60 in 200 pixels: rows of three, three and one.
    Pages p(7, 200, 150);
    p.pc->SetMultiLine(true);
    EXPECT_EQ(p.pc->RowCount(), 3);
    // Page 0 is selected: its row lies next to the pages, the later rows behind it, in order.
    EXPECT_EQ(p.item(0).Top, 42);
    EXPECT_EQ(p.item(3).Top, 22);
    EXPECT_EQ(p.item(6).Top, 2);
    // Rows are justified to the full width unless ragged.
    EXPECT_EQ(p.item(2).Right, 198);
    EXPECT_EQ(p.item(6), Rect(2, 2, 198, 22));
    p.pc->SetRaggedRight(true);
    EXPECT_EQ(p.item(6), Rect(2, 2, 62, 22));
    // Selecting a tab of another row brings that row next to the pages; the rows keep their
    // round order behind it.
    p.pc->SetActivePage(p.sheets[4]);
    EXPECT_EQ(p.item(4).Top, 42);
    EXPECT_EQ(p.item(6).Top, 22);
    EXPECT_EQ(p.item(0).Top, 2);
    TRect r = Rect(0, 0, 200, 150);
    p.pc->Perform(TCM_ADJUSTRECT, 0, LPARAM(&r));
    EXPECT_EQ(r.Top, 2 + 3 * 20 + 2);

    // One row that overflows scrolls: WM_HSCROLL with SB_THUMBPOSITION names the first tab shown.
    p.pc->SetMultiLine(false);
    p.pc->SetActivePage(p.sheets[0]);
    EXPECT_EQ(p.item(0).Left, 2);
    p.pc->Perform(WM_HSCROLL, MakeWParam(SB_THUMBPOSITION, 2), 0);
    EXPECT_EQ(p.item(2).Left, 2);
    EXPECT_EQ(p.item(0).Right, -118 + 60);
    TCHITTESTINFO hit;
    hit.pt = Point(70, 10);
    EXPECT_EQ(p.pc->Perform(TCM_HITTEST, 0, LPARAM(&hit)), 3);
    EXPECT_EQ(hit.flags, UINT(TCHT_ONITEM));
    // Selecting a tab out of view scrolls it in.
    p.pc->SetActivePage(p.sheets[6]);
    EXPECT_LE(p.item(6).Right, 200);
    EXPECT_GE(p.item(6).Left, 2);
}

TEST(PageControl, SelectsByClickAndKeyAfterAskingOnChanging)
{
    Pages p(3);
    p.sheets[1]->SetTabVisible(false);  // tabs: Page 0, Page 2
    QStringList log;
    bool allow = true;
    p.pc->OnChanging = [&](TObject*, bool& ok) {
        log << QStringLiteral("changing from %1").arg(p.pc->ActivePageIndex());
        ok = allow;
    };
    p.pc->OnChange = [&](TObject*) { log << QStringLiteral("change to %1").arg(p.pc->ActivePageIndex()); };
    p.form.Show();
    QWindow* win = p.form.Handle()->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    const TRect second = p.item(1);
    const QPoint onSecond(10 + second.Left + 5, 10 + second.Top + 5);

    allow = false;
    QTest::mouseClick(win, Qt::LeftButton, {}, onSecond);
    EXPECT_EQ(p.pc->ActivePage(), p.sheets[0]);
    allow = true;
    QTest::mouseClick(win, Qt::LeftButton, {}, onSecond);
    EXPECT_EQ(p.pc->ActivePage(), p.sheets[2]);
    EXPECT_TRUE(p.sheets[2]->Visible());
    EXPECT_FALSE(p.sheets[0]->Visible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.pc->Focused(); }));
    QTest::keyClick(win, Qt::Key_Left);
    EXPECT_EQ(p.pc->ActivePage(), p.sheets[0]);
    QTest::keyClick(win, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(p.pc->ActivePage(), p.sheets[2]);
    // Set by the program: no events.
    p.pc->SetActivePage(p.sheets[1]);
    EXPECT_EQ(p.pc->TabIndex(), -1) << "a page whose tab is hidden selects no tab";
    EXPECT_EQ(p.pc->Perform(TCM_GETCURSEL), -1);
    EXPECT_EQ(log, (QStringList{"changing from 0", "changing from 0", "change to 2", "changing from 2", "change to 0",
                                "changing from 0", "change to 2"}));

    // The tabs are drawn: the selected one stands out from the face behind the strip.
    p.pc->SetActivePage(p.sheets[0]);
    const QImage img = GrabWindowSurface(p.pc->Handle());
    EXPECT_NE(img.pixelColor(p.item(0).Left + 1, 1), img.pixelColor(p.item(1).Left + 1, 1));
    // With QUILLORY_SCREENSHOT set the control's picture is saved there, to be looked at.
    const QByteArray out = qgetenv("QUILLORY_SCREENSHOT");
    if (!out.isEmpty()) {
        EXPECT_TRUE(img.save(QString::fromLocal8Bit(out), "PNG"));
    }
}

TEST(PageControl, IsATabStopOnlyWhileSomeTabShows)
{
    // Pages the program alone switches (every tab hidden) leave nothing to mark the focus on:
    // Tab goes from the field before straight into the active page.
    struct Case {
        const char* name;
        QList<bool> tabVisible;
        bool stop;
    };
    const Case cases[] = {
        {"every tab shown", {true, true}, true},
        {"one tab shown", {false, true}, true},
        {"every tab hidden", {false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pages p(2);
        auto* before = new TEdit(&p.form);
        before->SetParent(&p.form);
        before->SetBounds(10, 0, 50, 8);
        p.pc->SetTabStop(true);
        for (int i = 0; i < 2; ++i)
            p.sheets[i]->SetTabVisible(c.tabVisible[i]);
        p.pc->SetActivePage(p.sheets[1]);
        auto* inside = new TEdit(&p.form);
        inside->SetParent(p.sheets[1]);
        inside->SetBounds(5, 5, 60, 20);
        p.form.Show();
        const QList<TWinControl*> stops = p.form.TabStops();
        EXPECT_EQ(stops.contains(p.pc), c.stop);
        EXPECT_TRUE(stops.contains(inside));
        EXPECT_EQ(stops.value(stops.indexOf(before) + 1), c.stop ? static_cast<TWinControl*>(p.pc) : inside);
    }
}

TEST(PageControl, ScrollOppositeTurnsTheRowsInFrontOfTheSelectedOneRoundThePages)
{
    // Seven tabs of 60 in 200 pixels: rows of three, three and one (0-2, 3-5, 6).
    Pages p(7, 200, 150);
    p.pc->SetMultiLine(true);
    p.pc->SetScrollOpposite(true);
    // The first row selected: every row on the tab side, as without ScrollOpposite.
    EXPECT_EQ(p.item(0).Top, 42);
    EXPECT_EQ(p.item(6).Top, 2);
    EXPECT_FALSE(p.pc->TabOnOppositeSide(0));
    // Selecting a tab of the middle row: that row goes next to the pages, the row after it stays
    // behind it, and the row before it goes round to the bottom.
    p.pc->SetActivePage(p.sheets[4]);
    EXPECT_EQ(p.item(3), Rect(2, 22, 68, 42));
    EXPECT_EQ(p.item(4).Top, 22);
    EXPECT_EQ(p.item(6).Top, 2);
    EXPECT_EQ(p.item(0), Rect(2, 128, 68, 148));
    EXPECT_TRUE(p.pc->TabOnOppositeSide(0));
    EXPECT_FALSE(p.pc->TabOnOppositeSide(4));
    TRect r = Rect(0, 0, 200, 150);
    p.pc->Perform(TCM_ADJUSTRECT, 0, LPARAM(&r));
    EXPECT_EQ(r, Rect(4, 44, 196, 126)) << "the pages lie between the two strips";
    EXPECT_EQ(p.sheets[4]->BoundsRect(), Rect(4, 44, 196, 126));
    // A tab on the far side is hit where it lies, and selecting it brings its row back.
    TCHITTESTINFO hit;
    hit.pt = Point(10, 140);
    EXPECT_EQ(p.pc->Perform(TCM_HITTEST, 0, LPARAM(&hit)), 0);
    p.pc->SetActivePage(p.sheets[6]);
    EXPECT_EQ(p.item(6).Top, 2) << "the last row alone on the tab side";
    EXPECT_EQ(p.item(3).Top, 108) << "the two rows before it are round the other side, the first outermost";
    EXPECT_EQ(p.item(0).Top, 128);
    // Without ScrollOpposite the rows take their round order on the tab side again.
    p.pc->SetScrollOpposite(false);
    EXPECT_EQ(p.item(0).Top, 22);
    EXPECT_FALSE(p.pc->TabOnOppositeSide(0));
}

TEST(PageControl, OwnerDrawnTabsHotTrackingAndImageIndexes)
{
    Pages p(3);
    p.sheets[1]->SetImageIndex(5);
    p.form.Show();
    QWindow* win = p.form.Handle()->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    const auto countColour = [&](const TRect& r, QRgb c) {
        const QImage img = GrabWindowSurface(p.pc->Handle());
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                n += img.pixel(x, y) == c;
        return n;
    };

    // OnGetImageIndex changes the picture a tab asks for.
    EXPECT_EQ(p.pc->GetImageIndex(1), 5);
    p.pc->OnGetImageIndex = [](TObject*, int tab, int& image) { image = tab == 1 ? image + 1 : image; };
    EXPECT_EQ(p.pc->GetImageIndex(1), 6);
    EXPECT_EQ(p.pc->GetImageIndex(0), -1);

    // Owner drawing: the handler draws each tab's content inside its edges; the caption is not drawn.
    QList<int> drawn;
    p.pc->OnDrawTab = [&](TCustomTabControl* c, int tab, const TRect& r, bool active) {
        drawn << tab;
        EXPECT_EQ(active, tab == 0);
        c->Canvas()->Brush()->SetColor(clRed);
        c->Canvas()->FillRect(r);
    };
    p.pc->Repaint();
    EXPECT_TRUE(drawn.isEmpty()) << "OnDrawTab runs only with OwnerDraw";
    p.pc->SetOwnerDraw(true);
    p.pc->Repaint();
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, QList<int>({0, 1, 2}));
    const QRgb red = qRgb(255, 0, 0);
    const TRect second = p.item(1);
    EXPECT_GT(countColour(Rect(second.Left + 2, second.Top + 2, second.Right - 2, second.Bottom - 2), red),
              (second.Width() - 4) * (second.Height() - 4) - 1);
    p.pc->SetOwnerDraw(false);
    p.pc->OnDrawTab = nullptr;
    p.pc->Repaint();
    EXPECT_EQ(countColour(second, red), 0);

    // Hot tracking: the caption of the tab under the pointer turns clHighlight, and back when
    // the pointer leaves it.
    const QRgb hot = ToQColor(clHighlight).rgb();
    const QPoint onSecond(10 + second.Left + 5, 10 + second.Top + 5);
    QTest::mouseMove(win, onSecond);
    p.pc->Repaint();
    EXPECT_EQ(p.pc->TrackedTab(), -1) << "nothing is tracked without HotTrack";
    EXPECT_EQ(countColour(second, hot), 0);
    p.pc->SetHotTrack(true);
    QTest::mouseMove(win, onSecond + QPoint(1, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.pc->TrackedTab() == 1; }));
    p.pc->Repaint();
    EXPECT_GT(countColour(second, hot), 5);
    EXPECT_EQ(countColour(p.item(2), hot), 0);
    QTest::mouseMove(win, onSecond + QPoint(second.Width(), 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.pc->TrackedTab() == 2; })) << "the next tab";
    QTest::mouseMove(win, QPoint(3, 3));  // off the control
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.pc->TrackedTab() == -1; }));
    p.pc->Repaint();
    EXPECT_EQ(countColour(second, hot), 0);
}
