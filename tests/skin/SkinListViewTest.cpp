// The skinned list view with its external skinned bars and its header painted from the skin, and
// the skinned splitter.
#include "ControlFixture.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinListView.h"
#include "Components/skin/SkinPanels.h"
#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/SkinSplitter.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/CommCtrl.h"
#include <QCoreApplication>
#include <QFontMetrics>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ControlFixture;
using SkinKit::PixelIs;

namespace {
class TestListView : public TspSkinCustomListView {
public:
    using TspSkinCustomListView::TspSkinCustomListView;
    using TspSkinCustomListView::DrawSection;
};

struct Scene {
    TForm form;
    TspSkinData* sd;
    TspSkinPanel* host;
    TestListView* list;
    TspSkinScrollBar* bar;
    Scene()
    {
        form.SetBounds(40, 40, 500, 400);
        sd = Store(&form);
        host = new TspSkinPanel(&form);
        host->SetParent(&form);
        host->SetBorderStyle(bvNone);
        host->SetBounds(10, 10, 300, 200);
        bar = new TspSkinScrollBar(&form);
        bar->SetKind(sbVertical);
        bar->SetParent(host);
        bar->SetWidth(16);
        bar->SetAlign(alRight);
        list = new TestListView(&form);
        list->SetParent(host);
        list->SetAlign(alClient);
        list->SetViewStyle(vsReport);
        list->Columns()->Add()->SetCaption("Title");
        list->Columns()->Items(0)->SetWidth(150);
        list->Columns()->Add()->SetCaption("Status");
        list->Columns()->Items(1)->SetWidth(80);
        list->SetVScrollBar(bar);
    }
    // A horizontal bar along the host's bottom edge, made the list's horizontal bar.
    TspSkinScrollBar* addHBar()
    {
        auto* hbar = new TspSkinScrollBar(&form);
        hbar->SetKind(sbHorizontal);
        hbar->SetParent(host);
        hbar->SetHeight(16);
        hbar->SetAlign(alBottom);
        list->SetHScrollBar(hbar);
        return hbar;
    }
    void rows(int n)
    {
        for (int i = 0; i < n; ++i)
            list->Items()->Add()->SetCaption(QStringLiteral("row %1").arg(i));
    }
};
}  // namespace

TEST(SkinListView, VerticalBarFollowsTheRows)
{
    Scene s;
    ShowForm(s.form);
    s.rows(3);
    EXPECT_FALSE(s.bar->Visible());
    EXPECT_EQ(s.list->Width(), 300);
    s.rows(30);
    ASSERT_TRUE(s.bar->Visible());
    EXPECT_EQ(s.bar->PageSize(), s.list->VisibleRowCount());
    EXPECT_EQ(s.bar->SmallChange(), 1);
    EXPECT_EQ(s.bar->LargeChange(), s.list->VisibleRowCount());
    EXPECT_EQ(s.list->Width(), 284);  // the parent realigned around the bar
    // One position of the bar is one row of the report.
    s.bar->SetPosition(1);
    EXPECT_EQ(s.list->TopIndex(), 1);
    s.bar->SetPosition(4);
    EXPECT_EQ(s.list->TopIndex(), 4);
    s.list->SetVScrollBar(nullptr);
    s.list->SetVScrollBar(s.bar);
    while (s.list->Items()->Count() > 2)
        s.list->Items()->Delete(s.list->Items()->Count() - 1);
    EXPECT_FALSE(s.bar->Visible());
    EXPECT_EQ(s.list->Width(), 300);
    // A bar that is freed is forgotten.
    delete s.bar;
    s.rows(30);
    EXPECT_EQ(s.list->VScrollBar(), nullptr);
}

// A list view too small to show a row (under 6 pixels either way) leaves its bars as they are;
// grown, its bar follows the rows again.
TEST(SkinListView, ATinyListLeavesItsBarsAlone)
{
    Scene s;
    s.list->SetAlign(alNone);
    s.list->SetBounds(0, 0, 5, 5);
    ShowForm(s.form);
    s.rows(30);
    EXPECT_FALSE(s.bar->Visible());
    s.list->SetBounds(0, 0, 200, 5);
    EXPECT_FALSE(s.bar->Visible());
    s.list->SetBounds(0, 0, 200, 60);
    EXPECT_TRUE(s.bar->Visible());
}

