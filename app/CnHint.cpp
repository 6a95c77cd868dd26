/*
 * Sizes, places, paints and times a hint window. One showing runs in a fixed order through
 * ActivateHintFromPos: the text is split into lines and measured, CalcHintBoxSize turns the
 * measures into a box, CalcHintLayout puts the box beside the point, and paintBitmap draws
 * everything into a bitmap that Paint later copies to the screen. The stored layout is in screen
 * coordinates and must be set before painting, which subtracts the window's origin. A timer hides
 * the window again, and the outer component forwards calls and passes on the cancel event.
 */
#include "app/CnHint.h"

#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/core/Graphics.h"
#include "platform/rtl/DateUtils.h"

#include <QBitmap>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int KTextMargin = 6;        // left and right of the text inside the box
constexpr int KGlyphGap = 6;          // between the picture and the text
constexpr int KWorkAreaInset = 10;    // the hint keeps this far from the work area's edges
constexpr TColor KRectLightEdge = 13160660;
// The arrow cursor's visible part below its hot spot where the cursor image cannot be read.
constexpr int KDefaultCursorHeight = 20;

TRect offsetRect(const TRect& r, int dx, int dy) { return Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy); }

// Tells whether the box has room on the side pos names, seen from P. h includes the tail band. t
// is taken off the width because a balloon's box reaches across P instead of starting at it.
// Cursor height and gaps are not counted here; the shift at the end of CalcHintLayout makes up for
// them.
bool fits(THintPosition pos, TPoint P, int W, int h, int t, const TRect& area)
{
    const bool above = P.Y - h > area.Top;
    const bool below = P.Y + h < area.Bottom;
    const bool leftRoom = P.X - area.Left >= W - t;
    const bool rightRoom = P.X + W - t < area.Right;
    switch (pos) {
    case hpUpLeft: return above && leftRoom;
    case hpUpRight: return above && rightRoom;
    case hpDownLeft: return below && leftRoom;
    case hpDownRight: return below && rightRoom;
    }
    return false;
}

}  // namespace

THintBoxSize CalcHintBoxSize(const QList<int>& LineWidths, const QList<int>& LineHeights, bool Balloon,
                             int GlyphWidth, int GlyphHeight)
{
    int widest = 0, sum = 0;
    for (int i = 0; i < LineWidths.size(); ++i) {
        int w = LineWidths[i];
        if (i == 0 && GlyphWidth > 0)
            w += GlyphWidth + KGlyphGap;
        widest = std::max(widest, w);
    }
    for (int h : LineHeights)
        sum += h;
    if (GlyphHeight > 0)
        sum = std::max(sum + KGlyphGap, GlyphHeight);
    THintBoxSize size;
    size.Width = widest + 12;
    if (Balloon) {
        // 35 is the least height of a balloon, and the formula meets it without a step: 17 + 18 is
        // 35 too.
        size.Height = sum > 16 ? sum + 18 : 35;
        // The tail's foot reaches 33 pixels in from one side, so a narrower box could not carry
        // it.
        size.Width = std::max(size.Width, 50);
    } else {
        size.Height = sum + 8;
    }
    return size;
}

