// The frame's instruments (track bar, switch, gauge, frame gauge, knob), its animations and its
// two kinds of label.
#include "Components/skin/spFrameObjects.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spLayer.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/Menus.h"
#include <cmath>

namespace {

// Nearest integer, halves to the even neighbour.
int roundEven(double V) { return int(std::lrint(V)); }

// Both ends belong to the range, so clampTo(120, 0, 100) gives 100 and clampTo(0, 10, 50) gives
// 10.
int clampTo(int V, int Lo, int Hi)
{
    if (Hi < Lo)
        return V;  // a range the wrong way round leaves values alone
    return V < Lo ? Lo : V > Hi ? Hi : V;
}

// Painting goes through the form, which is handed the object to draw. An object without a form
// skips it, so setters may call this without checking Parent first.
void repaint(TspActiveSkinObject* O)
{
    if (O->Parent)
        O->Parent->DrawSkinObject(O);
}

// Passes the object's IDName to the form's enter or leave handler. An unset handler is skipped.
void enterLeaveEvent(TspActiveSkinObject* O, bool Enter)
{
    if (!O->Parent)
        return;
    if (Enter && O->Parent->OnMouseEnterEvent)
        O->Parent->OnMouseEnterEvent(O->IDName);
    else if (!Enter && O->Parent->OnMouseLeaveEvent)
        O->Parent->OnMouseLeaveEvent(O->IDName);
}
}  // namespace

// ---- TspSkinTrackBarObject ----

TspSkinTrackBarObject::TspSkinTrackBarObject(TspSkinForm* AParent, TspDataSkinTrackBar* AData)
    : TspActiveSkinObject(AParent, AData)
{
    // Without data the members keep their initial values, and the code below still works out a
    // kind, a value and a position from them.
    if (AData) {
        ButtonRect = AData->ButtonRect;
        ActiveButtonRect = AData->ActiveButtonRect;
        BeginPoint = AData->BeginPoint;
        EndPoint = AData->EndPoint;
        MinValue = AData->MinValue;
        MaxValue = AData->MaxValue;
        MouseDownChangeValue = AData->MouseDownChangeValue;
        ButtonTransparent = AData->ButtonTransparent;
        ButtonTransparentColor = AData->ButtonTransparentColor;
    }
    // A track of no length counts as vertical.
    TrackKind = std::abs(BeginPoint.Y - EndPoint.Y) >= std::abs(EndPoint.X - BeginPoint.X) ? tkVertical : tkHorizontal;
    // The order counts: CalcButtonPos reads both TrackKind and FValue, so these must be set before
    // the first position is worked out.
    FValue = MinValue;
    FButtonPos = FOldButtonPos = CalcButtonPos();
}

// Turns FValue into the button's centre, relative to the object. With a range of 0 to 100 and a
// horizontal track from X 10 to 110, value 25 gives X 35. A vertical track has its minimum at
// BeginPoint, the lower end: from Y 110 up to Y 10, value 25 gives 10 + 0.75 * 100 = 85.
TPoint TspSkinTrackBarObject::CalcButtonPos() const
{
    // An empty range puts the button at the minimum's end.
    const int range = MaxValue - MinValue;
    const double f = range == 0 ? 0.0 : double(FValue - MinValue) / range;
    if (TrackKind == tkHorizontal)
        return Point(BeginPoint.X + roundEven(f * (EndPoint.X - BeginPoint.X)), BeginPoint.Y);
    return Point(BeginPoint.X, EndPoint.Y + roundEven((1 - f) * (BeginPoint.Y - EndPoint.Y)));
}

// The inverse of CalcButtonPos: it reads FButtonPos and returns the nearest value. On the vertical
// track from Y 110 to 10, a button at Y 85 gives 1 - 75 / 100 = 0.25, so 25 in a range of 0 to
// 100. A track of no length gives MinValue rather than a division by zero.
int TspSkinTrackBarObject::CalcValue() const
{
    double f = 0;
    if (TrackKind == tkHorizontal) {
        const int d = EndPoint.X - BeginPoint.X;
        f = d == 0 ? 0.0 : double(FButtonPos.X - BeginPoint.X) / d;
    } else {
        const int d = BeginPoint.Y - EndPoint.Y;
        f = d == 0 ? 0.0 : 1.0 - double(FButtonPos.Y - EndPoint.Y) / d;
    }
    return MinValue + roundEven((MaxValue - MinValue) * f);
}

// Centres the button on P. The right and bottom edges are built from the left and top ones so that
// an odd size keeps its full extent: width 9 at X 20 gives 16 to 25, not 16 to 24.
TRect TspSkinTrackBarObject::CalcButtonRect(TPoint P) const
{
    const int w = ButtonRect.Width(), h = ButtonRect.Height();
    return Rect(P.X - w / 2, P.Y - h / 2, P.X - w / 2 + w, P.Y - h / 2 + h);
}

// Moves the button without painting, but still tells the form, even when the value stays the same.
void TspSkinTrackBarObject::SimplySetValue(int AValue)
{
    FValue = clampTo(AValue, MinValue, MaxValue);
    FOldButtonPos = FButtonPos;
    FButtonPos = CalcButtonPos();
    if (Parent)
        Parent->DoTrackBarChangeValue(IDName, FValue);
}

// Here the value leads and the button position follows; SetButtonPos works the other way round.
// The form is told last, once value and position agree.
void TspSkinTrackBarObject::SetValue(int Value)
{
    if (Value == FValue)
        return;
    FValue = clampTo(Value, MinValue, MaxValue);
    FOldButtonPos = FButtonPos;
    FButtonPos = CalcButtonPos();
    repaint(this);
    if (Parent)
        Parent->DoTrackBarChangeValue(IDName, FValue);
}

