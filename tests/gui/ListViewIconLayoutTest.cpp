// The icon and small-icon views: items in cells, in rows that wrap at the client's width (or in
// columns that wrap at its height), scrolled by pixels; hits, keys and the view follow the cells.
#include "platform/gui/ComCtrls.h"
#include "platform/gui/CommCtrl.h"
#include "platform/gui/Forms.h"
#include "platform/gui/core/WinApi.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
struct IconList {
    TForm form;
    TListView* lv;
    IconList(TViewStyle Style, int Count, int W, int H, TListArrangement Arrangement = arAlignTop)
    {
        form.SetBounds(30, 30, W + 40, H + 40);
        lv = new TListView(&form);
        lv->SetParent(&form);
        lv->SetBounds(10, 10, W, H);
        lv->SetViewStyle(Style);
        lv->Arrange(Arrangement);
        for (int i = 0; i < Count; ++i)
            lv->Items()->Add()->SetCaption(QStringLiteral("it%1").arg(i));
        form.Show();
        UpdateWindow(lv->Handle());
    }
    TRect cell(int i) const { return lv->GetItemRect(i, drBounds); }
    // The middle of item i's picture.
    TPoint iconMiddle(int i) const
    {
        const TRect r = lv->GetItemRect(i, drIcon);
        return Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    int at(const TPoint& P) const
    {
        TListItem* it = lv->GetItemAt(P.X, P.Y);
        return it ? it->Index() : -1;
    }
    // A key the list receives; the index of the item that has the focus after it.
    int key(int Key)
    {
        SendMessage(lv->Handle(), WM_KEYDOWN, Key, 0);
        TListItem* f = lv->ItemFocused();
        return f ? f->Index() : -1;
    }
};
}  // namespace

TEST(ListViewIconLayout, CellsRunInRowsThatWrapAtTheClientWidthOrInColumnsAtItsHeight)
{
    struct Case {
        TViewStyle style;
        TListArrangement arrangement;
        int w, h;
        int perLine;  // cells in a row (rows) or in a column (columns) that fit the client
    };
    const Case cases[] = {
        {vsIcon, arAlignTop, 240, 200, 0},
        {vsIcon, arAlignTop, 160, 200, 0},
        {vsSmallIcon, arAlignTop, 400, 120, 0},
        {vsIcon, arAlignLeft, 240, 200, 0},
        {vsSmallIcon, arAlignLeft, 300, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << int(c.style) << " arrangement " << int(c.arrangement) << " "
                                        << c.w << "x" << c.h);
        IconList l(c.style, 10, c.w, c.h, c.arrangement);
        const QSize cell = l.lv->IconCellSize();
        ASSERT_GT(cell.width(), 0);
        const bool rows = c.arrangement != arAlignLeft;
        const int per = rows ? l.lv->ClientWidth() / cell.width() : l.lv->ClientHeight() / cell.height();
        ASSERT_GE(per, 2) << "the case needs at least two cells in a line";
        ASSERT_LT(per, 10) << "the case needs a line to wrap";
        for (int i = 0; i < 10; ++i) {
            const TRect r = l.cell(i);
            const int along = i % per, line = i / per;
            EXPECT_EQ(r.Left, (rows ? along : line) * cell.width()) << "item " << i;
            EXPECT_EQ(r.Top, (rows ? line : along) * cell.height()) << "item " << i;
            EXPECT_EQ(r.Right - r.Left, cell.width());
            EXPECT_EQ(r.Bottom - r.Top, cell.height());
            if (rows) {
                EXPECT_LE(r.Right, l.lv->ClientWidth()) << "a row passes the client's width";
            }
        }
        // The scroll range is the extent of the cells, in pixels.
        int mn = 0, mx = 0;
        const int lines = (10 + per - 1) / per;
        l.lv->GetScrollRange(sbVertical, mn, mx);
        EXPECT_EQ(mx, (rows ? lines : per) * cell.height());
        l.lv->GetScrollRange(sbHorizontal, mn, mx);
        EXPECT_EQ(mx, (rows ? per : lines) * cell.width());

        // A narrower (or lower) client puts fewer cells in a line.
        if (rows)
            l.lv->SetWidth(l.lv->Width() - cell.width());
        else
            l.lv->SetHeight(l.lv->Height() - cell.height());
        const TRect moved = l.cell(per - 1);
        EXPECT_EQ(rows ? moved.Top : moved.Left, rows ? cell.height() : cell.width())
            << "the last cell of the first line did not wrap";
    }
}

