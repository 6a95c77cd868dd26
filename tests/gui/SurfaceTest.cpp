// Retained window surfaces: painting at any time through the window's DCs, and the non-client area
// that WM_NCCALCSIZE carves out and WM_NCPAINT draws.
#include "platform/gui/Forms.h"
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
QRgb rgb(int r, int g, int b) { return qRgb(r, g, b); }
QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

// Paints its client in one colour and counts WM_PAINTs.
class Painted : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    TColor fill = clRed;
    int paints = 0;
    TRect lastPaintRect;
protected:
    void Paint() override
    {
        ++paints;
        Canvas()->Brush()->SetColor(fill);
        Canvas()->FillRect(ClientRect());
    }
};

// A window whose procedure was replaced: a frame of 4 pixels and a 20 pixel caption, painted in
// blue on WM_NCPAINT through the window DC.
class FramedForm : public TForm {
public:
    explicit FramedForm(TComponent* o = nullptr) : TForm(o)
    {
        FOld = WindowProc();
        SetWindowProc([this](TMessage& m) { frameProc(m); });
    }
    int ncPaints = 0;
    int calcs = 0;
    QStringList activation;
private:
    void frameProc(TMessage& m)
    {
        if (m.Msg == WM_NCACTIVATE || m.Msg == WM_ACTIVATE)
            activation << QStringLiteral("%1 %2").arg(m.Msg == WM_NCACTIVATE ? "ncactivate" : "activate").arg(m.WParam);
        if (m.Msg == WM_NCCALCSIZE && m.WParam) {
            ++calcs;
            auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam);
            p->rgrc[0].Left += 4;
            p->rgrc[0].Top += 24;
            p->rgrc[0].Right -= 4;
            p->rgrc[0].Bottom -= 4;
            return;
        }
        if (m.Msg == WM_NCPAINT) {
            ++ncPaints;
            HDC dc = GetWindowDC(Handle());
            dc->Painter->fillRect(0, 0, Width(), Height(), QColor(0, 0, 255));
            ReleaseDC(Handle(), dc);
            return;
        }
        FOld(m);
    }
    TWndMethod FOld;
};
}  // namespace