// Used for clicks and drags. The position is kept exactly as given and the value is rounded from
// it, so the button glides between values: with a range of 0 to 10 over 100 pixels, 27 pixels
// along the track gives value 3 while the button stays at 27. The form is told of each change of
// position, even if the rounded value is the same.
void TspSkinTrackBarObject::SetButtonPos(TPoint P)
{
    if (P.X == FButtonPos.X && P.Y == FButtonPos.Y)
        return;
    FOldButtonPos = FButtonPos;
    FButtonPos = P;
    FValue = CalcValue();
    repaint(this);
    if (Parent)
        Parent->DoTrackBarChangeValue(IDName, FValue);
}

// Builds the track and then the button in an off-screen bitmap, and puts the result on the canvas
// in one go, so the half-drawn track is never seen.
void TspSkinTrackBarObject::Draw(TCanvas* Cnvs, bool)
{
    if (!haveSkin() || !Picture)
        return;
    const int w = SkinRect.Width(), h = SkinRect.Height();
    if (w <= 0 || h <= 0)
        return;
    TBitmap b(w, h);
    TCanvas* c = b.Canvas();
    const TRect& S = SkinRect;
    const TRect& A = ActiveSkinRect;
    // With no active track picture there is nothing to show as filled, so the normal picture
    // covers the whole object.
    if (FrameRectEmpty(A) || !ActivePicture) {
        c->CopyRect(Rect(0, 0, w, h), Picture->Canvas(), S);
    } else if (TrackKind == tkHorizontal) {
        // The active picture reaches from the left edge to the button's centre and the normal one
        // takes the rest. With w = 100 and the button at 35 that is 0 to 35 active and 35 to 100
        // normal. The clamp keeps both pieces inside the bitmap, and a piece of no width is
        // skipped.
        const int bx = clampTo(FButtonPos.X, 0, w);
        if (bx > 0)
            c->CopyRect(Rect(0, 0, bx, h), ActivePicture->Canvas(), Rect(A.Left, A.Top, A.Left + bx, A.Top + h));
        if (bx < w)
            c->CopyRect(Rect(bx, 0, w, h), Picture->Canvas(), Rect(S.Left + bx, S.Top, S.Right, S.Bottom));
    } else {
        // A vertical track fills from the bottom, so the normal picture lies above the button's
        // centre and the active one below it.
        const int by = clampTo(FButtonPos.Y, 0, h);
        if (by > 0)
            c->CopyRect(Rect(0, 0, w, by), Picture->Canvas(), Rect(S.Left, S.Top, S.Right, S.Top + by));
        if (by < h)
            c->CopyRect(Rect(0, by, w, h), ActivePicture->Canvas(), Rect(A.Left, A.Top + by, A.Left + w, A.Top + h));
    }
    // The active button look is used only during a drag. Both looks are cut from ActivePicture, so
    // without that picture no button is drawn.
    const TRect src = MoveActive && !FrameRectEmpty(ActiveButtonRect) ? ActiveButtonRect : ButtonRect;
    if (ActivePicture && !FrameRectEmpty(src)) {
        const TRect dst = CalcButtonRect(FButtonPos);
        // Transparency is a property of a whole bitmap, so the button is first copied into one of
        // its own, where its key colour can be dropped without touching the track.
        if (ButtonTransparent) {
            TBitmap bb(src.Width(), src.Height());
            bb.Canvas()->CopyRect(Rect(0, 0, src.Width(), src.Height()), ActivePicture->Canvas(), src);
            bb.SetTransparentMode(tmFixed);
            bb.SetTransparentColor(ButtonTransparentColor);
            bb.SetTransparent(true);
            c->Draw(dst.Left, dst.Top, &bb);
        } else {
            c->CopyRect(dst, ActivePicture->Canvas(), src);
        }
    }
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
}

void TspSkinTrackBarObject::MouseDown(int X, int Y, TMouseButton Button)
{
    // The track's points are relative to the object, so the pointer is brought into the same
    // coordinates before any comparison.
    const TPoint P = Point(X - ObjectRect.Left, Y - ObjectRect.Top);
    if (Button == mbLeft && FramePtIn(CalcButtonRect(FButtonPos), P)) {
        MoveActive = true;
        // Remembers where the button was grabbed. MouseMove adds pointer differences to the
        // position, so the button does not jump to centre itself under the pointer.
        FOldMPoint = P;
        if (!FrameRectEmpty(ActiveButtonRect))
            repaint(this);
    } else if (Button == mbLeft && MouseDownChangeValue) {
        // A press beside the button moves it there at once, held to the ends of the track: on a
        // track from X 10 to 110, a press at 130 puts it at 110. This relies on BeginPoint being
        // the left or lower end. It starts no drag, as MoveActive stays false.
        if (TrackKind == tkHorizontal) {
            const int x = std::min(std::max(P.X, BeginPoint.X), EndPoint.X);
            SetButtonPos(Point(x, BeginPoint.Y));
        } else {
            const int y = std::min(std::max(P.Y, EndPoint.Y), BeginPoint.Y);
            SetButtonPos(Point(BeginPoint.X, y));
        }
    }
    TspActiveSkinObject::MouseDown(X, Y, Button);
}

