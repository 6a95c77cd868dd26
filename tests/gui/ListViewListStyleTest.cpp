// The list view's list style: items down columns that scroll sideways. The move keys go by the
// columns (Left, Right), by the items across the columns' ends (Up, Down) and by the columns in
// view (PageUp, PageDown); the view scrolls sideways to keep the focused item whole in view, and
// the mouse wheel scrolls it a column a notch. Beside it, the report view, whose Left and Right
// scroll it sideways while its columns are wider than its client.
#include "platform/gui/ComCtrls.h"
#include "platform/gui/CommCtrl.h"
#include "platform/gui/Forms.h"
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/WinApi.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <vector>

namespace {
// Five rows to a column and three columns whole in view (measured from the font, so the table
// holds whatever font the machine gives).
constexpr int kRows = 5, kInView = 3;

struct ListStyle {
    TForm form;
    TListView* lv;
    ListStyle(int Count, TViewStyle Style = vsList)
    {
        form.SetBounds(30, 30, 800, 400);
        lv = new TListView(&form);
        lv->SetParent(&form);
        lv->SetViewStyle(Style);
        for (int i = 0; i < Count; ++i)
            lv->Items()->Add()->SetCaption(QStringLiteral("item %1").arg(i));
        const int rh = lv->RowHeight();
        const int cw = Style == vsList ? lv->ListColumnWidth() : 200;
        // Half a row and half a column more than whole ones: the halves are not counted.
        lv->SetBounds(10, 10, kInView * cw + cw / 2, lv->HeaderHeight() + kRows * rh + rh / 2);
        form.Show();
        UpdateWindow(lv->Handle());
    }
    int focused() const { return lv->ItemFocused() ? lv->ItemFocused()->Index() : -1; }
    int firstColumn() const { return lv->GetScrollPos(sbHorizontal); }
    void focus(int Index)
    {
        lv->Items()->Item(Index)->SetSelected(true);
        lv->Items()->Item(Index)->SetFocused(true);
    }
    void key(int Key) { SendMessage(lv->Handle(), WM_KEYDOWN, Key, 0); }
};
}  // namespace

TEST(ListViewListStyle, MoveKeysGoByColumnsAndItemsAndTheViewFollowsTheFocus)
{
    // 38 items: eight columns, the last holding three (35, 36, 37); at most five columns to the
    // left of the three in view.
    constexpr int kCount = 38;
    {
        ListStyle probe(kCount);
        ASSERT_EQ(probe.lv->VisibleRowCount(), kRows);
        ASSERT_EQ(probe.lv->Perform(LVM_GETCOUNTPERPAGE, 0, 0), kRows * kInView);
        ASSERT_EQ(probe.lv->ListColumnCount(), 8);
    }
    struct Case {
        int firstColumn;  // the first column in view before the key
        int from;         // the focused item before the key, -1 none
        int key;
        int to;           // the focused item after it
        int column;       // the first column in view after it
    };
    const Case cases[] = {
        // Left and Right: the same row of the next or the previous column.
        {0, 0, VK_RIGHT, 5, 0},
        {0, 12, VK_RIGHT, 17, 1},   // into the fourth column: the view moves one column
        {2, 12, VK_LEFT, 7, 1},     // into the column left of the view
        {0, 3, VK_LEFT, 3, 0},      // no column before the first
        {5, 33, VK_RIGHT, 33, 5},   // the shorter last column has no item in that row
        {5, 32, VK_RIGHT, 37, 5},   // it has one in this row
        {5, 37, VK_RIGHT, 37, 5},
        // Up and Down: the item before or after, across the ends of the columns.
        {0, 4, VK_DOWN, 5, 0},
        {0, 14, VK_DOWN, 15, 1},
        {1, 5, VK_UP, 4, 0},
        {0, 0, VK_UP, 0, 0},
        {5, 37, VK_DOWN, 37, 5},
        // Home and End.
        {3, 17, VK_HOME, 0, 0},
        {0, 2, VK_END, 37, 5},
        // PageDown and PageUp: the items of the columns in view.
        {0, 2, VK_NEXT, 17, 1},
        {0, 30, VK_NEXT, 37, 5},
        {5, 35, VK_PRIOR, 20, 4},
        {3, 16, VK_PRIOR, 1, 0},
        // Nothing focused: the first item takes the focus.
        {2, -1, VK_RIGHT, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first column " << c.firstColumn << ", from " << c.from << ", key "
                                        << c.key);
        ListStyle l(kCount);
        if (c.from >= 0)
            l.focus(c.from);
        l.lv->Scroll(c.firstColumn, 0);
        ASSERT_EQ(l.firstColumn(), c.firstColumn);
        l.key(c.key);
        EXPECT_EQ(l.focused(), c.to);
        EXPECT_TRUE(l.lv->Items()->Item(c.to)->Selected());
        EXPECT_EQ(l.firstColumn(), c.column);
        // The focused item lies whole in the client, in its column and row.
        const TRect r = l.lv->GetItemRect(c.to, drBounds);
        const int w = l.lv->ListColumnWidth(), rh = l.lv->RowHeight();
        EXPECT_EQ(r, Rect((c.to / kRows - c.column) * w, (c.to % kRows) * rh, (c.to / kRows - c.column + 1) * w,
                          (c.to % kRows + 1) * rh));
        EXPECT_GE(r.Left, 0);
        EXPECT_LE(r.Right, l.lv->ClientWidth());
    }
}

