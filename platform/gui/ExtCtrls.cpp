/*
 * Implements the behaviour and painting of a set of small controls: a timer, a bevelled panel, an
 * image, a bevel and a splitter. Setters store a value and then run one shared update step,
 * updateTimer for the timer and pictureChanged for the image, so the rules for a state live in one
 * place. Panel and bevel draw their edges through Frame3D, which also shrinks the rectangle it is
 * given. The splitter keeps a drag's state in fields between mouse events: MouseDown finds the
 * neighbour and its limits, MouseMove updates size and line, and MouseUp applies the result and
 * clears FControl, whose non-null value marks a drag in progress.
 */
#include "platform/gui/ExtCtrls.h"
#include <QPainter>
#include <algorithm>

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() { FTimer.Stop(); }

// Stops first and restarts only when enabled, with a positive interval and a handler set. Clearing
// any one of the three therefore leaves the timer stopped, and the setters can be called in any
// order.
void TTimer::updateTimer()
{
    FTimer.Stop();
    if (FEnabled && FInterval > 0 && FOnTimer)
        FTimer.Start(FInterval, [this] {
            // The handler may replace itself or stop the timer: run a copy.
            if (TNotifyEvent handler = FOnTimer)
                handler(this);
        });
}

void TTimer::SetEnabled(bool v)
{
    if (v != FEnabled) {
        FEnabled = v;
        updateTimer();
    }
}

void TTimer::SetInterval(Cardinal v)
{
    if (v != FInterval) {
        FInterval = v;
        updateTimer();
    }
}

// Has no equality test, unlike the other two setters, so assigning a handler restarts a running
// timer even if it is the same one.
void TTimer::SetOnTimer(TNotifyEvent e)
{
    FOnTimer = std::move(e);
    updateTimer();
}

// Rect is both input and output: on return it is the area left inside the frame, ready for the
// next one. Right and Bottom are exclusive on entry, so they are lowered by one to name the last
// pixels and raised again at the end. With Width 1, (0, 0, 10, 10) draws at 0 and 9 and returns
// (1, 1, 9, 9).
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int Width)
{
    Rect.Right -= 1;
    Rect.Bottom -= 1;
    for (int i = 0; i < Width; ++i) {
        Canvas->Pen()->SetColor(TopColor);
        Canvas->Pen()->SetStyle(psSolid);
        Canvas->Pen()->SetWidth(1);
        Canvas->Polyline({Point(Rect.Left, Rect.Bottom), Point(Rect.Left, Rect.Top), Point(Rect.Right, Rect.Top)});
        Canvas->Pen()->SetColor(BottomColor);
        Canvas->Polyline({Point(Rect.Right, Rect.Top), Point(Rect.Right, Rect.Bottom), Point(Rect.Left - 1, Rect.Bottom)});
        Rect.Left += 1;
        Rect.Top += 1;
        Rect.Right -= 1;
        Rect.Bottom -= 1;
    }
    Rect.Right += 1;
    Rect.Bottom += 1;
}

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner)
{
    FWidth = 185;
    FHeight = 41;
    SetColor(clBtnFace);
    FControlStyle |= csSetCaption | csOpaque;
}

TRect TCustomPanel::ClientRect() const
{
    int b = FBorderWidth;
    if (FBevelOuter != bvNone) b += FBevelWidth;
    if (FBevelInner != bvNone) b += FBevelWidth;
    // The max keeps the rectangle from turning inside out when the borders are wider than the
    // panel. With b = 30 and a height of 41, the bottom is 30 rather than 11, which gives an empty
    // height.
    return Rect(b, b, std::max(b, FWidth - b), std::max(b, FHeight - b));
}

void TCustomPanel::Paint()
{
    // One rectangle is passed inwards through outer bevel, border and inner bevel, so the order of
    // these steps sets the layout. What remains is where the caption goes, and it matches the
    // insets ClientRect adds up.
    TCanvas* c = Canvas();
    TRect r = Rect(0, 0, Width(), Height());
    c->Brush()->SetColor(Color());
    c->FillRect(r);
    if (FBevelOuter != bvNone)
        Frame3D(c, r, FBevelOuter == bvLowered ? clBtnShadow : clBtnHighlight,
                FBevelOuter == bvLowered ? clBtnHighlight : clBtnShadow, FBevelWidth);
    r.Left += FBorderWidth; r.Top += FBorderWidth; r.Right -= FBorderWidth; r.Bottom -= FBorderWidth;
    if (FBevelInner != bvNone)
        Frame3D(c, r, FBevelInner == bvLowered ? clBtnShadow : clBtnHighlight,
                FBevelInner == bvLowered ? clBtnHighlight : clBtnShadow, FBevelWidth);
    if (!Caption().isEmpty()) {
        // The clear brush keeps the text from filling a background box over the panel.
        c->Brush()->SetStyle(bsClear);
        c->SetFont(Font());
        const Cardinal align = FAlignment == taCenter ? Cardinal(DT_CENTER) : FAlignment == taRightJustify ? Cardinal(DT_RIGHT) : Cardinal(DT_LEFT);
        DrawText(c->Handle(), Caption(), r, DT_SINGLELINE | DT_VCENTER | align);
    }
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), FPicture(new TPicture)
{
    FPicture->setParent(this);
    FPicture->OnChange = [this](TObject*) { pictureChanged(); };
    FWidth = 105;
    FHeight = 105;
}