void TspSkinTrackBarObject::MouseMove(int X, int Y)
{
    const TPoint P = Point(X - ObjectRect.Left, Y - ObjectRect.Top);
    if (MoveActive) {
        // A move that would leave the track is dropped whole.
        if (TrackKind == tkHorizontal) {
            // Moves the button by as much as the pointer has moved since the last event: a button
            // at 35, grabbed at 37, goes to 40 when the pointer reaches 42.
            const int x = P.X + FButtonPos.X - FOldMPoint.X;
            if (x >= BeginPoint.X && x <= EndPoint.X)
                SetButtonPos(Point(x, FButtonPos.Y));
        } else {
            const int y = P.Y + FButtonPos.Y - FOldMPoint.Y;
            if (y >= EndPoint.Y && y <= BeginPoint.Y)
                SetButtonPos(Point(FButtonPos.X, y));
        }
        // Updated even when the move was dropped, so the next difference is counted from the
        // pointer's latest place.
        FOldMPoint = P;
    }
    TspActiveSkinObject::MouseMove(X, Y);
}

void TspSkinTrackBarObject::MouseUp(int X, int Y, TMouseButton Button)
{
    // Ends the drag. A repaint is needed only if the button had a separate look while it was held.
    if (Button == mbLeft && MoveActive) {
        MoveActive = false;
        if (!FrameRectEmpty(ActiveButtonRect))
            repaint(this);
    }
    TspActiveSkinObject::MouseUp(X, Y, Button);
}

// ---- TspSkinSwitchObject ----

void TspSkinSwitchObject::SimpleSetState(TSwitchState Value)
{
    // Sets the state quietly: no repaint and no notice to the form, unlike SetState.
    FState = Value;
    Active = Value == swsOn;
    if (Active)
        FMorphKf = 1;
}

void TspSkinSwitchObject::SetState(TSwitchState Value)
{
    // There is no test for an unchanged state, so setting the same state again still redraws and
    // tells the form. Active follows the state and must be set before ReDraw.
    FState = Value;
    Active = Value == swsOn;
    ReDraw();
    if (Parent)
        Parent->DoSwitchChangeState(IDName, FState);
}

void TspSkinSwitchObject::MouseDown(int X, int Y, TMouseButton Button)
{
    // The switch flips on the press, not on the release.
    if (Button == mbLeft)
        SetState(FState == swsOn ? swsOff : swsOn);
    TspActiveSkinObject::MouseDown(X, Y, Button);
}

void TspSkinSwitchObject::MouseEnter()
{
    // Active stands for the on state here, so hovering must leave it alone, unlike in the gauges
    // and the label.
    FMouseIn = true;
    enterLeaveEvent(this, true);
}

void TspSkinSwitchObject::MouseLeave()
{
    FMouseIn = false;
    enterLeaveEvent(this, false);
}

// ---- TspSkinGaugeObject ----

TspSkinGaugeObject::TspSkinGaugeObject(TspSkinForm* AParent, TspDataSkinGauge* AData)
    : TspActiveSkinObject(AParent, AData)
{
    if (AData) {
        MinValue = AData->MinValue;
        MaxValue = AData->MaxValue;
        Kind = AData->Kind;
    }
    // CalcProgressPos reads FValue, so the value comes first. The gauge starts empty.
    FValue = MinValue;
    FProgressPos = FOldProgressPos = CalcProgressPos();
}

// Gives the border between the filled and the empty part. With a range of 0 to 100 and a length of
// 200, value 30 gives X 60 on a horizontal gauge. A vertical gauge fills from the bottom, so the
// border is at Y 140 and the filled part runs from there to 200. An empty range counts as an empty
// gauge.
TPoint TspSkinGaugeObject::CalcProgressPos() const
{
    const int range = MaxValue - MinValue;
    const double f = range == 0 ? 0.0 : double(FValue - MinValue) / range;
    if (Kind == gkHorizontal)
        return Point(roundEven(f * SkinRect.Width()), 0);
    return Point(0, roundEven(SkinRect.Height() * (1 - f)));
}

// Stores the value and moves the border without painting. The form is not told of gauge changes,
// here or in SetValue.
void TspSkinGaugeObject::SimplySetValue(int AValue)
{
    if (AValue == FValue)
        return;
    FValue = clampTo(AValue, MinValue, MaxValue);
    FOldProgressPos = FProgressPos;
    FProgressPos = CalcProgressPos();
}

void TspSkinGaugeObject::SetValue(int Value)
{
    SimplySetValue(Value);
    repaint(this);
}

void TspSkinGaugeObject::Draw(TCanvas* Cnvs, bool UpDate)
{
    if (!haveSkin() || !Picture)
        return;
    // An update has to draw even at the minimum, because the gauge may have just dropped from a
    // higher value whose filled part is still on screen.
    if (!UpDate && FValue == MinValue)
        return;  // the frame picture shows the empty gauge
    const int w = ObjectRect.Width(), h = ObjectRect.Height();
    if (w <= 0 || h <= 0)
        return;
    TBitmap b(w, h);
    TCanvas* c = b.Canvas();
    const TRect& S = SkinRect;
    const TRect& A = ActiveSkinRect;
    if (Kind == gkHorizontal) {
        // The normal picture covers the part beyond the border and the active picture the part
        // before it, each cut at the same offset in its own source so the two meet without a
        // shift.
        const int px = clampTo(FProgressPos.X, 0, w);
        if (px < w)
            c->CopyRect(Rect(px, 0, w, h), Picture->Canvas(), Rect(S.Left + px, S.Top, S.Right, S.Bottom));
        if (px > 0 && ActivePicture)
            c->CopyRect(Rect(0, 0, px, h), ActivePicture->Canvas(), Rect(A.Left, A.Top, A.Left + px, A.Bottom));
    } else {
        // The vertical case is mirrored: normal picture above the border, active picture from the
        // border down.
        const int py = clampTo(FProgressPos.Y, 0, h);
        if (py > 0)
            c->CopyRect(Rect(0, 0, w, py), Picture->Canvas(), Rect(S.Left, S.Top, S.Right, S.Top + py));
        if (py < h && ActivePicture)
            c->CopyRect(Rect(0, py, w, h), ActivePicture->Canvas(), Rect(A.Left, A.Top + py, A.Right, A.Bottom));
    }
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
}