TEST(ListViewListStyle, TheOtherViewsKeepTheirKeys)
{
    // The report view: Left and Right move no focus, a page is the rows in view.
    ListStyle l(38, vsReport);
    ASSERT_EQ(l.lv->VisibleRowCount(), kRows);
    l.focus(2);
    l.key(VK_RIGHT);
    EXPECT_EQ(l.focused(), 2);
    l.key(VK_LEFT);
    EXPECT_EQ(l.focused(), 2);
    l.key(VK_NEXT);
    EXPECT_EQ(l.focused(), 2 + kRows);
    l.key(VK_PRIOR);
    EXPECT_EQ(l.focused(), 2);
    l.key(VK_DOWN);
    EXPECT_EQ(l.focused(), 3);
}

namespace {
// The report view with four columns of 250 px, wider together than its client (about 700 px);
// every item shows text in each column.
struct WideReport : ListStyle {
    WideReport() : ListStyle(38, vsReport)
    {
        for (int c = 0; c < 4; ++c) {
            TListColumn* col = lv->Columns()->Add();
            col->SetCaption(QStringLiteral("column %1").arg(c));
            col->SetWidth(250);
        }
        for (int i = 0; i < lv->Items()->Count(); ++i)
            for (int c = 1; c < 4; ++c)
                lv->Items()->Item(i)->SubItems()->Add(QStringLiteral("cell %1.%2").arg(i).arg(c));
        UpdateWindow(lv->Handle());
    }
    int scrolled() const { return lv->GetScrollPos(sbHorizontal); }
    // A sideways line: an average character of the list's font.
    int line() const { return QFontMetrics(lv->Font()->ToQFont()).averageCharWidth(); }
};
}  // namespace