// Runs when the picture reports a change, and directly from SetAutoSize. A picture without a size
// leaves the bounds alone, so the control doesn't collapse to nothing. Setting the flag on the
// graphic re-enters this method once; the second pass finds it set and goes no deeper.
void TImage::pictureChanged()
{
    if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0)
        SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
    // Only a change of the flag is written back: writing it reports a picture change again.
    if (FPicture->Graphic() && FTransparent && !FPicture->Graphic()->Transparent())
        FPicture->Graphic()->SetTransparent(true);
    Invalidate();
}

void TImage::SetTransparent(bool v)
{
    FTransparent = v;
    if (FPicture->Graphic() && FPicture->Graphic()->Transparent() != v)
        FPicture->Graphic()->SetTransparent(v);
    Invalidate();
}

void TImage::SetAutoSize(bool v)
{
    FAutoSize = v;
    pictureChanged();
}

// Proportional alone only shrinks a picture that is too large; together with Stretch it also
// enlarges. Stretch alone fills the control and ignores the ratio. For a 200x100 picture in a
// 100x100 control with Proportional and Center, the ratios are 0.5 and 1, the smaller gives
// 100x50, and the result is (0, 25, 100, 75).
TRect TImage::DestRect() const
{
    int w = FPicture->Width(), h = FPicture->Height();
    const int cw = Width(), ch = Height();
    if (FStretch || (FProportional && (w > cw || h > ch))) {
        // The size tests also guard the divisions below against an empty picture.
        if (FProportional && w > 0 && h > 0) {
            const double xr = double(cw) / w, yr = double(ch) / h;
            const double r = std::min(xr, yr);
            w = int(w * r);
            h = int(h * r);
        } else {
            w = cw;
            h = ch;
        }
    }
    int x = 0, y = 0;
    if (FCenter) {
        // Negative when the picture is wider than the control, so that both sides are cut equally:
        // 200 in 100 gives -50.
        x = (cw - w) / 2;
        y = (ch - h) / 2;
    }
    return Rect(x, y, x + w, y + h);
}

void TImage::Paint()
{
    if (FPicture->Graphic() && !FPicture->Graphic()->Empty())
        Canvas()->StretchDraw(DestRect(), FPicture->Graphic());
}

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner)
{
    FWidth = 50;
    FHeight = 50;
}

void TBevel::Paint()
{
    TCanvas* c = Canvas();
    const TColor c1 = FStyle == bsLowered ? clBtnShadow : clBtnHighlight;
    const TColor c2 = FStyle == bsLowered ? clBtnHighlight : clBtnShadow;
    c->Pen()->SetWidth(1);
    auto line = [c](TColor col, int x1, int y1, int x2, int y2) {
        c->Pen()->SetColor(col);
        c->MoveTo(x1, y1);
        c->LineTo(x2, y2);
    };
    const int w = Width(), h = Height();
    switch (FShape) {
    case bsBox: {
        TRect r = Rect(0, 0, w, h);
        Frame3D(c, r, c1, c2, 1);
        break;
    }
    // Two single-colour frames, one pixel apart, make an etched groove or ridge. The c1 frame is
    // drawn second, so it wins where the two cross.
    case bsFrame: {
        TRect r1 = Rect(1, 1, w, h);
        Frame3D(c, r1, c2, c2, 1);
        TRect r2 = Rect(0, 0, w - 1, h - 1);
        Frame3D(c, r2, c1, c1, 1);
        break;
    }
    case bsTopLine: line(c1, 0, 0, w, 0); line(c2, 0, 1, w, 1); break;
    case bsBottomLine: line(c1, 0, h - 2, w, h - 2); line(c2, 0, h - 1, w, h - 1); break;
    case bsLeftLine: line(c1, 0, 0, 0, h); line(c2, 1, 0, 1, h); break;
    case bsRightLine: line(c1, w - 2, 0, w - 2, h); line(c2, w - 1, 0, w - 1, h); break;
    case bsSpacer: break;
    }
}