// Keeps the preferred side if it fits, otherwise picks another, then derives the box, tail and
// window from P and finally shifts them together onto the work area.
THintLayout CalcHintLayout(TPoint P, THintBoxSize BoxSize, bool Balloon, THintPosition Preferred, const TRect& WorkArea,
                           int CursorHeight)
{
    // The inset area decides only which side is taken. The final shift measures against the full
    // WorkArea.
    const TRect area = Rect(WorkArea.Left + KWorkAreaInset, WorkArea.Top + KWorkAreaInset,
                            WorkArea.Right - KWorkAreaInset, WorkArea.Bottom - KWorkAreaInset);
    const int W = BoxSize.Width, H = BoxSize.Height;
    const int h = H + (Balloon ? KHintTail : 0);
    const int t = Balloon ? KHintTail : 0;
    const int C = CursorHeight;

    THintLayout L;
    L.Position = Preferred;
    // The fallback chooses both directions anew and goes above whenever there is room, even if
    // below was preferred. With a work area of 1920 by 1080, P at (1900, 500) and a plain 100 by
    // 40 box, hpDownRight fails because 2000 >= 1910, and 500 - 40 > 10 leads to hpUpLeft with the
    // box at (1790, 445).
    if (!fits(Preferred, P, W, h, t, area)) {
        const bool roomAbove = P.Y - h > area.Top;
        if (P.X + W - t >= area.Right)
            L.Position = roomAbove ? hpUpLeft : hpDownLeft;
        else
            L.Position = roomAbove ? hpUpRight : hpDownRight;
    }

    TRect& b = L.Box;
    if (Balloon) {
        switch (L.Position) {
        case hpUpLeft:
            b = Rect(P.X - W + 5, P.Y - H - C - 6, P.X + 5, P.Y - C - 6);
            // The second point is the tip; the first and third lie on the box's edge, overlapping
            // it by a pixel or two so that no gap shows. The tip must stay within KHintTail of the
            // box, the height of the band added to the window below.
            L.Tail = {Point(P.X - 11, b.Bottom - 1), Point(b.Right - 16, b.Bottom + 15), Point(b.Right - 33, b.Bottom - 2)};
            break;
        case hpUpRight:
            b = Rect(P.X - 25, P.Y - H - C - 6, P.X - 25 + W, P.Y - C - 6);
            L.Tail = {Point(b.Left + 16, b.Bottom - 1), Point(b.Left + 16, b.Bottom + 16), Point(b.Left + 33, b.Bottom - 1)};
            break;
        case hpDownLeft:
            b = Rect(P.X - W + 16, P.Y + C + 10, P.X + 16, P.Y + C + 10 + H);
            L.Tail = {Point(P.X, b.Top), Point(b.Right - 16, b.Top - 16), Point(b.Right - 33, b.Top + 1)};
            break;
        case hpDownRight:
            b = Rect(P.X - 16, P.Y + C + 10, P.X - 16 + W, P.Y + C + 10 + H);
            L.Tail = {Point(P.X, b.Top), Point(b.Left + 16, b.Top - 16), Point(b.Left + 33, b.Top + 1)};
            break;
        }
        const bool up = L.Position == hpUpLeft || L.Position == hpUpRight;
        // The band goes on the side facing P, so Window and Box differ only at that edge.
        L.Window = up ? Rect(b.Left, b.Top, b.Right, b.Bottom + KHintTail) : Rect(b.Left, b.Top - KHintTail, b.Right, b.Bottom);
    } else {
        TPoint tl;
        switch (L.Position) {
        case hpUpLeft: tl = Point(P.X - W - 10, P.Y - 15 - H); break;
        case hpUpRight: tl = Point(P.X - 10, P.Y - 15 - H); break;
        case hpDownLeft: tl = Point(P.X - W, P.Y + C); break;
        case hpDownRight: tl = Point(P.X, P.Y + C); break;
        }
        b = Rect(tl.X, tl.Y, tl.X + W, tl.Y + H);
        L.Window = b;
    }

    // The whole window stays on the work area (right, down, left, up, in this order).
    int dx = 0, dy = 0;
    if (L.Window.Left < WorkArea.Left)
        dx = WorkArea.Left - L.Window.Left;
    if (L.Window.Top < WorkArea.Top)
        dy = WorkArea.Top - L.Window.Top;
    // Tested after the left edge and overriding it: a window too wide for the work area ends flush
    // right and overhangs on the left. From -10 to 110 in an area 0 to 100, dx is first 10, then
    // -10, giving -20 to 100. The bottom edge wins over the top in the same way.
    if (L.Window.Right + dx > WorkArea.Right)
        dx = WorkArea.Right - L.Window.Right;
    if (L.Window.Bottom + dy > WorkArea.Bottom)
        dy = WorkArea.Bottom - L.Window.Bottom;
    if (dx || dy) {
        // Box and Tail must move by the same amount as Window, since paintBitmap finds their place
        // in the bitmap from the difference.
        L.Window = offsetRect(L.Window, dx, dy);
        L.Box = offsetRect(L.Box, dx, dy);
        for (TPoint& p : L.Tail)
            p = Point(p.X + dx, p.Y + dy);
    }
    return L;
}