TEST(ListViewListStyle, LeftAndRightScrollTheReportSidewaysWhileItsColumnsAreWider)
{
    WideReport probe;
    const int line = probe.line(), far = 1000 - probe.lv->ClientWidth();
    ASSERT_GT(line, 0);
    ASSERT_GT(far, 2 * line) << "the columns must be wider than the client";
    struct Case {
        const char* what;
        bool narrow;  // the columns fit the client
        int from;     // the sideways scroll before the key
        int key;
        int to;       // and after it
    };
    const Case cases[] = {
        {"right from the left edge", false, 0, VK_RIGHT, line},
        {"left", false, 2 * line, VK_LEFT, line},
        {"left at the left edge", false, 0, VK_LEFT, 0},
        {"right at the right edge", false, far, VK_RIGHT, far},
        {"left from the right edge", false, far, VK_LEFT, far - line},
        {"the columns fit: nothing to scroll", true, 0, VK_RIGHT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WideReport r;
        if (c.narrow)
            for (int i = 0; i < 4; ++i)
                r.lv->Columns()->Items(i)->SetWidth(100);
        r.focus(5);
        r.lv->Scroll(c.from, 0);
        ASSERT_EQ(r.scrolled(), c.from);
        r.key(c.key);
        EXPECT_EQ(r.scrolled(), c.to);
        // Neither the focus nor the rows move.
        EXPECT_EQ(r.focused(), 5);
        EXPECT_EQ(r.lv->TopIndex(), 0);
    }
}

TEST(ListViewListStyle, PartsOfAWheelNotchAddUpToAStep)
{
    // A notch is 120; a finer wheel or a touchpad sends parts of it. Turns away from the user
    // scroll on: in the list view a column a notch, in the report view three rows.
    struct Case {
        TViewStyle style;
        std::vector<int> deltas;
        int moved;  // columns (list view) or rows (report view) scrolled on
    };
    const Case cases[] = {
        {vsList, {-120}, 1},
        {vsList, {-240}, 2},
        {vsList, {-40, -40}, 0},
        {vsList, {-40, -40, -40}, 1},
        {vsList, {-30, -30, -30, -30, -60}, 1},
        {vsList, {-100, 40, -100}, 0},  // the turn back starts the count anew
        {vsReport, {-20}, 0},
        {vsReport, {-20, -20}, 1},
        {vsReport, {-120}, 3},
        {vsReport, {-10, -10, -10, -10, -10, -10, -10, -10, -10, -10, -10, -10}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << int(c.style) << ", " << c.deltas.size() << " turns from "
                                        << c.deltas.front());
        ListStyle l(38, c.style);
        for (int d : c.deltas)
            SendMessage(l.lv->Handle(), WM_MOUSEWHEEL, MakeWParam(0, d), 0);
        EXPECT_EQ(c.style == vsList ? l.firstColumn() : l.lv->TopIndex(), c.moved);
    }
}

TEST(ListViewListStyle, RealKeysAndTheWheelThroughTheXServerMoveTheFocusAndTheView)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "needs QUILLORY_XTEST under an X server";
    ListStyle l(38);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(l.form.Handle()->windowHandle()));
    // A click on item 12 (third column, third row) focuses it and gives the list the keyboard.
    const TRect r = l.lv->GetItemRect(12, drLabel);
    const QPoint g = l.lv->Handle()->mapToGlobal(QPoint(r.Left + 3, (r.Top + r.Bottom) / 2));
    testsupport::ClickAt(Point(g.x(), g.y()));
    ASSERT_TRUE(testsupport::WaitUntil([&l] { return l.focused() == 12; }, 10000)) << "focused: " << l.focused();
    testsupport::PressKeys("Right");
    ASSERT_TRUE(testsupport::WaitUntil([&l] { return l.focused() == 17 && l.firstColumn() == 1; }, 10000))
        << "focused: " << l.focused() << ", first column " << l.firstColumn();
    testsupport::PressKeys("Next");
    ASSERT_TRUE(testsupport::WaitUntil([&l] { return l.focused() == 32 && l.firstColumn() == 4; }, 10000))
        << "focused: " << l.focused() << ", first column " << l.firstColumn();
    // A notch of the wheel towards the user and one away move the view a column, not the focus.
    testsupport::XdoTool({"click", "4"});
    ASSERT_TRUE(testsupport::WaitUntil([&l] { return l.firstColumn() == 3; }, 10000)) << l.firstColumn();
    testsupport::XdoTool({"click", "5"});
    ASSERT_TRUE(testsupport::WaitUntil([&l] { return l.firstColumn() == 4; }, 10000)) << l.firstColumn();
    EXPECT_EQ(l.focused(), 32);
    // The X server shows it: item 32 selected in the third column in view, none in the column
    // right of it, where it stood before the last notch.
    const TRect label = l.lv->GetItemRect(32, drLabel);
    const int cw = l.lv->ListColumnWidth();
    ASSERT_EQ(label.Left / cw, 2);
    const QRgb highlight = ToQColor(clHighlight).rgb();
    const auto highlighted = [&l, highlight](const TRect& R) {
        const QRect area = QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top)
                               .intersected(QRect(0, 0, l.lv->ClientWidth(), l.lv->ClientHeight()));
        const QPoint at = l.lv->Handle()->mapToGlobal(area.topLeft());
        const QImage shown =
            QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), area.width(), area.height()).toImage();
        int n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                n += (shown.pixel(x, y) & 0xFFFFFF) == (highlight & 0xFFFFFF);
        return n;
    };
    const int area = (label.Right - label.Left) * (label.Bottom - label.Top);
    const TRect before = Rect(label.Left + cw, label.Top, label.Right + cw, label.Bottom);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return highlighted(label) > area / 3 && highlighted(before) == 0; }, 10000))
        << "highlight at item 32: " << highlighted(label) << " of " << area << ", a column right: "
        << highlighted(before);
    EXPECT_TRUE(testsupport::TakeScreenshot(QRect(l.lv->Handle()->mapToGlobal(QPoint(0, 0)),
                                                  QSize(l.lv->Width(), l.lv->Height()))));
}