// The icon views: both bars count pixels of the laid-out cells, a step is half a cell, and a bar
// moved by some positions scrolls the list by as many pixels.
TEST(SkinListView, IconViewBarsFollowTheCells)
{
    Scene s;
    TspSkinScrollBar* hbar = s.addHBar();
    ShowForm(s.form);
    for (TViewStyle style : {vsIcon, vsSmallIcon}) {
        SCOPED_TRACE(int(style));
        s.list->Items()->Clear();
        s.list->Arrange(arAlignTop);
        s.list->SetViewStyle(style);
        s.rows(60);
        const QSize cell = s.list->IconCellSize();
        int mn = 0, mx = 0;
        s.list->GetScrollRange(sbVertical, mn, mx);
        ASSERT_GT(mx, s.list->Height());
        ASSERT_TRUE(s.bar->Visible());
        EXPECT_FALSE(hbar->Visible()) << "the rows fit the width";
        EXPECT_EQ(s.bar->SmallChange(), cell.height() / 2);
        EXPECT_EQ(s.bar->LargeChange(), cell.height() / 2);
        EXPECT_EQ(s.bar->PageSize(), s.list->Height());
        EXPECT_EQ(s.bar->Max(), mx);
        s.bar->SetPosition(5);
        EXPECT_EQ(s.list->GetScrollPos(sbVertical), 5);
        EXPECT_EQ(s.list->GetItemRect(0, drBounds).Top, -5);
        s.bar->SetPosition(0);
        // In columns the cells run sideways: the horizontal bar shows, the vertical one goes.
        s.list->Arrange(arAlignLeft);
        ASSERT_TRUE(hbar->Visible());
        EXPECT_FALSE(s.bar->Visible());
        s.list->GetScrollRange(sbHorizontal, mn, mx);
        EXPECT_EQ(hbar->Max(), mx);
        hbar->SetPosition(9);
        EXPECT_EQ(s.list->GetItemRect(0, drBounds).Left, -9);
    }
}