// ---------------------------------------------------------------- TSplitter

TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner)
{
    SetCursor(crHSplit);
    SetAlign(alLeft);
    SetWidth(3);
}

// The two split cursors count as automatic and are switched to suit the alignment; any other
// cursor is left as it is.
void TSplitter::RequestAlign()
{
    TGraphicControl::RequestAlign();
    // The cursor follows the direction unless the user set one of their own.
    if (Cursor() != crVSplit && Cursor() != crHSplit)
        return;
    SetCursor(vertical() || Align() == alNone || Align() == alClient ? crHSplit : crVSplit);
}

// Returns the first visible, enabled sibling that contains a probe pixel next to the splitter's
// top left corner, or at its far edge for alRight and alBottom. An alLeft splitter at Left 100
// probes x = 99, which hits a neighbour spanning 0 to 100 because right edges are exclusive.
TControl* TSplitter::FindControl() const
{
    if (!Parent())
        return nullptr;
    // The pixel just outside the splitter's edge on the control's side.
    TPoint p = Point(Left(), Top());
    switch (Align()) {
    case alLeft: --p.X; break;
    case alRight: p.X += Width(); break;
    case alTop: --p.Y; break;
    case alBottom: p.Y += Height(); break;
    default: return nullptr;
    }
    const bool before = Align() == alLeft || Align() == alTop;
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
        TControl* c = Parent()->Controls(i);
        if (c == this || !c->Visible() || !c->Enabled())
            continue;
        TRect r = c->BoundsRect();
        // A control snapped closed has no width (or height) and still sits against the edge.
        if (r.Right == r.Left)
            (before ? r.Left : r.Right) += before ? -1 : 1;
        if (r.Bottom == r.Top)
            (before ? r.Top : r.Bottom) += before ? -1 : 1;
        if (p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom)
            return c;
    }
    return nullptr;
}

// Needs FControl set. Split is the signed mouse travel since the press; it adds to the size for
// alLeft and alTop and subtracts for the opposite sides. With alLeft, a width of 100, travel of
// -80 and a minimum of 30, the size 20 is clamped to 30 and Split becomes -70.
void TSplitter::calcSplitSize(int X, int Y, int& NewSize, int& Split) const
{
    Split = vertical() ? X - FDownPos.X : Y - FDownPos.Y;
    int size = 0;
    switch (Align()) {
    case alLeft: size = FControl->Width() + Split; break;
    case alRight: size = FControl->Width() - Split; break;
    case alTop: size = FControl->Height() + Split; break;
    case alBottom: size = FControl->Height() - Split; break;
    default: break;
    }
    // std::clamp needs a lower bound no greater than the upper, so when there is less room than
    // FMinSize the maximum wins.
    NewSize = std::clamp(size, std::min(FMinSize, FMaxSize), FMaxSize);
    // The split is where the edge ends up, so the line shows the clamped size.
    if (size != NewSize)
        Split += (Align() == alRight || Align() == alBottom) ? size - NewSize : NewSize - size;
}

bool TSplitter::CanResize(int& NewSize)
{
    bool accept = true;
    if (OnCanResize)
        OnCanResize(this, NewSize, accept);
    return accept;
}

// Snapping comes after the handler, so a size the handler lowers to the minimum also closes the
// control to 0.
bool TSplitter::DoCanResize(int& NewSize)
{
    const bool ok = CanResize(NewSize);
    if (ok && NewSize <= FMinSize && FAutoSnap)
        NewSize = 0;
    return ok;
}

void TSplitter::updateSize(int X, int Y) { calcSplitSize(X, Y, FNewSize, FSplit); }

void TSplitter::updateControlSize()
{
    // An unchanged size ends here, so OnMoved fires only after a real resize.
    if (!FControl || FNewSize == FOldSize)
        return;
    switch (Align()) {
    case alLeft: FControl->SetWidth(FNewSize); break;
    case alTop: FControl->SetHeight(FNewSize); break;
    case alRight:
    case alBottom: {
        // Growing towards the splitter: the far edge stays where it is.
        Parent()->DisableAlign();
        // Position and size change together: a control at Left 200, 100 wide, that grows to 130
        // moves to Left 170 and still ends at 300.
        if (Align() == alRight)
            FControl->SetBounds(FControl->Left() + FControl->Width() - FNewSize, FControl->Top(), FNewSize,
                                FControl->Height());
        else
            FControl->SetBounds(FControl->Left(), FControl->Top() + FControl->Height() - FNewSize,
                                FControl->Width(), FNewSize);
        Parent()->EnableAlign();
        break;
    }
    default: break;
    }
    FOldSize = FNewSize;
    Parent()->Update();
    if (OnMoved)
        OnMoved(this);
}

