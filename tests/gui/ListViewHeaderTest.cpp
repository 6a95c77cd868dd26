// The report view's header as a window of its own: announced to the list, its procedure
// replaceable, its HDM_* answers; and the list's LVM_* answers and scroll steps.
#include "platform/gui/ComCtrls.h"
#include "platform/gui/CommCtrl.h"
#include "platform/gui/Forms.h"
#include <QPainter>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
// Watches for the header as a skinned list does: on WM_PARENTNOTIFY with WM_CREATE from a window
// of class "SysHeader32" it takes over that window's procedure.
class HookingList : public TListView {
public:
    explicit HookingList(TComponent* o) : TListView(o) {}
    // Stays null until the header announces itself.
    HWND hooked = nullptr;
    // The header's own procedure: headerProc passes messages on to it, and a test can give it back
    // to the header.
    TWndMethod oldHeaderProc;
    int widen = 25;
    int paintsWithDC = 0;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_PARENTNOTIFY && m.WParamLo() == WM_CREATE) {
            auto wnd = reinterpret_cast<HWND>(m.LParam);
            // The notification comes with the child's handle in LParam; the class name picks out
            // the header from other children.
            if (GetClassNameW(wnd) == "SysHeader32") {
                hooked = wnd;
                // The call returns the procedure it replaces, which has to be kept for the
                // messages headerProc doesn't answer.
                oldHeaderProc = SetWindowProcedure(wnd, [this](TMessage& hm) { headerProc(hm); });
            }
        }
        TListView::WndProc(m);
    }
    void headerProc(TMessage& m)
    {
        if (m.Msg == WM_WINDOWPOSCHANGING) {
            // The width is changed in place and the message ends here, so the header is placed
            // with the widened value.
            reinterpret_cast<WINDOWPOS*>(m.LParam)->cx += widen;
            return;
        }
        // A non-zero WParam is a DC supplied by the sender; paints without one aren't counted.
        if (m.Msg == WM_PAINT && m.WParam)
            ++paintsWithDC;
        oldHeaderProc(m);
    }
};

struct Report {
    TForm form;
    HookingList* lv;
    // Thirty rows are more than the list can show, so it scrolls vertically.
    explicit Report(int rows = 30)
    {
        form.SetBounds(0, 0, 320, 200);
        lv = new HookingList(&form);
        lv->SetParent(&form);
        lv->SetBounds(10, 10, 300, 180);
        lv->SetViewStyle(vsReport);
        // Together 370 px in a list 300 px wide, so there is something to scroll sideways.
        for (int w : {120, 100, 150}) {
            TListColumn* c = lv->Columns()->Add();
            c->SetCaption(QStringLiteral("Col %1").arg(w));
            c->SetWidth(w);
        }
        for (int i = 0; i < rows; ++i)
            lv->Items()->Add()->SetCaption(QStringLiteral("row %1").arg(i));
        // Creating the handle also creates the header, so hooked is set once the constructor is
        // done.
        lv->HandleNeeded();
    }
};
}  // namespace

TEST(ListViewHeader, IsAWindowOfItsOwnThatAnswersTheHeaderMessages)
{
    Report r;
    HWND header = r.lv->HeaderHandle();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(r.lv->hooked, header) << "announced by WM_PARENTNOTIFY, class SysHeader32";
    EXPECT_EQ(HWND(r.lv->Perform(LVM_GETHEADER)), header);
    // The replaced procedure widened the header by what WM_WINDOWPOSCHANGING left.
    EXPECT_EQ(header->width(), r.lv->ClientWidth() + 25);
    // A new value has no effect until the header is next placed, which the change of width brings
    // about.
    r.lv->widen = 40;
    r.lv->SetWidth(280);
    EXPECT_EQ(header->width(), r.lv->ClientWidth() + 40);

    TRect rect{};
    HDHITTESTINFO hit;
    int order[3] = {-1, -1, -1};
    struct Case { const char* what; UINT msg; WPARAM w; LPARAM l; LRESULT result; };
    // Running the rows fills rect and order, which are checked after the loop. The two calls that
    // answer 0 get the same buffers and must leave the earlier results as they are.
    const std::vector<Case> cases = {
        {"item count", HDM_GETITEMCOUNT, 0, 0, 3},
        {"rectangle of item 1", HDM_GETITEMRECT, 1, LPARAM(&rect), 1},
        {"rectangle past the last item", HDM_GETITEMRECT, 3, LPARAM(&rect), 0},
        {"order array", HDM_GETORDERARRAY, 3, LPARAM(order), 1},
        {"order array without room", HDM_GETORDERARRAY, 2, LPARAM(order), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendMessage(header, c.msg, c.w, c.l), c.result) << c.what;
    EXPECT_EQ(rect, Rect(120, 0, 220, r.lv->HeaderHeight()));
    EXPECT_EQ(QList<int>({order[0], order[1], order[2]}), QList<int>({0, 1, 2}));

    struct Hit { int x, y; UINT flags; int item; };
    // The dividers are at 120 and 220 and can be hit from either side: 119 and 222 both give the
    // column to the divider's left, items 0 and 1. A point above the header gives -1.
    for (const Hit& h : {Hit{60, 5, HHT_ONHEADER, 0}, Hit{119, 5, HHT_ONDIVIDER, 0}, Hit{222, 5, HHT_ONDIVIDER, 1},
                         Hit{250, 5, HHT_ONHEADER, 2}, Hit{60, -3, HHT_ABOVE, -1}}) {
        hit.pt = Point(h.x, h.y);
        EXPECT_EQ(SendMessage(header, HDM_HITTEST, 0, LPARAM(&hit)), h.item) << h.x;
        EXPECT_EQ(hit.flags, h.flags) << h.x;
        EXPECT_EQ(hit.iItem, h.item) << h.x;
    }

    // WM_PAINT with a DC paints the header into that DC: the sections' face colour shows there.
    QImage img(header->width(), header->height(), QImage::Format_RGB32);
    // Black, so the face colour can only come from the header's painting.
    img.fill(Qt::black);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&img);
        TDeviceContext dc;
        dc.Painter = &p;
        dc.Device = &img;
        SendMessage(header, WM_PAINT, WPARAM(&dc), 0);
    }
    EXPECT_EQ(r.lv->paintsWithDC, 1);
    EXPECT_EQ(img.pixelColor(100, 3), ToQColor(clBtnFace));

    // Given its procedure back, the header no longer sees through the hook.
    SetWindowProcedure(header, r.lv->oldHeaderProc);
    // Going from 280 back to 300 places the header anew, this time without the extra 40.
    r.lv->SetWidth(300);
    EXPECT_EQ(header->width(), r.lv->ClientWidth());
}