void TspSkinGaugeObject::MouseEnter()
{
    // Draw looks at neither flag, so hovering needs no repaint.
    FMouseIn = Active = true;
    enterLeaveEvent(this, true);
}

void TspSkinGaugeObject::MouseLeave()
{
    FMouseIn = Active = false;
    enterLeaveEvent(this, false);
}

// ---- TspSkinFrameObject ----

TspSkinFrameObject::TspSkinFrameObject(TspSkinForm* AParent, TspDataSkinObject* AData, int ACountFrames,
                                       TFramesPlacement APlacement, int AMinValue, int AMaxValue)
    : TspActiveSkinObject(AParent, AData), CountFrames(ACountFrames), FramesPlacement(APlacement),
      MinValue(AMinValue), MaxValue(AMaxValue)
{
    // The strip is cut into equal frames by whole division, and a remainder is left unused: 205
    // pixels with 10 frames gives frames of 20 and 5 spare pixels. The test keeps a count of zero
    // from being divided by.
    if (CountFrames > 0) {
        if (FramesPlacement == fpHorizontal) {
            FrameW = ActiveSkinRect.Width() / CountFrames;
            FrameH = ActiveSkinRect.Height();
        } else {
            FrameH = ActiveSkinRect.Height() / CountFrames;
            FrameW = ActiveSkinRect.Width();
        }
    }
}

// Frames count from 1. With a range of 0 to 100 and 11 frames a step is 10, so value 37 gives 3 +
// 1 = 4. With a range of 0 to 19 the step is 1 and value 19 would give frame 20, which is held to
// 11.
int TspSkinFrameObject::CalcFrame() const
{
    if (CountFrames < 2)
        return 1;
    const int step = (MaxValue - MinValue) / (CountFrames - 1);
    // The step is zero for an empty range, and for one smaller than the number of gaps between
    // frames. Frame 1 is shown then, and the division below is avoided.
    if (step == 0)
        return 1;
    // A range that is no multiple of the frame count would run past the strip at its top.
    return std::min(std::abs(FValue - MinValue) / step + 1, CountFrames);
}

// Frame counts from 1, so the first one starts at the strip's own corner: with FrameW 20 and
// A.Left 100, frame 3 spans 140 to 160.
TRect TspSkinFrameObject::FrameSource(int Frame) const
{
    const TRect& A = ActiveSkinRect;
    if (FramesPlacement == fpHorizontal)
        return Rect(A.Left + FrameW * (Frame - 1), A.Top, A.Left + FrameW * Frame, A.Top + FrameH);
    return Rect(A.Left, A.Top + FrameH * (Frame - 1), A.Left + FrameW, A.Top + FrameH * Frame);
}

void TspSkinFrameObject::Draw(TCanvas* Cnvs, bool)
{
    // The frame is worked out from FValue at each paint, so the setters only need to store the
    // value and ask for a repaint.
    FFrame = CountFrames < 2 ? 1 : CalcFrame();
    if (!haveSkin())
        return;
    copyInto(Cnvs, ActivePicture, FrameSource(FFrame));
}

// ---- TspSkinFrameGaugeObject ----

TspSkinFrameGaugeObject::TspSkinFrameGaugeObject(TspSkinForm* AParent, TspDataSkinFrameGaugeObject* AData)
    : TspSkinFrameObject(AParent, AData, AData ? AData->CountFrames : 0, AData ? AData->FramesPlacement : fpHorizontal,
                         AData ? AData->MinValue : 0, AData ? AData->MaxValue : 0)
{
    FValue = 0;
}

void TspSkinFrameGaugeObject::SimplySetValue(int AValue)
{
    // A refused value leaves the old one in place; it is not clamped. SetValue follows the same
    // rule and skips the repaint as well.
    if (acceptValue(AValue))
        FValue = AValue;
}

void TspSkinFrameGaugeObject::SetValue(int Value)
{
    if (!acceptValue(Value))
        return;
    FValue = Value;
    repaint(this);
}

void TspSkinFrameGaugeObject::MouseEnter()
{
    FMouseIn = Active = true;
    enterLeaveEvent(this, true);
}

void TspSkinFrameGaugeObject::MouseLeave()
{
    FMouseIn = Active = false;
    enterLeaveEvent(this, false);
}

// ---- TspSkinFrameRegulatorObject ----

TspSkinFrameRegulatorObject::TspSkinFrameRegulatorObject(TspSkinForm* AParent, TspDataSkinFrameRegulatorObject* AData)
    : TspSkinFrameObject(AParent, AData, AData ? AData->CountFrames : 0, AData ? AData->FramesPlacement : fpHorizontal,
                         AData ? AData->MinValue : 0, AData ? AData->MaxValue : 0)
{
    if (AData)
        Kind = AData->Kind;
    // Starts at zero, or at the end of the range nearest to it: a range of 10 to 50 starts at 10.
    FValue = clampTo(0, MinValue, MaxValue);
    TempValue = FValue;
}

void TspSkinFrameRegulatorObject::SimplySetValue(int AValue)
{
    // Stores and reports an accepted value without painting. A refused value is not reported.
    if (!acceptValue(AValue))
        return;
    FValue = AValue;
    if (Parent)
        Parent->DoFrameRegulatorChangeValue(IDName, FValue);
}