TEST(Surface, DrawingOnAWindowDCOutsidePaintingShowsAndInvalidationRepaints)
{
    TForm form;
    form.SetBounds(0, 0, 120, 80);
    form.SetColor(clWhite);
    auto* p = new Painted(&form);
    p->SetParent(&form);
    p->SetBounds(10, 10, 50, 40);
    form.Show();

    QImage img = GrabWindowSurface(form.Handle());
    ASSERT_EQ(img.size(), QSize(120, 80));
    EXPECT_EQ(at(img, 20, 20), rgb(255, 0, 0));
    EXPECT_EQ(at(img, 5, 5), rgb(255, 255, 255));
    EXPECT_EQ(p->paints, 1);

    // A DC got outside WM_PAINT draws into the surface; nothing repaints over it unasked.
    HDC dc = GetDC(p->Handle());
    ASSERT_NE(dc, nullptr);
    dc->Painter->fillRect(0, 0, 10, 10, QColor(0, 255, 0));
    // A second DC on the same window while the first is open.
    HDC dc2 = GetDC(p->Handle());
    dc2->Painter->fillRect(40, 30, 10, 10, QColor(0, 0, 255));
    ReleaseDC(p->Handle(), dc2);
    ReleaseDC(p->Handle(), dc);
    img = GrabWindowSurface(form.Handle());
    EXPECT_EQ(at(img, 12, 12), rgb(0, 255, 0));
    EXPECT_EQ(at(img, 55, 45), rgb(0, 0, 255));
    EXPECT_EQ(at(img, 30, 30), rgb(255, 0, 0));
    EXPECT_EQ(p->paints, 1);

    // Invalidation repaints only when asked to update (or when Qt paints); the part outside the
    // invalid rectangle keeps what was drawn.
    const TRect part = Rect(0, 0, 5, 5);
    InvalidateRect(p->Handle(), &part, false);
    TRect upd;
    EXPECT_TRUE(GetUpdateRect(p->Handle(), &upd, false));
    EXPECT_EQ(upd, part);
    UpdateWindow(p->Handle());
    EXPECT_EQ(p->paints, 2);
    EXPECT_FALSE(GetUpdateRect(p->Handle(), nullptr, false));
    img = GrabWindowSurface(form.Handle());
    EXPECT_EQ(at(img, 12, 12), rgb(255, 0, 0));  // inside the invalid part: repainted
    EXPECT_EQ(at(img, 17, 17), rgb(0, 255, 0));  // outside it: kept

    // RedrawWindow with RDW_UPDATENOW repaints at once; Qt's own grab shows the same surface.
    p->fill = clYellow;
    RedrawWindow(p->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(p->paints, 3);
    EXPECT_EQ(at(GrabWindowSurface(form.Handle()), 30, 30), rgb(255, 255, 0));
    EXPECT_EQ(at(p->Handle()->grab().toImage(), 20, 20), rgb(255, 255, 0));
}

TEST(Surface, NcCalcSizeInsetsTheClientAndNcPaintDrawsTheFrame)
{
    FramedForm form;
    form.SetBounds(0, 0, 200, 150);
    form.SetColor(clWhite);
    auto* child = new Painted(&form);
    child->SetParent(&form);
    child->SetBounds(0, 0, 30, 30);
    auto* aligned = new Painted(&form);
    aligned->SetParent(&form);
    aligned->fill = clLime;
    aligned->SetHeight(10);
    aligned->SetAlign(alBottom);
    form.Show();

    EXPECT_GE(form.calcs, 1);
    EXPECT_EQ(WindowClientArea(form.Handle()), Rect(4, 24, 196, 146));
    EXPECT_EQ(form.ClientRect(), Rect(0, 0, 192, 122));
    TRect r;
    GetClientRect(form.Handle(), r);
    EXPECT_EQ(r, Rect(0, 0, 192, 122));
    // The client's children sit in the client: a child at (0, 0) is at (4, 24) in the window.
    EXPECT_EQ(child->Handle()->geometry(), QRect(4, 24, 30, 30));
    EXPECT_EQ(aligned->BoundsRect(), Rect(0, 112, 192, 122));

    const QImage img = GrabWindowSurface(form.Handle());
    EXPECT_GE(form.ncPaints, 1);
    EXPECT_EQ(at(img, 1, 1), rgb(0, 0, 255));     // caption
    EXPECT_EQ(at(img, 198, 100), rgb(0, 0, 255)); // right border
    EXPECT_EQ(at(img, 5, 25), rgb(255, 0, 0));    // the child at the client's origin
    EXPECT_EQ(at(img, 100, 60), rgb(255, 255, 255));
    EXPECT_EQ(at(img, 100, 140), rgb(0, 255, 0)); // the bottom-aligned child above the bottom border
    EXPECT_EQ(at(img, 100, 147), rgb(0, 0, 255));

    // Client coordinates of the window's DC start inside the frame.
    HDC dc = GetDC(form.Handle());
    dc->Painter->fillRect(40, 0, 1, 1, QColor(1, 2, 3));
    ReleaseDC(form.Handle(), dc);
    EXPECT_EQ(at(GrabWindowSurface(form.Handle()), 44, 24), rgb(1, 2, 3));

    // A frame change asks again; sized, the client follows.
    form.SetBounds(0, 0, 300, 150);
    EXPECT_EQ(form.ClientRect(), Rect(0, 0, 292, 122));
    EXPECT_EQ(aligned->Width(), 292);
}

TEST(Surface, ActivationTellsTheFrameFirstAndRedrawsIt)
{
    FramedForm form;
    form.SetBounds(0, 0, 120, 80);
    TForm other;
    other.SetBounds(200, 0, 60, 60);
    other.Show();
    form.Show();
    form.Handle()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Handle()));
    EXPECT_EQ(form.activation.mid(form.activation.indexOf("ncactivate 1")).mid(0, 2),
              QStringList({"ncactivate 1", QStringLiteral("activate %1").arg(WA_ACTIVE)}));

    // Going inactive: the frame first, and the default handling paints it again.
    GrabWindowSurface(form.Handle());
    const int painted = form.ncPaints;
    form.activation.clear();
    other.Handle()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.Handle()));
    EXPECT_EQ(form.activation, QStringList({"ncactivate 0", QStringLiteral("activate %1").arg(WA_INACTIVE)}));
    GrabWindowSurface(form.Handle());
    EXPECT_GT(form.ncPaints, painted);
}

namespace {
// Paints nothing at all, not even its background: its surface shows what the surface holds.
class Unpainted : public TCustomControl {
public:
    explicit Unpainted(TComponent* o) : TCustomControl(o)
    {
        FOld = WindowProc();
        SetWindowProc([this](TMessage& m) {
            if (m.Msg == WM_ERASEBKGND) {
                m.Result = 1;
                return;
            }
            if (m.Msg == WM_PAINT) {
                PAINTSTRUCT ps;
                BeginPaint(Handle(), ps);
                EndPaint(Handle(), ps);
                return;
            }
            FOld(m);
        });
    }
private:
    TWndMethod FOld;
};
}  // namespace