// The list style: the items run down the columns, one column after the other; the vertical bar
// stays hidden, the horizontal bar shows while not every item is in view, a position of it is a
// column (a page the columns the width holds), and moving it scrolls by whole columns.
TEST(SkinListView, ListStyleRunsDownColumnsAndScrollsSideways)
{
    Scene s;
    TspSkinScrollBar* hbar = s.addHBar();
    s.list->SetViewStyle(vsList);
    ShowForm(s.form);
    s.rows(4);
    EXPECT_FALSE(hbar->Visible()) << "four items fit";
    EXPECT_FALSE(s.bar->Visible());
    const int n = 100;
    s.rows(n - 4);
    const int rows = s.list->VisibleRowCount();
    const int w = RectWidth(s.list->GetItemRect(0, drBounds)), rh = s.list->RowHeight();
    ASSERT_GT(w, 0);
    const int columns = (n + rows - 1) / rows;
    ASSERT_GT(columns, s.list->Width() / w + 3) << "the case needs more columns than fit";
    EXPECT_FALSE(s.bar->Visible()) << "no vertical bar in the list style";
    ASSERT_TRUE(hbar->Visible());
    EXPECT_EQ(s.list->Height(), 200 - 16) << "the parent realigned around the bar";
    EXPECT_EQ(rows, (200 - 16) / rh);
    EXPECT_EQ(hbar->Max(), columns - 1);
    EXPECT_EQ(hbar->PageSize(), s.list->Width() / w);
    EXPECT_EQ(hbar->SmallChange(), 1);
    EXPECT_EQ(hbar->LargeChange(), 1);
    EXPECT_EQ(s.list->Perform(LVM_GETCOUNTPERPAGE, 0, 0), rows * (s.list->ClientWidth() / w));
    // Down the first column, then on at the top of the next.
    EXPECT_EQ(s.list->GetItemRect(rows - 1, drBounds), Rect(0, (rows - 1) * rh, w, rows * rh));
    EXPECT_EQ(s.list->GetItemRect(rows, drBounds), Rect(w, 0, 2 * w, rh));
    EXPECT_EQ(s.list->GetItemRect(2 * rows + 1, drBounds), Rect(2 * w, rh, 3 * w, 2 * rh));

    // On the screen: the second column's first item, then scrolled one column to the left edge.
    const QImage before = Surface(static_cast<TWinControl*>(s.list));
    const QRect second(w, 0, w, rows * rh);
    const QImage secondColumn = before.copy(second);
    int ink = 0;
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < w; ++x)
            ink += secondColumn.pixel(x, y) != before.pixel(w - 1, rows * rh - 1);
    EXPECT_GT(ink, 10) << "the caption of item " << rows << " is drawn in the second column";
    hbar->SetPosition(1);
    EXPECT_EQ(s.list->GetScrollPos(sbHorizontal), 1);
    EXPECT_EQ(s.list->TopIndex(), rows);
    const QImage after = Surface(static_cast<TWinControl*>(s.list));
    EXPECT_EQ(after.copy(QRect(0, 0, w, rows * rh)), secondColumn) << "the second column moved to the left edge";
    // Two positions on are two columns on; the bar cannot pass the last page.
    hbar->SetPosition(3);
    EXPECT_EQ(s.list->GetItemRect(3 * rows, drBounds).Left, 0);
    hbar->SetPosition(hbar->Max());
    EXPECT_EQ(s.list->GetScrollPos(sbHorizontal), columns - s.list->ClientWidth() / w);
    EXPECT_EQ(s.list->GetItemRect(n - 1, drBounds).Right <= s.list->ClientWidth(), true) << "the last column whole in view";
    hbar->SetPosition(0);
    EXPECT_EQ(s.list->TopIndex(), 0);

    // Down to what fits: the bar goes and the list takes its place.
    while (s.list->Items()->Count() > rows)
        s.list->Items()->Delete(s.list->Items()->Count() - 1);
    EXPECT_FALSE(hbar->Visible());
    EXPECT_FALSE(s.bar->Visible());
    EXPECT_EQ(s.list->Height(), 200);
}