void TspSkinFrameRegulatorObject::SetValue(int Value)
{
    if (!acceptValue(Value))
        return;
    FValue = Value;
    repaint(this);
    if (Parent)
        Parent->DoFrameRegulatorChangeValue(IDName, FValue);
}

// Returns the pointer's direction from the centre in whole degrees, clockwise from the bottom:
// bottom 0, left 90, top 180, right 270. That puts the jump from 359 to 0 at the bottom, which
// CalcRoundValue relies on. X and Y are relative to the object.
int TspSkinFrameRegulatorObject::CalcAngle(int X, int Y) const
{
    const int w = ObjectRect.Width(), h = ObjectRect.Height();
    X = clampTo(X, 0, w);
    Y = clampTo(Y, 0, h);
    const int cx = w / 2, cy = h / 2;
    const double dx = cx - X, dy = cy - Y;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r == 0)
        return 0;  // the centre has no direction
    // The base is the start of the pointer's quadrant, counted anticlockwise from the right. The
    // case left at 0 is the upper right quadrant, including the point straight to the right.
    int base = 0;
    if (X <= cx && Y < cy)
        base = 90;
    else if (X < cx && Y >= cy)
        base = 180;
    else if (X >= cx && Y > cy)
        base = 270;
    // The side that gives the sine alternates by quadrant, so that the angle is always measured
    // from the quadrant's start. In an object of 100 by 100, the corner (100, 0) has base 0 and
    // sine 0.707, so a is 45 and the result 225.
    const double m = (base == 0 || base == 180) ? std::abs(dy) / r : std::abs(dx) / r;
    // Rounding may lift the quotient a hair above 1, for which asin has no result.
    const double a = base + std::asin(std::min(1.0, m)) * 180 / M_PI;
    // Turns the anticlockwise angle from the right into a clockwise one from the bottom. Just
    // right of the bottom a is about 280, which gives -10 and then 350.
    int result = 270 - roundEven(a);
    if (result < 0)
        result += 360;
    return result;
}

// Gives one number that grows as the knob is turned up, whatever its kind. The vertical one is
// negated because Y grows downwards while dragging upwards should raise the value.
int TspSkinFrameRegulatorObject::measure(int X, int Y) const
{
    switch (Kind) {
    case rkRound: return CalcAngle(X - ObjectRect.Left, Y - ObjectRect.Top);
    case rkHorizontal: return X - ObjectRect.Left;
    default: return -(Y - ObjectRect.Top);
    }
}

// Makes one step and restarts the distance count from the current place. FValInc must be set
// beforehand, as both callers do. TempValue carries the drag's running value and stops at the ends
// of the range.
void TspSkinFrameRegulatorObject::step(bool Up)
{
    StartV = CurV;
    TempValue = clampTo(TempValue + (Up ? FValInc : -FValInc), MinValue, MaxValue);
    SetValue(TempValue);
}

void TspSkinFrameRegulatorObject::CalcRoundValue()
{
    // Fewer than two frames give no steps at all.
    const int n = CountFrames - 1;
    if (n < 1)
        return;
    // With 11 frames and a range of 0 to 100, n is 10: each 36 degrees of turning changes the
    // value by 10. The lower limit of 1 keeps a step from being zero when there are many frames or
    // a small range.
    FPixInc = std::max(1, 360 / n);
    FValInc = std::max(1, (MaxValue - MinValue) / n);
    if (std::abs(CurV - OldCurV) > 300) {
        // The pointer crossed the bottom, where the angle wraps between 359 and 0.
        StartV = CurV;
        // The comparison is reversed at the wrap: going clockwise from 350 to 5 makes the number
        // smaller but still means up.
        step(CurV < OldCurV);
        return;
    }
    // One event makes at most one step, however far the pointer went, since step sets StartV to
    // the current angle.
    if (std::abs(CurV - StartV) >= FPixInc)
        step(CurV >= StartV);
}

void TspSkinFrameRegulatorObject::CalcLinearValue()
{
    const int n = CountFrames - 1;
    if (n < 1)
        return;
    // Dragging across one frame's width or height covers the whole range: a frame 50 pixels wide
    // with n = 10 needs 5 pixels for a step.
    FPixInc = std::max(1, (Kind == rkHorizontal ? FrameW : FrameH) / n);
    FValInc = std::max(1, (MaxValue - MinValue) / n);
    if (std::abs(CurV - StartV) >= FPixInc)
        step(CurV >= StartV);
}

void TspSkinFrameRegulatorObject::MouseDown(int X, int Y, TMouseButton Button)
{
    FDown = true;
    // The setters do not touch TempValue, so it is brought in line with the current value before a
    // drag. StartV and OldCurV begin at the press point so that the first move is neither a step
    // nor a wrap by itself.
    TempValue = FValue;
    StartV = OldCurV = measure(X, Y);
    TspActiveSkinObject::MouseDown(X, Y, Button);
}

void TspSkinFrameRegulatorObject::MouseMove(int X, int Y)
{
    if (FDown) {
        CurV = measure(X, Y);
        if (Kind == rkRound)
            CalcRoundValue();
        else
            CalcLinearValue();
        // Must come after the calculation, which compares the new angle with the previous one to
        // notice the wrap.
        OldCurV = CurV;
    }
    TspActiveSkinObject::MouseMove(X, Y);
}

void TspSkinFrameRegulatorObject::MouseUp(int X, int Y, TMouseButton Button)
{
    FDown = false;
    TspActiveSkinObject::MouseUp(X, Y, Button);
}

// ---- TspSkinAnimateObject ----