TEST(Surface, AResizedSurfaceKeepsItsPictureAtTheTopLeftAndWhitensTheRest)
{
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    auto* u = new Unpainted(&form);
    u->SetParent(&form);
    u->SetBounds(0, 0, 60, 40);
    form.Show();
    HDC dc = GetDC(u->Handle());
    ASSERT_NE(dc, nullptr);
    dc->Painter->fillRect(0, 0, 60, 40, QColor(255, 0, 0));
    ReleaseDC(u->Handle(), dc);

    // Each size in turn; what survives is the part that every size since the red fill covered.
    // Growing back over a part cut off before shows white there, never the old red.
    struct Step {
        int w, h;
        int keptW, keptH;
    };
    const Step steps[] = {
        {30, 20, 30, 20},    // smaller
        {50, 30, 30, 20},    // larger again, inside the first size
        {62, 18, 30, 18},    // wider, lower
        {250, 200, 30, 18},  // far larger than anything before
        {10, 200, 10, 18},   // narrow and as high
        {250, 200, 10, 18},  // back to the large size
        {40, 30, 10, 18},    // down to a small part of it
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(s.w).arg(s.h).toStdString());
        u->SetBounds(0, 0, s.w, s.h);
        const QImage img = GrabWindowSurface(u->Handle());
        ASSERT_EQ(img.size(), QSize(s.w, s.h));
        int wrong = 0;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                wrong += at(img, x, y) != (x < s.keptW && y < s.keptH ? rgb(255, 0, 0) : rgb(255, 255, 255));
        EXPECT_EQ(wrong, 0);
        // The resized surface takes drawing over its whole new size.
        dc = GetDC(u->Handle());
        dc->Painter->fillRect(s.w - 1, s.h - 1, 1, 1, QColor(0, 0, 255));
        ReleaseDC(u->Handle(), dc);
        EXPECT_EQ(at(GrabWindowSurface(u->Handle()), s.w - 1, s.h - 1), rgb(0, 0, 255));
        // The corner goes back to what it showed, for the next size.
        const bool cornerKept = s.w <= s.keptW && s.h <= s.keptH;
        dc = GetDC(u->Handle());
        dc->Painter->fillRect(s.w - 1, s.h - 1, 1, 1, cornerKept ? QColor(255, 0, 0) : QColor(255, 255, 255));
        ReleaseDC(u->Handle(), dc);
    }
}

// A window recreated (a style that needs a new window) keeps its picture: the new window starts
// from the old one's pixels, not from a new picture filled white (a main window's 8 MB at
// 1920x1080 made anew at each switch to or from a skin that recreates it). It is repainted whole
// all the same: a window that paints takes its new look.
TEST(Surface, ARecreatedWindowKeepsItsPicture)
{
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    auto* u = new Unpainted(&form);
    u->SetParent(&form);
    u->SetBounds(0, 0, 60, 40);
    auto* p = new Painted(&form);
    p->SetParent(&form);
    p->SetBounds(100, 0, 60, 40);
    form.Show();
    HDC dc = GetDC(u->Handle());
    ASSERT_NE(dc, nullptr);
    dc->Painter->fillRect(0, 0, 60, 40, QColor(255, 0, 0));
    ReleaseDC(u->Handle(), dc);
    EXPECT_EQ(at(GrabWindowSurface(p->Handle()), 30, 20), rgb(255, 0, 0));
    const HWND before = u->Handle();
    u->RecreateWnd();
    p->fill = clBlue;
    p->RecreateWnd();
    EXPECT_NE(u->Handle(), before);
    const QImage kept = GrabWindowSurface(u->Handle());
    ASSERT_EQ(kept.size(), QSize(60, 40));
    int red = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            red += at(kept, x, y) == rgb(255, 0, 0);
    EXPECT_EQ(red, 60 * 40);
    EXPECT_EQ(at(GrabWindowSurface(p->Handle()), 30, 20), rgb(0, 0, 255));
}

// A hidden window is not painted when it is told to update: what is to be repainted waits for it
// to show, however often it was resized and invalidated meanwhile. A paint asked for by name
// (RedrawWindow with RDW_UPDATENOW) runs hidden or not.
TEST(Surface, AHiddenWindowPaintsWhenItShowsAndOnlyThen)
{
    TForm form;
    form.SetBounds(0, 0, 200, 150);
    auto* p = new Painted(&form);
    p->SetParent(&form);
    p->SetBounds(10, 10, 50, 40);
    for (int w = 60; w <= 120; w += 20) {
        p->SetBounds(10, 10, w, 40);
        InvalidateRect(p->Handle(), nullptr, true);
        UpdateWindow(p->Handle());
        UpdateWindow(form.Handle());
    }
    EXPECT_EQ(p->paints, 0);
    TRect upd;
    EXPECT_TRUE(GetUpdateRect(p->Handle(), &upd, false));
    EXPECT_EQ(upd, Rect(0, 0, 120, 40));

    RedrawWindow(p->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(p->paints, 1);
    EXPECT_FALSE(GetUpdateRect(p->Handle(), nullptr, false));

    // Changed while hidden: the first paint after the window shows draws the new look, once.
    p->fill = clLime;
    p->SetBounds(10, 10, 140, 60);
    UpdateWindow(p->Handle());
    EXPECT_EQ(p->paints, 1);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Handle()));
    const QImage shown = p->Handle()->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(140, 60));
    EXPECT_EQ(at(shown, 139, 59), rgb(0, 255, 0));
    EXPECT_EQ(at(shown, 0, 0), rgb(0, 255, 0));
    EXPECT_EQ(p->paints, 2);
    // Shown, an update paints at once again.
    p->fill = clBlue;
    InvalidateRect(p->Handle(), nullptr, false);
    UpdateWindow(p->Handle());
    EXPECT_EQ(p->paints, 3);
    EXPECT_EQ(at(GrabWindowSurface(p->Handle()), 70, 30), rgb(0, 0, 255));
}