TEST(ListViewListStyle, RealLeftAndRightThroughTheXServerScrollTheReportSideways)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "needs QUILLORY_XTEST under an X server";
    WideReport r;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(r.form.Handle()->windowHandle()));
    const int line = r.line();
    // The X server's picture of item 0's row, as wide as the client.
    const TRect row0 = r.lv->GetItemRect(0, drBounds);
    const auto shownRow = [&r, &row0] {
        const QPoint at = r.lv->Handle()->mapToGlobal(QPoint(0, row0.Top));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), r.lv->ClientWidth(), row0.Bottom - row0.Top)
            .toImage();
    };
    // A click on item 3 focuses it and gives the list the keyboard.
    const TRect label = r.lv->GetItemRect(3, drLabel);
    const QPoint g = r.lv->Handle()->mapToGlobal(QPoint(label.Left + 3, (label.Top + label.Bottom) / 2));
    testsupport::ClickAt(Point(g.x(), g.y()));
    ASSERT_TRUE(testsupport::WaitUntil([&r] { return r.focused() == 3; }, 10000)) << "focused: " << r.focused();
    const QImage before = shownRow();
    testsupport::XdoTool({"key", "Right", "Right", "Right"});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return r.scrolled() == 3 * line; }, 10000))
        << "scrolled " << r.scrolled() << ", a line " << line;
    testsupport::PressKeys("Left");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return r.scrolled() == 2 * line; }, 10000))
        << "scrolled " << r.scrolled() << ", a line " << line;
    EXPECT_EQ(r.focused(), 3);
    EXPECT_EQ(r.lv->TopIndex(), 0);
    // The screen shows the row moved left by two lines: what stood at x + 2 lines now stands at x.
    const int shift = 2 * line;
    const auto movedBy = [&before, shift](const QImage& after) {
        int differ = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x + shift < after.width(); ++x)
                differ += after.pixel(x, y) != before.pixel(x + shift, y);
        return differ;
    };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return movedBy(shownRow()) == 0; }, 10000))
        << movedBy(shownRow()) << " pixels differ from the row moved by " << shift;
    EXPECT_NE(shownRow(), before) << "the row on the screen did not move";
    EXPECT_TRUE(testsupport::TakeScreenshot(QRect(r.lv->Handle()->mapToGlobal(QPoint(0, 0)),
                                                  QSize(r.lv->Width(), r.lv->Height()))));
}