TspSkinAnimateObject::TspSkinAnimateObject(TspSkinForm* AParent, TspDataSkinAnimate* AData)
    : TspActiveSkinObject(AParent, AData)
{
    if (AData) {
        // ChangeFrame counts in units of 25, so a shorter interval could not be kept.
        TimerInterval = std::max(25, AData->TimerInterval);
        CountFrames = AData->CountFrames;
        Cycle = AData->Cycle;
        ButtonStyle = AData->ButtonStyle;
        Command = AData->Command;
        DownSkinRect = AData->DownSkinRect;
        RestoreRect = AData->RestoreRect;
        RestoreActiveRect = AData->RestoreActiveRect;
        RestoreDownRect = AData->RestoreDownRect;
        RestoreInActiveRect = AData->RestoreInActiveRect;
        RestoreHint = AData->RestoreHint;
    }
    // Keeps the normal hint, so that updateHint can bring it back after showing the restore hint.
    FTempHint = Hint;
}

// True when the form is already in the state this button's command leads to, so the button should
// offer the way back. Without a RestoreRect there are no pictures for that, and the normal ones
// stay.
bool TspSkinAnimateObject::IsRestoreMode() const
{
    if (!Parent || FrameRectEmpty(RestoreRect))
        return false;
    return (Command == cmMaximize && Parent->WindowState() == wsMaximized)
           || (Command == cmMinimize && Parent->WindowState() == wsMinimized)
           || (Command == cmRollUp && Parent->RollUpState());
}

// Frames lie side by side from First to the right and count from 1: with First.Left 40 and a width
// of 20, frame 3 spans 80 to 100. The frame size comes from RestoreRect in restore mode and from
// SkinRect otherwise.
TRect TspSkinAnimateObject::frameRect(int N, const TRect& First) const
{
    const bool restore = IsRestoreMode();
    const TRect& size = restore ? RestoreRect : SkinRect;
    const int w = size.Width(), h = size.Height();
    return Rect(First.Left + w * (N - 1), First.Top, First.Left + w * N, First.Top + h);
}

void TspSkinAnimateObject::Draw(TCanvas* Cnvs, bool)
{
    if (!haveSkin())
        return;
    const bool restore = IsRestoreMode();
    const TRect& A = restore ? RestoreActiveRect : ActiveSkinRect;
    const TRect& D = restore ? RestoreDownRect : DownSkinRect;
    const TRect& I = restore ? RestoreInActiveRect : InActiveSkinRect;
    TRect src;
    // Without an open menu, the inactive form's picture goes before the pressed one, and that
    // before the current frame. The pressed look also needs the pointer over the button, so
    // dragging off it shows the frame again.
    if (!FMenuTracking) {
        if (!formActive() && !FrameRectEmpty(I))
            src = I;
        else if (FDown && FMouseIn && !FrameRectEmpty(D))
            src = D;
        else
            src = frameRect(FFrame, A);
    } else if (!FrameRectEmpty(D)) {
        src = D;
    } else {
        // With no pressed picture, an open menu holds the button at its last frame. FFrame is
        // stored too, so a later backward run starts from there.
        FFrame = CountFrames;
        src = frameRect(FFrame, A);
    }
    copyInto(Cnvs, ActivePicture, src);
}

void TspSkinAnimateObject::SetFrame(int Value)
{
    // Wraps in the direction of play: past the last frame to 1 when going forwards, below 1 to the
    // last frame when going backwards.
    if (Increment && Value > CountFrames)
        Value = 1;
    else if (!Increment && Value <= 0)
        Value = CountFrames;
    FFrame = Value;
    repaint(this);
}

// Each call counts as 25 towards TimerInterval. With an interval of 100, FInc goes from 25 to 50,
// 75 and 100, and the fourth call changes the frame and sets the count back to 25.
void TspSkinAnimateObject::ChangeFrame()
{
    if (FInc < TimerInterval) {
        FInc += 25;
        return;
    }
    if (Increment) {
        SetFrame(FFrame + 1);
        // A forward run stops at the last frame unless Cycle is set. A backward run stops at frame
        // 1 in either case.
        if (!Cycle && FFrame == CountFrames)
            Active = false;
    } else {
        SetFrame(FFrame - 1);
        if (FFrame == 1)
            Active = false;
    }
    FInc = 25;
}

void TspSkinAnimateObject::Start()
{
    // Starts from frame 1 with the interval's count reset. The first frame change comes from a
    // later ChangeFrame call.
    FInc = 25;
    FFrame = 1;
    Active = true;
    if (Parent)
        Parent->StartAnimateTimer();
}

void TspSkinAnimateObject::Stop()
{
    SetFrame(1);
    Active = false;
    FInc = 25;
}

void TspSkinAnimateObject::updateHint()
{
    // Buttons with the default command keep their hint. For others the restore hint is used only
    // if there is one and the form is in the matching state.
    if (Command != cmDefault)
        Hint = !RestoreHint.isEmpty() && IsRestoreMode() ? RestoreHint : FTempHint;
}

void TspSkinAnimateObject::playTowards(bool Forwards)
{
    // A button-style animation plays forwards while hovered and back towards frame 1 after.
    if (FMenuTracking)
        return;
    if (ButtonStyle) {
        Active = true;
        Increment = Forwards;
        // While the button is held the pressed picture hides the frames, so a repaint is enough;
        // MouseUp starts the timer later.
        if (FDown && !FrameRectEmpty(DownSkinRect))
            repaint(this);
        else if (Parent)
            Parent->StartAnimateTimer();
    }
    // The events and the layer follow the pointer for animations that are not buttons too.
    enterLeaveEvent(this, Forwards);
    if (Forwards)
        ShowLayer();
    else
        HideLayer();
}