TEST(SkinListView, ListStyleKeysScrollTheViewAndTheBarFollows)
{
    Scene s;
    auto* hbar = new TspSkinScrollBar(&s.form);
    hbar->SetKind(sbHorizontal);
    hbar->SetParent(s.host);
    hbar->SetHeight(16);
    hbar->SetAlign(alBottom);
    s.list->SetHScrollBar(hbar);
    s.list->SetViewStyle(vsList);
    ShowForm(s.form);
    s.rows(100);
    ASSERT_TRUE(hbar->Visible());
    const int rows = s.list->VisibleRowCount();
    const int inView = s.list->ClientWidth() / s.list->ListColumnWidth();
    const int columns = s.list->ListColumnCount();
    ASSERT_GE(inView, 1);
    ASSERT_GT(columns, inView + 2) << "the case needs columns out of view";
    QWidget* w = s.list->Handle();
    s.list->SetFocus();
    const auto press = [w](Qt::Key k) {
        QTest::keyClick(w, k);
        QCoreApplication::processEvents();
    };
    const auto focused = [&s] { return s.list->ItemFocused() ? s.list->ItemFocused()->Index() : -1; };
    // Right from the first item walks the first row, a column a key; the bar follows the view.
    press(Qt::Key_Home);
    ASSERT_EQ(focused(), 0);
    for (int c = 1; c <= inView; ++c)
        press(Qt::Key_Right);
    EXPECT_EQ(focused(), inView * rows);
    EXPECT_EQ(s.list->GetScrollPos(sbHorizontal), 1);
    EXPECT_EQ(hbar->Position(), 1);
    press(Qt::Key_End);
    EXPECT_EQ(focused(), 99);
    EXPECT_EQ(hbar->Position(), columns - inView);
    press(Qt::Key_PageUp);
    EXPECT_EQ(focused(), 99 - inView * rows);
    EXPECT_EQ(hbar->Position(), (99 - inView * rows) / rows);
    press(Qt::Key_Left);
    EXPECT_EQ(focused(), 99 - (inView + 1) * rows);
    EXPECT_EQ(hbar->Position(), (99 - (inView + 1) * rows) / rows);
    // And the bar moves the view back under a focus that stays.
    hbar->SetPosition(0);
    EXPECT_EQ(s.list->TopIndex(), 0);
    EXPECT_EQ(focused(), 99 - (inView + 1) * rows);

    // Lower, the list holds fewer rows a column and so more columns: the rectangles, the range and
    // the view follow; the item first in view stays in the first column in view.
    hbar->SetPosition(2);
    const int top = s.list->TopIndex();
    ASSERT_EQ(top, 2 * rows);
    s.host->SetHeight(s.host->Height() - 3 * s.list->RowHeight());
    const int fewer = s.list->VisibleRowCount();
    ASSERT_LT(fewer, rows);
    const int moreColumns = (100 + fewer - 1) / fewer;
    EXPECT_EQ(hbar->Max(), moreColumns - 1);
    EXPECT_EQ(hbar->Position(), top / fewer);
    EXPECT_EQ(s.list->GetScrollPos(sbHorizontal), top / fewer);
    const int rh = s.list->RowHeight(), cw = s.list->ListColumnWidth();
    EXPECT_EQ(s.list->GetItemRect(top, drBounds).Left, 0);
    const int i = (top / fewer + 1) * fewer + 1;  // second row of the second column in view
    EXPECT_EQ(s.list->GetItemRect(i, drBounds), Rect(cw, rh, 2 * cw, 2 * rh));
}

// The report view (the download list): with columns wider than the list, Left and Right scroll it
// sideways by a line and the horizontal bar follows.
TEST(SkinListView, ReportKeysScrollSidewaysAndTheBarFollows)
{
    Scene s;
    TspSkinScrollBar* hbar = s.addHBar();
    s.list->Columns()->Items(0)->SetWidth(400);
    ShowForm(s.form);
    s.rows(5);
    ASSERT_TRUE(hbar->Visible());
    s.list->Items()->Item(2)->SetFocused(true);
    s.list->SetFocus();
    const int line = QFontMetrics(s.list->Font()->ToQFont()).averageCharWidth();
    QWidget* w = s.list->Handle();
    const auto press = [w](Qt::Key k) {
        QTest::keyClick(w, k);
        QCoreApplication::processEvents();
    };
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    EXPECT_EQ(s.list->GetScrollPos(sbHorizontal), 2 * line);
    EXPECT_EQ(hbar->Position(), 2 * line);
    press(Qt::Key_Left);
    EXPECT_EQ(s.list->GetScrollPos(sbHorizontal), line);
    EXPECT_EQ(hbar->Position(), line);
    EXPECT_EQ(s.list->ItemFocused(), s.list->Items()->Item(2));
}

TEST(SkinListView, HeaderSectionFitsItsCaptionWithDots)
{
    Scene s;
    ShowForm(s.form);
    TListColumn* col = s.list->Columns()->Items(0);
    const QString caption = "A caption far too long for its column";
    col->SetCaption(caption);
    const int w = 90, h = 20;
    const auto draw = [&](const QString& text, int width) {
        col->SetCaption(text);
        TBitmap b(width, h);
        s.list->DrawSection(b.Canvas(), col, false, Rect(0, 0, width, h));
        return b.ToImage().copy(0, 0, w, h);
    };
    // The longest beginning that fits with "..." in the text rectangle (5 px in at both sides).
    TBitmap m(1, 1);
    m.Canvas()->Font()->Assign(s.list->Font());
    QString fitted;
    for (int n = caption.size(); n >= 0; --n) {
        const QString t = caption.left(n) + "...";
        if (m.Canvas()->TextWidth(t) <= w - 10) {
            fitted = t;
            break;
        }
    }
    ASSERT_FALSE(fitted.isEmpty());
    EXPECT_EQ(draw(caption, w), draw(fitted, w));
    // A column wide enough shows the whole caption.
    EXPECT_NE(draw(caption, 400), draw(fitted, 400));
}