// ---- TTipInternalHintWindow ----

QList<TTipInternalHintWindow*>& TTipInternalHintWindow::Windows()
{
    // Being local, the list is made at the first call, so a window constructed during static
    // initialisation can already register.
    static QList<TTipInternalHintWindow*> list;
    return list;
}

TTipInternalHintWindow::TTipInternalHintWindow(TComponent* AOwner) : TCustomControl(AOwner)
{
    FTimer = new TTimer(this);
    FTimer->SetEnabled(false);
    FTimer->SetOnTimer([this](TObject* s) { timerFired(s); });
    FBitmap = new TBitmap();
    FVisible = false;
    Windows().append(this);
}

TTipInternalHintWindow::~TTipInternalHintWindow()
{
    Windows().removeAll(this);
    delete FBitmap;
    delete FGlyph;
}

QWidget* TTipInternalHintWindow::CreateHandleWidget(QWidget*)
{
    // A top-level tool tip: no frame, above other windows, never takes the focus.
    auto* w = TCustomControl::CreateHandleWidget(nullptr);
    w->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    return w;
}

// FGlyph is non-null only while there is a picture to show; measuring and painting test just the
// pointer. A change appears at the next showing, when the bitmap is painted again.
void TTipInternalHintWindow::SetGlyph(TBitmap* Value)
{
    if (!Value || Value->Empty()) {
        delete FGlyph;
        FGlyph = nullptr;
        return;
    }
    if (!FGlyph)
        FGlyph = new TBitmap();
    FGlyph->Assign(Value);
    // Its top-left pixel is the colour that shows the background.
    FGlyph->SetTransparentColor(FGlyph->Canvas()->Pixel(0, 0));
    FGlyph->SetTransparent(true);
}

void TTipInternalHintWindow::SetHintPosition(THintPosition Value)
{
    if (Value != FHintPosition) {
        FHintPosition = Value;
        FModified = true;
    }
}

bool TTipInternalHintWindow::Showing() const { return HandleAllocated() && const_cast<TTipInternalHintWindow*>(this)->Handle()->isVisible(); }

// Scans the mask upwards from its last row: a lowest set pixel in row 18 with the hot spot at row
// 0 gives 19. A null mask, or one with no set pixel, gives KDefaultCursorHeight.
int TTipInternalHintWindow::cursorHeight() const
{
    // A monochrome cursor: the lowest row that is not fully transparent, below the hot spot.
    const QCursor cur = QCursor(Qt::ArrowCursor);
    const QBitmap mask = cur.mask();
    if (!mask.isNull()) {
        const QImage img = mask.toImage();
        for (int y = img.height() - 1; y >= 0; --y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelIndex(x, y) != 0)
                    return y + 1 - cur.hotSpot().y();
    }
    return KDefaultCursorHeight;
}