void TspSkinAnimateObject::MouseEnter()
{
    updateHint();
    // Must be set before playTowards, because the repaint there reads it to choose the pressed
    // look.
    FMouseIn = true;
    playTowards(true);
}

void TspSkinAnimateObject::MouseLeave()
{
    // A leave without an enter before it is ignored, so the leave event and the hiding of the
    // layer do not happen twice.
    if (!FMouseIn)
        return;
    FMouseIn = false;
    playTowards(false);
}

void TspSkinAnimateObject::MouseDown(int X, int Y, TMouseButton Button)
{
    TspActiveSkinObject::MouseDown(X, Y, Button);
    if (Button != mbLeft)
        return;
    if (!FrameRectEmpty(DownSkinRect)) {
        // Going to the last frame lets the animation run backwards from its hovered look once the
        // button is released.
        FFrame = CountFrames;
        FDown = true;
        repaint(this);
    }
    // The system menu opens on the press, while the other commands wait for the release in
    // MouseUp.
    if (Command == cmSysMenu && ButtonStyle && FMouseIn)
        DoCommand();
}

void TspSkinAnimateObject::MouseUp(int X, int Y, TMouseButton Button)
{
    TspActiveSkinObject::MouseUp(X, Y, Button);
    if (FMenuTracking || Button != mbLeft)
        return;
    if (!FrameRectEmpty(DownSkinRect)) {
        FDown = false;
        repaint(this);
        if (Parent)
            Parent->StartAnimateTimer();
    }
    // The pointer must still be over the button, so moving off it before the release cancels the
    // command.
    if (Command != cmSysMenu && ButtonStyle && FMouseIn)
        DoCommand();
}

void TspSkinAnimateObject::DblClick()
{
    // A double click on the system menu button closes the form, as is usual for window icons.
    if (Command == cmSysMenu && Parent && Parent->Form())
        Parent->Form()->Close();
}

void TspSkinAnimateObject::DoCommand()
{
    if (!Parent)
        return;
    TspSkinForm* F = Parent;
    switch (Command) {
    case cmSysMenu:
        // The items are fetched anew at each opening and then shown by the same path as an
        // object's own menu.
        MenuItem = F->GetSystemMenuItems();
        TrackMenu();
        return;
    case cmDefault:
        TrackMenu();
        return;
    case cmRollUp:
        break;
    default:
        // The form's active object is updated before the command runs. Rolling up skips this step.
        F->UpdateActiveObject(-1, -1, false);
        break;
    }
    // No OnObjectCommand for animations; nothing of this object is used after the command.
    F->RunObjectCommand(int(Command));
}

void TspSkinAnimateObject::TrackMenu()
{
    if (!MenuItem || MenuItem->Count() == 0 || !Parent)
        return;
    // Set before the menu opens, because Draw, playTowards and MouseUp behave differently while it
    // is open. A missing or empty menu never gets this far, so the flag is not left set without a
    // menu.
    FMenuTracking = true;
    OpenObjectMenu(this, MenuItem, FPopupUp);
}

void TspSkinAnimateObject::ShowLayer() { showLayerOn(!MenuItem.isNull()); }
void TspSkinAnimateObject::HideLayer() { hideLayerOn(!MenuItem.isNull()); }

// ---- TspSkinLabelObject ----

TspSkinLabelObject::TspSkinLabelObject(TspSkinForm* AParent, TspDataSkinLabel* AData)
    : TspActiveSkinObject(AParent, AData)
{
    if (!AData)
        return;
    FontName = AData->FontName;
    FontStyle = AData->FontStyle;
    FontHeight = AData->FontHeight;
    FontColor = AData->FontColor;
    ActiveFontColor = AData->ActiveFontColor;
    Alignment = AData->Alignment;
    FTextValue = AData->TextValue;
}

// Paints one complete look, background and then text, into B, so that Draw can show it alone or
// blend two of them. Without a picture or a source area only the text is drawn.
void TspSkinLabelObject::composeLook(TBitmap* B, TBitmap* Pic, const TRect& R, TColor Color)
{
    const int w = B->Width(), h = B->Height();
    TCanvas* c = B->Canvas();
    if (Pic && !FrameRectEmpty(R))
        c->CopyRect(Rect(0, 0, w, h), Pic->Canvas(), R);
    c->Font()->SetName(FontName);
    c->Font()->SetStyle(FontStyle);
    c->Font()->SetHeight(FontHeight);
    c->Font()->SetColor(Color);
    // A clear brush keeps the text from painting a box over the background.
    c->Brush()->SetStyle(bsClear);
    const int tw = c->TextWidth(FTextValue), th = c->TextHeight(FTextValue);
    // In a label 100 wide, text 40 wide starts at 0, 60 or 30 for left, right or centred. Text
    // wider than the label gets a negative start when right-aligned or centred, and loses its
    // beginning at the edge.
    const int x = Alignment == taLeftJustify ? 0 : Alignment == taRightJustify ? w - tw : w / 2 - tw / 2;
    c->TextRect(Rect(0, 0, w, h), x, h / 2 - th / 2, FTextValue);
}