TEST(SkinListView, HeaderPressAndDividerDrag)
{
    Scene s;
    s.rows(3);
    QWindow* w = ShowForm(s.form);
    HWND h = s.list->HeaderHandle();
    ASSERT_NE(h, nullptr);
    TWinControl* header = FindControl(h);
    ASSERT_NE(header, nullptr);
    const TPoint origin = s.list->ClientToScreen(Point(header->Left(), header->Top()));
    const auto at = [&](int x, int y) { return w->mapFromGlobal(QPoint(origin.X + x, origin.Y + y)); };
    const QRgb pressed = Rgb(TColor(0xB59385));
    // Pressing a section shows it pressed until the release.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at(40, 8));
    QCoreApplication::processEvents();
    EXPECT_TRUE(PixelIs(Surface(header), 40, 3, pressed));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at(40, 8));
    QCoreApplication::processEvents();
    EXPECT_FALSE(PixelIs(Surface(header), 40, 3, pressed));
    // Pressing the divider drags the column's edge and presses no section.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at(150, 8));
    QCoreApplication::processEvents();
    EXPECT_FALSE(PixelIs(Surface(header), 40, 3, pressed));
    QTest::mouseMove(w, at(190, 8));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at(190, 8));
    EXPECT_EQ(s.list->Columns()->Items(0)->Width(), 190);
}