void TTipInternalHintWindow::ActivateHintFromPos(TPoint HintPos, const String& AHint, int HidePause, const String& ATitle)
{
    FUpdating = true;
    // hsAuto becomes a balloon only when there is a title.
    FBalloon = FHintStyle == hsBalloonHint || (FHintStyle == hsAuto && !ATitle.isEmpty());
    FFirstLineAsTitle = !ATitle.isEmpty();
    const String text = FFirstLineAsTitle ? ATitle + QStringLiteral("\r\n") + AHint : AHint;
    SetCaption(text);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    for (int i = lines.size() - 1; i >= 0; --i) {
        const QStringList parts = lines[i].split(QLatin1Char('\n'));
        if (parts.size() > 1) {
            lines.removeAt(i);
            for (int j = parts.size() - 1; j >= 0; --j)
                lines.insert(i, parts[j]);
        }
    }

    QList<int> widths, heights;
    const QFont base = Font()->ToQFont();
    QFont bold = base;
    bold.setBold(true);
    for (int i = 0; i < lines.size(); ++i) {
        // The bold rule must match the one in paintBitmap, or the title would be drawn wider than
        // the box was measured for.
        const QFontMetrics fm(i == 0 && FFirstLineAsTitle ? bold : base);
        widths << fm.horizontalAdvance(lines[i]);
        heights << fm.height();
    }
    const int gw = FGlyph ? FGlyph->Width() : 0, gh = FGlyph ? FGlyph->Height() : 0;
    const THintBoxSize size = CalcHintBoxSize(widths, heights, FBalloon, gw, gh);
    const TRect work = Screen->MonitorFromPoint(HintPos).WorkareaRect;
    FLayout = CalcHintLayout(HintPos, size, FBalloon, FHintPosition, work, cursorHeight());

    SetBounds(FLayout.Window.Left, FLayout.Window.Top, FLayout.Window.Width(), FLayout.Window.Height());
    paintBitmap(lines, heights);

    QWidget* w = Handle();
    if (FBalloon) {
        const QImage img = FBitmap->ToImage().copy(0, 0, FLayout.Window.Width(), FLayout.Window.Height());
        // Pixel (0, 0) lies outside the balloon, beyond the rounded corner or in the tail band, so
        // it carries the marker colour. The mask is read from the finished bitmap, which is why
        // painting comes first.
        const QRgb corner = img.pixel(0, 0);
        w->setMask(QBitmap::fromImage(img.createMaskFromColor(corner, Qt::MaskInColor)));
    } else {
        // The same widget may still wear the shape of an earlier balloon.
        w->clearMask();
    }
    // Stops the previous hint's countdown, which would otherwise hide the new one early.
    FTimer->SetEnabled(false);
    w->setGeometry(FLayout.Window.Left, FLayout.Window.Top, FLayout.Window.Width(), FLayout.Window.Height());
    w->show();
    w->raise();
    Invalidate();

    const int pause = HidePause == 0 ? Application->HintHidePause() : HidePause;
    // A pause that is still zero or negative here leaves the timer off, and the hint stays up.
    if (pause > 0) {
        FTimer->SetInterval(Cardinal(pause));
        FTimer->SetEnabled(true);
    }
    FUpdating = false;
    FLastActive = GetTickCount();
}

void TTipInternalHintWindow::ActivateHint(const String& AHint, const String& ATitle)
{
    const QPoint p = QCursor::pos();
    ActivateHintFromPos(Point(p.x(), p.y()), AHint, 0, ATitle);
}