void TspSkinLabelObject::Draw(TCanvas* Cnvs, bool)
{
    if (!haveSkin())
        return;
    const int w = ObjectRect.Width(), h = ObjectRect.Height();
    if (w <= 0 || h <= 0)
        return;
    const bool ownActive = !FrameRectEmpty(ActiveSkinRect) && ActivePicture;
    TBitmap b(w, h);
    // During a transition both the normal and the hovered look are composed in full, and
    // MorphButtonImages combines them in b by FMorphKf. The hovered one falls back to the normal
    // background in the active colour if the label has no active picture.
    if (inTransition()) {
        TBitmap hot(w, h);
        composeLook(&b, Picture, SkinRect, FontColor);
        if (ownActive)
            composeLook(&hot, ActivePicture, ActiveSkinRect, ActiveFontColor);
        else
            composeLook(&hot, Picture, SkinRect, ActiveFontColor);
        MorphButtonImages(&b, &hot, FMorphKf, MorphKind);
    } else if (!Active) {
        composeLook(&b, Picture, SkinRect, FontColor);
    } else if (ownActive) {
        composeLook(&b, ActivePicture, ActiveSkinRect, ActiveFontColor);
    } else {
        // The active colour on the normal background; with equal colours that is the normal
        // look, which keeps the text on a full paint while the pointer is over the label.
        composeLook(&b, Picture, SkinRect, ActiveFontColor);
    }
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
}

void TspSkinLabelObject::MouseEnter()
{
    FMouseIn = Active = true;
    // Redraws only if hovering changes the look, by an active background or a different text
    // colour. Active is already set at this point, since the drawing reads it.
    if (!FrameRectEmpty(ActiveSkinRect) || ActiveFontColor != FontColor)
        ReDraw();
    enterLeaveEvent(this, true);
}

void TspSkinLabelObject::MouseLeave()
{
    FMouseIn = Active = false;
    if (!FrameRectEmpty(ActiveSkinRect) || ActiveFontColor != FontColor)
        ReDraw();
    enterLeaveEvent(this, false);
}

void TspSkinLabelObject::SetTextValue(const String& AValue, bool AUpDate)
{
    // With AUpDate false the text is stored without painting, and it shows at the next paint.
    FTextValue = AValue;
    if (AUpDate)
        repaint(this);
}

// ---- TspSkinBitLabelObject ----

TspSkinBitLabelObject::TspSkinBitLabelObject(TspSkinForm* AParent, TspDataSkinBitLabel* AData)
    : TspActiveSkinObject(AParent, AData)
{
    if (!AData)
        return;
    FTextValue = AData->TextValue;
    SymbolWidth = AData->SymbolWidth;
    SymbolHeight = AData->SymbolHeight;
    Symbols = AData->Symbols;
    Transparent = AData->Transparent;
    TransparentColor = AData->TransparentColor;
}

// Each string of Symbols describes one row of the symbol picture, and a character's place in it is
// its column. With the rows "0123" and "ABC", 'B' gives row 1, column 1. The first match wins,
// case counts, and Row and Col stay untouched when nothing is found.
bool TspSkinBitLabelObject::FindSymbol(QChar C, int& Row, int& Col) const
{
    if (!Symbols)
        return false;
    for (int r = 0; r < Symbols->Count(); ++r) {
        const int c = Symbols->Strings(r).indexOf(C);
        if (c >= 0) {
            Row = r;
            Col = c;
            return true;
        }
    }
    return false;
}

void TspSkinBitLabelObject::Draw(TCanvas* Cnvs, bool)
{
    if (!haveSkin() || !Picture)
        return;
    const int w = SkinRect.Width(), h = SkinRect.Height();
    if (w <= 0 || h <= 0)
        return;
    TBitmap b(w, h);
    TCanvas* c = b.Canvas();
    c->CopyRect(Rect(0, 0, w, h), Picture->Canvas(), SkinRect);
    const TRect& A = ActiveSkinRect;
    // Each character takes a cell of SymbolWidth, including those without a symbol, so later ones
    // keep their places and the background shows through the gap.
    for (int i = 0; i < FTextValue.size() && ActivePicture && SymbolWidth > 0; ++i) {
        const int x = i * SymbolWidth;
        if (x >= w)
            break;
        int row = 0, col = 0;
        if (!FindSymbol(FTextValue.at(i), row, col))
            continue;  // a gap
        TRect src = Rect(A.Left + SymbolWidth * col, A.Top + SymbolHeight * row, 0, 0);
        src.Right = src.Left + SymbolWidth;
        src.Bottom = src.Top + SymbolHeight;
        TRect dst = Rect(x, 0, x + SymbolWidth, SymbolHeight);
        // In a label 30 wide with symbols 8 wide, the fourth one spans 24 to 32 and is 2 too wide.
        // Source and target are cut by the same amount, so the symbol is clipped and not squeezed.
        const int over = dst.Right - w;
        if (over > 0) {
            // The last symbol is cut at the edge and ends the text.
            dst.Right -= over;
            src.Right -= over;
            c->CopyRect(dst, ActivePicture->Canvas(), src);
            break;
        }
        c->CopyRect(dst, ActivePicture->Canvas(), src);
    }
    // For a transparent label the same area of the form's picture is laid down first, and the
    // finished text goes over it without the pixels of the key colour. Both steps happen off
    // screen, so the canvas gets one finished picture.
    if (Transparent && SD->FPicture) {
        TBitmap back(w, h);
        back.Canvas()->CopyRect(Rect(0, 0, w, h), SD->FPicture->Canvas(), SkinRect);
        b.SetTransparentMode(tmFixed);
        b.SetTransparentColor(TransparentColor);
        b.SetTransparent(true);
        back.Canvas()->Draw(0, 0, &b);
        Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &back);
        return;
    }
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
}

void TspSkinBitLabelObject::SetTextValue(const String& AValue, bool AUpDate)
{
    // Stores the text as given. Characters without a symbol are dealt with when drawing, not here.
    FTextValue = AValue;
    if (AUpDate)
        repaint(this);
}