TEST(SkinListView, TheListTakesOverItsHeaderWindow)
{
    Scene s;
    const QRgb cSection = 0xFF3070B0;
    const int pic = AddBands(s.sd, {cSection}, 40, 20);
    auto* r = Replace<TspDataSkinButtonControl>(s.sd, "resizebutton");
    r->PictureIndex = pic;
    r->SkinRect = BandRect(0, 40, 20);
    r->LTPoint = Point(3, 0);
    r->RTPoint = Point(37, 0);
    s.list->SetSkinData(s.sd);
    s.rows(2);
    ShowForm(s.form);
    HWND h = s.list->HeaderHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(s.list->HookedHeader(), h);
    TWinControl* header = FindControl(h);
    ASSERT_NE(header, nullptr);
    // Always 25 px wider than the list gives it, also after the list was resized.
    EXPECT_EQ(header->Width(), s.list->ClientWidth() + 25);
    s.host->SetBounds(10, 10, 260, 200);
    EXPECT_EQ(header->Width(), s.list->ClientWidth() + 25);
    // The erase is answered without painting, and the sections and free area reach a DC handed in
    // with WM_PAINT or with the list's request 0xB1C8 as they reach the header's own surface.
    EXPECT_EQ(SendMessage(h, WM_ERASEBKGND, 0, 0), 1);
    const QImage shown = Surface(header).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(PixelIs(shown, 100, 2, cSection));
    const struct {
        const char* name;
        HWND target;
        UINT msg;
    } requests[] = {{"WM_PAINT with a DC", h, WM_PAINT}, {"the list's 0xB1C8", s.list->Handle(), 0xB1C8}};
    for (const auto& q : requests) {
        SCOPED_TRACE(q.name);
        TBitmap b(header->Width(), header->Height());
        b.Canvas()->Brush()->SetColor(TColor(0x00FF00));
        b.Canvas()->FillRect(Rect(0, 0, b.Width(), b.Height()));
        SendMessage(q.target, q.msg, WPARAM(b.Canvas()->Handle()), 0);
        EXPECT_EQ(b.ToImage().convertToFormat(QImage::Format_RGB32), shown);
    }
    // The list answers the skin client request without painting.
    EXPECT_EQ(s.list->Perform(0xB1C9, 0, 0), 12851);
    // A header made anew (another view style and back) is taken over again.
    s.list->SetViewStyle(vsList);
    EXPECT_EQ(s.list->HeaderHandle(), nullptr);
    s.list->SetViewStyle(vsReport);
    ASSERT_NE(s.list->HeaderHandle(), nullptr);
    EXPECT_EQ(s.list->HookedHeader(), s.list->HeaderHandle());
    EXPECT_EQ(FindControl(s.list->HeaderHandle())->Width(), s.list->ClientWidth() + 25);
    // Without column headers there is no header to take over, and the rows start at the top; shown
    // again, the new header is taken over.
    const int firstRowTop = s.list->Items()->Item(0)->DisplayRect(drBounds).Top;
    s.list->SetShowColumnHeaders(false);
    EXPECT_EQ(s.list->HeaderHandle(), nullptr);
    EXPECT_EQ(s.list->Items()->Item(0)->DisplayRect(drBounds).Top, 0);
    s.list->SetShowColumnHeaders(true);
    ASSERT_NE(s.list->HeaderHandle(), nullptr);
    EXPECT_EQ(s.list->HookedHeader(), s.list->HeaderHandle());
    EXPECT_EQ(s.list->Items()->Item(0)->DisplayRect(drBounds).Top, firstRowTop);
    EXPECT_GT(firstRowTop, 0);
    // The form's window made anew (a skin that gives the frame to the window manager does so):
    // the same header control gets a new window and is taken over once more, not twice (its
    // messages would call the replacement as its own previous procedure without end).
    TWinControl* same = FindControl(s.list->HeaderHandle());
    s.form.SetOwnFrame(!s.form.OwnFrame());
    ASSERT_NE(s.list->HeaderHandle(), nullptr);
    EXPECT_EQ(FindControl(s.list->HeaderHandle()), same);
    EXPECT_EQ(s.list->HookedHeader(), s.list->HeaderHandle());
    EXPECT_EQ(SendMessage(s.list->HeaderHandle(), WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(SendMessage(s.list->HeaderHandle(), WM_MOUSEMOVE, 0, MakeLParam(5, 5)), 0);
    EXPECT_EQ(same->Width(), s.list->ClientWidth() + 25);
}

TEST(SkinListView, MovedColumnsAreDrawnInTheirNewPlaces)
{
    // Title (150) and Status (80), then Status moved to the front: with FullDrag each section is
    // drawn at the place of the header item at its position, so a caption gets its own width.
    Scene s;
    s.list->Columns()->Add()->SetCaption("Size");
    s.list->Columns()->Items(2)->SetWidth(40);
    QStringList drawn;
    s.list->OnDrawHeaderSection = [&drawn](TCanvas*, TListColumn* c, bool, const TRect& r) {
        drawn << QStringLiteral("%1 %2").arg(c->Caption()).arg(r.Right - r.Left);
    };
    ShowForm(s.form);
    HWND h = s.list->HeaderHandle();
    ASSERT_NE(h, nullptr);
    s.list->SetFullDrag(true);
    const int order[] = {1, 2, 0};
    ASSERT_TRUE(SendMessage(h, HDM_SETORDERARRAY, 3, LPARAM(order)));
    drawn.clear();
    TBitmap b(400, 30);
    SendMessage(h, WM_PAINT, WPARAM(b.Canvas()->Handle()), 0);
    EXPECT_EQ(drawn, QStringList({"Status 80", "Size 40", "Title 150"}));
}

TEST(SkinListView, HeaderFromTheSkinEntry)
{
    struct Case {
        const char* name;
        bool buttonEntry;
        QRgb section;
    };
    const QRgb cSection = 0xFF3070B0;
    const Case cases[] = {{"a button entry paints the sections", true, cSection},
                          {"an entry of another class counts as none", false, Rgb(clBtnFace)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        const int pic = AddBands(s.sd, {cSection}, 40, 20);
        if (c.buttonEntry) {
            auto* r = Replace<TspDataSkinButtonControl>(s.sd, "resizebutton");
            r->PictureIndex = pic;
            r->SkinRect = BandRect(0, 40, 20);
            r->LTPoint = Point(3, 0);
            r->RTPoint = Point(37, 0);
        } else {
            auto* r = Replace<TspDataSkinCustomControl>(s.sd, "resizebutton");
            r->PictureIndex = pic;
            r->SkinRect = BandRect(0, 40, 20);
        }
        s.list->SetSkinData(s.sd);
        s.rows(2);
        ShowForm(s.form);
        TWinControl* header = FindControl(s.list->HeaderHandle());
        ASSERT_NE(header, nullptr);
        const QImage img = Surface(header);
        EXPECT_TRUE(PixelIs(img, 100, 2, c.section));
        EXPECT_TRUE(PixelIs(img, 260, 2, c.section));  // the free area right of the sections
    }
}

TEST(SkinSplitter, SizeAndLookFromTheSkin)
{
    struct Case {
        const char* name;
        bool entry, transparent;
        int height;
        int defaultSize = 0;  // written before the skin when not 0
    };
    const Case cases[] = {{"entry height", true, false, 7},
                          {"default size", false, false, 10},
                          {"transparent takes the default size", true, true, 10},
                          {"a default size of the caller's", false, false, 14, 14},
                          {"an entry outweighs the default size", true, false, 7, 14}};
    const QRgb cStrip = 0xFF906030;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm form;
        form.SetBounds(40, 40, 300, 200);
        TspSkinData* sd = Store(&form);
        if (c.entry) {
            const int pic = AddBands(sd, {cStrip}, 30, 7);
            auto* r = Replace<TspDataSkinSplitterControl>(sd, "hsplitter");
            r->PictureIndex = pic;
            r->SkinRect = BandRect(0, 30, 7);
            r->LTPoint = Point(3, 0);
            r->RTPoint = Point(27, 0);
        }
        auto* bottom = new TspSkinPanel(&form);
        bottom->SetParent(&form);
        bottom->SetAlign(alBottom);
        bottom->SetHeight(60);
        auto* split = new TspSkinSplitter(&form);
        split->SetSkinDataName("hsplitter");
        split->SetParent(&form);
        split->SetAlign(alBottom);
        split->SetTop(0);
        split->SetTransparent(c.transparent);
        if (c.defaultSize)
            split->SetDefaultSize(c.defaultSize);
        split->SetSkinData(sd);
        EXPECT_EQ(split->Height(), c.height);
        ShowForm(form);
        if (c.entry && !c.transparent) {
            const QImage img = Surface(static_cast<TControl*>(split));
            EXPECT_TRUE(PixelIs(img, split->Width() / 2, 3, cStrip));
        }
    }
}

TEST(SkinSplitter, TheFormsSkinChangeReachesTheSplitterAndTheListView)
{
    Scene s;
    auto* sf = new TspSkinForm(&s.form);
    sf->SetSkinData(s.sd);
    auto* entry = Replace<TspDataSkinListView>(s.sd, "listview");
    s.list->SetSkinData(s.sd);
    auto* split = new TspSkinSplitter(&s.form);
    split->SetSkinDataName("hsplitter");
    split->SetParent(&s.form);
    split->SetAlign(alBottom);
    split->SetSkinData(s.sd);
    ASSERT_EQ(split->Height(), 10);  // no entry yet: the default size
    ASSERT_EQ(s.list->SkinIndex(), s.sd->GetControlIndex("listview"));
    ASSERT_NE(s.list->SkinIndex(), -1);

    // The new skin has a splitter entry 7 px high and no list view entry.
    auto* r = Replace<TspDataSkinSplitterControl>(s.sd, "hsplitter");
    r->PictureIndex = AddBands(s.sd, {0xFF906030}, 30, 7);
    r->SkinRect = BandRect(0, 30, 7);
    entry->IDName = "retired";
    s.form.Perform(WM_BEFORECHANGESKINDATA, WPARAM(s.sd), 1000);
    s.form.Perform(WM_CHANGESKINDATA, WPARAM(s.sd), 1000);
    EXPECT_EQ(split->SkinIndex(), s.sd->GetControlIndex("hsplitter"));
    EXPECT_EQ(split->Height(), 7);
    EXPECT_EQ(s.list->SkinIndex(), -1);
}