void TTipInternalHintWindow::paintBitmap(const QStringList& Lines, const QList<int>& Heights)
{
    const TRect win = FLayout.Window;
    const int ox = win.Left, oy = win.Top;
    const TRect box = offsetRect(FLayout.Box, -ox, -oy);
    // One row more than the window, because the tip of an hpUpRight tail lies at the box's bottom
    // + 16, just past the window's last row. The mask's copy crops that row off.
    FBitmap->SetSize(win.Width(), win.Height() + 1);
    TCanvas* c = FBitmap->Canvas();
    // A colour no hint uses marks the pixels outside the balloon; the window's shape leaves them out.
    c->Brush()->SetColor(FBalloon ? TColor(0x00FF00FF) : clInfoBk);
    c->FillRect(Rect(0, 0, win.Width(), win.Height() + 1));
    c->Brush()->SetColor(clInfoBk);
    c->Brush()->SetStyle(bsSolid);
    c->Pen()->SetColor(clBlack);
    if (FBalloon) {
        c->RoundRect(box.Left, box.Top, box.Right, box.Bottom, 20, 15);
        QList<TPoint> tail;
        for (const TPoint& p : FLayout.Tail)
            tail << Point(p.X - ox, p.Y - oy);
        // The fill-coloured outline wipes out the box's black edge between the tail's feet; then
        // only the two outer sides are redrawn in black, so box and tail read as one shape.
        c->Pen()->SetColor(clInfoBk);
        c->Polygon(tail);
        c->Pen()->SetColor(clBlack);
        c->MoveTo(tail[0].X, tail[0].Y);
        c->LineTo(tail[1].X, tail[1].Y);
        c->LineTo(tail[2].X, tail[2].Y);
    } else {
        c->Rectangle(box.Left, box.Top, box.Right, box.Bottom);
        c->Pen()->SetColor(KRectLightEdge);
        c->MoveTo(box.Left + 1, box.Bottom - 2);
        c->LineTo(box.Left + 1, box.Top + 1);
        c->LineTo(box.Right - 1, box.Top + 1);
    }

    int textLeft = box.Left + KTextMargin;
    const int textRight = box.Right - KTextMargin;
    int total = 0;
    for (int h : Heights)
        total += h;
    // Centres the block of lines in the box: 26 pixels of text in a plain box 34 high start 4
    // below its top. With a picture the text starts no higher than the picture does.
    int y = box.Top + (box.Height() - total) / 2;
    if (FGlyph) {
        c->Draw(textLeft, box.Top + KTextMargin, FGlyph);
        y = std::max(y, box.Top + KTextMargin);
    }
    c->Brush()->SetStyle(bsClear);
    c->Font()->Assign(Font());
    c->Font()->SetColor(clBlack);
    for (int i = 0; i < Lines.size(); ++i) {
        TFontStyles st = Font()->Style();
        if (i == 0 && FFirstLineAsTitle)
            st |= fsBold;
        // Set anew for each line, so the title's bold does not carry over to the lines below.
        c->Font()->SetStyle(st);
        // Centred text is centred in what remains to the right of the picture, while
        // right-justified text depends on textRight alone.
        const int left = (i == 0 && FGlyph) ? textLeft + FGlyph->Width() + KGlyphGap : textLeft;
        const int w = c->TextWidth(Lines[i]);
        int x = left;
        if (FAlignment == taRightJustify)
            x = textRight - w;
        else if (FAlignment == taCenter)
            x = left + (textRight - left - w) / 2;
        c->TextOut(x, y, Lines[i]);
        y += Heights[i];
    }
}

void TTipInternalHintWindow::Paint()
{
    if (!FBitmap->Empty())
        Canvas()->Draw(0, 0, FBitmap);
}

void TTipInternalHintWindow::DoCancelHint()
{
    if (FOnCancelHint)
        FOnCancelHint(this);
}

// The cancel event comes before the hiding, so its handler still finds the hint on screen. A hint
// the handler shows in this same window is hidden by the ReleaseHandle that follows.
void TTipInternalHintWindow::timerFired(TObject*)
{
    FTimer->SetEnabled(false);
    DoCancelHint();
    ReleaseHandle();
}

// Only hides the widget and stops the countdown; the handle stays for the next showing. The cancel
// event is not raised from here.
void TTipInternalHintWindow::ReleaseHandle()
{
    FTimer->SetEnabled(false);
    if (HandleAllocated())
        Handle()->hide();
}

// ---- TTipHintWindow ----

TTipHintWindow::TTipHintWindow(TComponent* AOwner) : TComponent(AOwner), FHintWindow(new TTipInternalHintWindow(this))
{
    // Passes the event on with the component as sender. FOnCancelHint is looked up when the event
    // fires, so a handler may be set or replaced at any time after construction.
    FHintWindow->FOnCancelHint = [this](TObject*) {
        if (FOnCancelHint)
            FOnCancelHint(this);
    };
}

void TTipHintWindow::ActivateHintFromPos(TPoint HintPos, const String& AHint, int HidePause, const String& ATitle)
{
    FHintWindow->ActivateHintFromPos(HintPos, AHint, HidePause, ATitle);
}

void TTipHintWindow::ActivateHint(const String& AHint, const String& ATitle) { FHintWindow->ActivateHint(AHint, ATitle); }

void TTipHintWindow::ReleaseHandle() { FHintWindow->ReleaseHandle(); }