// The line that shows where the edge goes while dragging, inverted on the parent's window so
// that drawing it again takes it away.
void TSplitter::drawLine()
{
    if (!Parent() || !Parent()->HandleAllocated())
        return;
    FLineVisible = !FLineVisible;
    FLinePos = vertical() ? Point(Left() + FSplit, Top()) : Point(Left(), Top() + FSplit);
    HWND wnd = Parent()->Handle();
    HDC dc = GetDC(wnd);
    if (!dc)
        return;
    dc->Painter->save();
    dc->Painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    dc->Painter->fillRect(QRect(FLinePos.X, FLinePos.Y, Width(), Height()),
                          QBrush(Qt::white, FResizeStyle == rsPattern ? Qt::Dense4Pattern : Qt::SolidPattern));
    dc->Painter->restore();
    ReleaseDC(wnd, dc);
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    FControl = FindControl();
    FDownPos = Point(X, Y);
    if (!FControl)
        return;
    // Room for the control: the parent less what the other controls aligned this way take, and
    // MinSize kept for the rest.
    const bool v = vertical();
    // For a client width of 400 and a minimum of 30, start at 370. Taking off the control (100),
    // this splitter (3) and a right-aligned panel (50) gives 217. Adding the control back after
    // the loop gives 317, the most it may grow to.
    FMaxSize = (v ? Parent()->ClientWidth() : Parent()->ClientHeight()) - FMinSize;
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
        TControl* c = Parent()->Controls(i);
        if (!c->Visible())
            continue;
        if (v && (c->Align() == alLeft || c->Align() == alRight))
            FMaxSize -= c->Width();
        else if (!v && (c->Align() == alTop || c->Align() == alBottom))
            FMaxSize -= c->Height();
    }
    FMaxSize += v ? FControl->Width() : FControl->Height();
    FOldSize = v ? FControl->Width() : FControl->Height();
    updateSize(X, Y);
    if (FResizeStyle == rsLine || FResizeStyle == rsPattern)
        drawLine();
}

void TSplitter::MouseMove(TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseMove(Shift, X, Y);
    if (!FControl)
        return;
    // Locals hold the candidate until it is accepted. After a refusal, FNewSize and FSplit still
    // describe the last accepted position, which is what the line shows and MouseUp applies.
    int newSize = 0, split = 0;
    calcSplitSize(X, Y, newSize, split);
    if (!DoCanResize(newSize))
        return;
    const bool line = FResizeStyle == rsLine || FResizeStyle == rsPattern;
    // Erases with the old FSplit, before it is overwritten below.
    if (line && FLineVisible)
        drawLine();
    FNewSize = newSize;
    FSplit = split;
    // Only rsUpdate resizes during the drag; the other styles wait for MouseUp.
    if (FResizeStyle == rsUpdate)
        updateControlSize();
    if (line)
        drawLine();
}

void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (!FControl)
        return;
    // The line must go before the resize, which can move the splitter and with it the position
    // drawLine computes.
    if (FLineVisible)
        drawLine();
    updateControlSize();
    StopSizing();
}

void TSplitter::StopSizing()
{
    if (FLineVisible)
        drawLine();
    FControl = nullptr;
}

void TSplitter::Paint()
{
    TCanvas* c = Canvas();
    c->Brush()->SetColor(Color());
    c->FillRect(ClientRect());
    if (FBeveled) {
        // The rectangle is stretched by 2 past both ends so that the short sides of the frames
        // fall outside the splitter and only long lines show. A vertical one 3 wide gets shadow in
        // column 0, its own colour in column 1 and highlight in column 2.
        TRect r = ClientRect();
        if (vertical())
            r = Rect(r.Left + 1, r.Top - 2, r.Right - 1, r.Bottom + 2);
        else
            r = Rect(r.Left - 2, r.Top + 1, r.Right + 2, r.Bottom - 1);
        c->Brush()->SetColor(clBtnHighlight);
        c->FrameRect(Rect(r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1));
        c->Brush()->SetColor(clBtnShadow);
        c->FrameRect(Rect(r.Left - 1, r.Top - 1, r.Right - 1, r.Bottom - 1));
    }
    // Comes last, so the handler draws on top of the finished splitter.
    if (OnPaint)
        OnPaint(this);
}