TEST(ListViewIconLayout, TheViewScrollsByPixelsWithinTheCells)
{
    IconList l(vsIcon, 40, 240, 200);
    const QSize cell = l.lv->IconCellSize();
    int mn = 0, mx = 0;
    l.lv->GetScrollRange(sbVertical, mn, mx);
    ASSERT_GT(mx, l.lv->ClientHeight());
    l.lv->Scroll(0, 7);
    EXPECT_EQ(l.lv->GetScrollPos(sbVertical), 7);
    EXPECT_EQ(l.cell(0).Top, -7);
    // A line of the bar is half a cell, a page the client; the end is where the last row shows.
    SendMessage(l.lv->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(l.lv->GetScrollPos(sbVertical), 7 + cell.height() / 2);
    SendMessage(l.lv->Handle(), WM_VSCROLL, WPARAM(SB_THUMBPOSITION | (30 << 16)), 0);
    EXPECT_EQ(l.lv->GetScrollPos(sbVertical), 30);
    l.lv->Scroll(0, 100000);
    EXPECT_EQ(l.lv->GetScrollPos(sbVertical), mx - l.lv->ClientHeight());
    EXPECT_EQ(l.cell(39).Bottom, l.lv->ClientHeight());
    l.lv->Scroll(0, -100000);
    EXPECT_EQ(l.lv->GetScrollPos(sbVertical), 0);
    // Nothing to scroll sideways while the rows fit the width.
    l.lv->Scroll(50, 0);
    EXPECT_EQ(l.lv->GetScrollPos(sbHorizontal), 0);
    // In columns the view runs sideways.
    l.lv->Arrange(arAlignLeft);
    l.lv->GetScrollRange(sbHorizontal, mn, mx);
    ASSERT_GT(mx, l.lv->ClientWidth());
    l.lv->Scroll(13, 0);
    EXPECT_EQ(l.cell(0).Left, -13);
}

TEST(ListViewIconLayout, HitsLandOnThePictureOrTheCaptionOfTheCellUnderThePoint)
{
    for (TViewStyle style : {vsIcon, vsSmallIcon}) {
        SCOPED_TRACE(int(style));
        // Low enough for the rows to scroll.
        IconList l(style, 11, 240, style == vsIcon ? 200 : 60);
        const QSize cell = l.lv->IconCellSize();
        const int per = l.lv->ClientWidth() / cell.width();
        ASSERT_GE(per, 2);
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(l.at(l.iconMiddle(i)), i);
        const TRect label = l.lv->GetItemRect(per + 1, drLabel);
        EXPECT_EQ(l.at(Point(label.Left + 1, label.Top + 1)), per + 1);
        // The cell's free part beside a short caption, a place past the last item, and below it.
        const TRect last = l.cell(10);
        EXPECT_EQ(l.at(Point(label.Right + 1, label.Top + 1)), -1);
        if (last.Right + 2 < l.lv->ClientWidth()) {
            EXPECT_EQ(l.at(Point(last.Right + 2, last.Top + 2)), -1);
        }
        EXPECT_EQ(l.at(Point(2, last.Bottom + 2)), -1);
        // Scrolled, the same point finds the item that moved under it.
        l.lv->Scroll(0, cell.height());
        ASSERT_EQ(l.lv->GetScrollPos(sbVertical), cell.height());
        EXPECT_EQ(l.at(l.iconMiddle(per)), per);
    }
}

TEST(ListViewIconLayout, MoveKeysFollowTheCellsAndTheViewFollowsTheFocus)
{
    struct Case {
        TListArrangement arrangement;
        int from, key, to;
    };
    IconList probe(vsIcon, 10, 240, 200);
    const int per = probe.lv->ClientWidth() / probe.lv->IconCellSize().width();
    ASSERT_EQ(per, 3) << "the table is written for three cells in a row";
    const Case cases[] = {
        {arAlignTop, 0, VK_RIGHT, 1}, {arAlignTop, 1, VK_DOWN, 4}, {arAlignTop, 4, VK_UP, 1},
        {arAlignTop, 0, VK_LEFT, 0},  {arAlignTop, 1, VK_UP, 1},   {arAlignTop, 8, VK_DOWN, 8},
        {arAlignTop, 7, VK_DOWN, 7},  {arAlignTop, 9, VK_RIGHT, 9}, {arAlignTop, 3, VK_LEFT, 2},
        {arAlignTop, 5, VK_HOME, 0},  {arAlignTop, 2, VK_END, 9},   {arAlignTop, 8, VK_NEXT, 9},
        // In columns down is the next item and right the next column.
        {arAlignLeft, 0, VK_DOWN, 1}, {arAlignLeft, 0, VK_RIGHT, -1 /* the first of the next column */},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "arrangement " << int(c.arrangement) << " from " << c.from << " key "
                                        << c.key);
        IconList l(vsIcon, 10, 240, 200, c.arrangement);
        l.lv->Items()->Item(c.from)->SetSelected(true);
        l.lv->Items()->Item(c.from)->SetFocused(true);
        int to = c.to;
        if (c.arrangement == arAlignLeft && c.key == VK_RIGHT) {
            // The next column starts after as many items as a column holds.
            const int inColumn = l.lv->ClientHeight() / l.lv->IconCellSize().height();
            to = inColumn < 10 ? c.from + inColumn : c.from;
        }
        EXPECT_EQ(l.key(c.key), to);
        EXPECT_TRUE(l.lv->Items()->Item(to)->Selected());
    }
    // Without a focused item a letter selects nothing, a move key the first item.
    {
        IconList l(vsIcon, 10, 240, 200);
        EXPECT_EQ(l.key('A'), -1);
        EXPECT_EQ(l.lv->Selected(), nullptr);
        EXPECT_EQ(l.key(VK_DOWN), 0);
    }
    // Down through a view too low for all rows: the focused cell always shows whole.
    IconList l(vsIcon, 30, 240, 150);
    l.lv->Items()->Item(0)->SetFocused(true);
    for (int i = 0; i < 9; ++i) {
        const int f = l.key(VK_DOWN);
        const TRect r = l.cell(f);
        EXPECT_GE(r.Top, 0) << "focus " << f;
        EXPECT_LE(r.Bottom, l.lv->ClientHeight()) << "focus " << f;
    }
    EXPECT_GT(l.lv->GetScrollPos(sbVertical), 0);
}

TEST(ListViewIconLayout, ARealClickThroughTheXServerSelectsTheItemInTheSecondRow)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "needs QUILLORY_XTEST under an X server";
    IconList l(vsIcon, 10, 240, 200);
    const int per = l.lv->ClientWidth() / l.lv->IconCellSize().width();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(l.form.Handle()->windowHandle()));
    const int target = per + 1;  // second row, second cell
    const TPoint p = l.iconMiddle(target);
    const QPoint g = l.lv->Handle()->mapToGlobal(QPoint(p.X, p.Y));
    testsupport::ClickAt(Point(g.x(), g.y()));
    ASSERT_TRUE(testsupport::WaitUntil([&l, target] { return l.lv->Selected() && l.lv->Selected()->Index() == target; },
                                       10000))
        << "selected: " << (l.lv->Selected() ? l.lv->Selected()->Index() : -1);
}
