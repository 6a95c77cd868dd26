// A change of one row repaints that row alone: the download list changes a row for every block a
// transfer receives, with thousands of other rows in the list. And a selected row's cells show.
#include "platform/gui/ComCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/WinApi.h"
#include <QColor>
#include <QImage>
#include <QSet>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {
struct RowList {
    TForm form;
    TListView* lv;
    QList<int> drawn;  // rows drawn, in order, since the last clear
    explicit RowList(TViewStyle style)
    {
        form.SetBounds(0, 0, 320, 220);
        lv = new TListView(&form);
        lv->SetParent(&form);
        lv->SetBounds(10, 10, 300, 200);
        lv->SetViewStyle(style);
        for (int w : {120, 100}) {
            TListColumn* c = lv->Columns()->Add();
            c->SetCaption(QStringLiteral("Col %1").arg(w));
            c->SetWidth(w);
        }
        for (int i = 0; i < 200; ++i) {
            TListItem* it = lv->Items()->Add();
            it->SetCaption(QStringLiteral("row %1").arg(i));
            it->SubItems()->Add(QStringLiteral("status %1").arg(i));
        }
        lv->OnAdvancedCustomDrawItem = [this](TCustomListView*, TListItem* item, unsigned, TCustomDrawStage, bool&) {
            drawn.append(item->Index());
        };
        form.Show();
        settle();
    }
    // Runs what is pending and forgets which rows it drew.
    void settle()
    {
        UpdateWindow(lv->Handle());
        drawn.clear();
    }
    TRect pending() const
    {
        TRect r{};
        GetUpdateRect(lv->Handle(), &r, false);
        return r;
    }
};
}  // namespace

TEST(ListViewRowPaint, AChangedRowRepaintsAloneAndARowOutOfViewRepaintsNothing)
{
    for (TViewStyle style : {vsReport, vsList, vsSmallIcon, vsIcon}) {
        SCOPED_TRACE(int(style));
        RowList l(style);
        const int visible = l.lv->VisibleRowCount();  // rows of cells in the icon view
        ASSERT_GT(visible, 0);
        // Below the view, or in the list style in a column right of it.
        const TRect far = l.lv->GetItemRect(180, drBounds);
        ASSERT_TRUE(far.Top > l.lv->ClientHeight() || far.Left > l.lv->ClientWidth()) << "the test needs rows out of view";
        ASSERT_LT(l.lv->GetItemRect(2, drBounds).Bottom, l.lv->ClientHeight()) << "the test needs the third row in view";

        // A visible row: its band is the only part marked, and only it is drawn again.
        // (The list style's columns are as wide as the widest caption: a wider one would widen them
        // all and repaint the whole list, so its new captions are narrower than "row 199".)
        TListItem* third = l.lv->Items()->Item(2);
        if (style == vsReport)
            third->SubItems()->SetStrings(0, QStringLiteral("42 %"));
        else
            third->SetCaption(style == vsList ? QStringLiteral("row 2a") : QStringLiteral("renamed"));
        const TRect bounds = l.lv->GetItemRect(2, drBounds);
        const TRect marked = l.pending();
        EXPECT_LE(marked.Top, bounds.Top);
        EXPECT_GE(marked.Bottom, bounds.Bottom);
        EXPECT_LT(marked.Bottom - marked.Top, 2 * (bounds.Bottom - bounds.Top)) << "more than the row was marked";
        UpdateWindow(l.lv->Handle());
        EXPECT_TRUE(l.drawn.contains(2));
        for (int i : l.drawn)  // the icon view draws the cells beside it in the band, clipped
            EXPECT_EQ(l.lv->GetItemRect(i, drBounds).Top, bounds.Top) << "row " << i << " was drawn too";
        l.drawn.clear();

        // A row below the view: nothing to repaint.
        l.lv->Items()->Item(180)->SetCaption(style == vsList ? QStringLiteral("row far") : QStringLiteral("far away"));
        TRect none{};
        EXPECT_FALSE(GetUpdateRect(l.lv->Handle(), &none, false));
        UpdateWindow(l.lv->Handle());
        EXPECT_TRUE(l.drawn.isEmpty());

        // A whole repaint still draws every row in view, in order.
        l.lv->Invalidate();
        UpdateWindow(l.lv->Handle());
        ASSERT_FALSE(l.drawn.isEmpty());
        EXPECT_EQ(l.drawn.front(), 0);
        EXPECT_GE(l.drawn.size(), visible);
    }
}

TEST(ListViewRowPaint, ARowScrolledIntoViewShowsItsNewText)
{
    RowList l(vsReport);
    l.lv->Items()->Item(120)->SubItems()->SetStrings(0, QStringLiteral("changed while hidden"));
    l.settle();
    l.lv->Scroll(0, 110 * (l.lv->GetItemRect(1, drBounds).Top - l.lv->GetItemRect(0, drBounds).Top));
    UpdateWindow(l.lv->Handle());
    EXPECT_TRUE(l.drawn.contains(120)) << "the scroll repaints the rows that come into view";
}

TEST(ListViewRowPaint, ASelectedRowsCellsShowWhetherOrNotTheWholeRowIsSelected)
{
    // Only the caption wears the selection unless the whole row is selected: the other cells stay
    // on the list's own background, so their text keeps the list's colour.
    for (const bool rowSelect : {false, true}) {
        SCOPED_TRACE(rowSelect ? "whole row" : "caption only");
        RowList l(vsReport);
        l.lv->SetHideSelection(false);
        l.lv->SetRowSelect(rowSelect);
        l.lv->Items()->Item(1)->SetSelected(true);
        l.settle();
        const QImage shown = GrabWindowSurface(l.lv->Handle());
        const TRect cell = l.lv->SubItemRect(1, 1, drLabel);
        const QColor back = ToQColor(rowSelect ? clHighlight : l.lv->Color());
        const QColor text = ToQColor(rowSelect ? clHighlightText : l.lv->Font()->Color());
        ASSERT_NE(back, text);
        // The cell's text: its pixels nearer the text colour than the background.
        int inText = 0, other = 0;
        const auto distance = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        for (int y = cell.Top; y < cell.Bottom; ++y)
            for (int x = cell.Left; x < cell.Right; ++x) {
                const QColor c = shown.pixelColor(x, y);
                if (distance(c, text) < distance(c, back))
                    ++inText;
                else if (c != back)
                    ++other;
            }
        EXPECT_GT(inText, 20) << "the cell \"status 1\" shows no text (" << other << " other pixels)";
        EXPECT_EQ(shown.pixelColor(cell.Right - 2, cell.Top + 1), back);
    }
}