TEST(ListViewHeader, TheListAnswersItsCountsAndScrollSteps)
{
    Report r;
    const int perPage = r.lv->VisibleRowCount();
    ASSERT_GT(perPage, 2);
    EXPECT_EQ(r.lv->Perform(LVM_GETITEMCOUNT), 30);
    EXPECT_EQ(r.lv->Perform(LVM_GETCOUNTPERPAGE), perPage);
    HWND h = r.lv->Handle();
    int mn = -1, mx = -1;
    GetScrollRange(h, SB_VERT, &mn, &mx);
    // The vertical range counts rows and ends at the last index, 30 - 1.
    EXPECT_EQ(mx, 29);
    GetScrollRange(h, SB_HORZ, &mn, &mx);
    // The horizontal range is in pixels: 120 + 100 + 150.
    EXPECT_EQ(mx, 370);

    r.lv->Perform(WM_VSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
    r.lv->Perform(WM_VSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
    EXPECT_EQ(r.lv->Perform(LVM_GETTOPINDEX), 2);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 2);
    // A thumb position is absolute: the top row becomes 10, not 2 + 10.
    r.lv->Perform(WM_VSCROLL, MakeWParam(SB_THUMBPOSITION, 10), 0);
    EXPECT_EQ(r.lv->TopIndex(), 10);

    r.lv->Perform(WM_HSCROLL, MakeWParam(SB_LINERIGHT, 0), 0);
    // The step is measured rather than assumed; the checks below only need each line to move by
    // the same amount.
    const int step = GetScrollPos(h, SB_HORZ);
    EXPECT_GT(step, 0);
    r.lv->Perform(WM_HSCROLL, MakeWParam(SB_LINERIGHT, 0), 0);
    EXPECT_EQ(GetScrollPos(h, SB_HORZ), 2 * step);
    // The sections move with the list.
    TRect rect{};
    SendMessage(r.lv->HeaderHandle(), HDM_GETITEMRECT, 1, LPARAM(&rect));
    EXPECT_EQ(rect.Left, 120 - 2 * step);
    r.lv->Perform(WM_HSCROLL, MakeWParam(SB_LINELEFT, 0), 0);
    r.lv->Perform(WM_HSCROLL, MakeWParam(SB_LINELEFT, 0), 0);
    // Two steps went right, so this third one left has nowhere to go and must stop at 0.
    r.lv->Perform(WM_HSCROLL, MakeWParam(SB_LINELEFT, 0), 0);
    EXPECT_EQ(GetScrollPos(h, SB_HORZ), 0);
}

TEST(ListViewHeader, ADividerDragSizesTheColumnThroughTheWindow)
{
    Report r(3);
    r.lv->SetBounds(10, 10, 300, 180);
    r.form.Show();
    QWindow* win = r.form.Handle()->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    const int y = 10 + r.lv->HeaderHeight() / 2;
    // Header x 120 is the divider after the first column; dragging it 40 px to the right makes
    // that column 160 wide.
    QTest::mousePress(win, Qt::LeftButton, {}, QPoint(10 + 120, y));
    QTest::mouseMove(win, QPoint(10 + 160, y));
    QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(10 + 160, y));
    EXPECT_EQ(r.lv->Columns()->Items(0)->Width(), 160);
    // The release must also end the mouse grab, or later input would still go to the list.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}
