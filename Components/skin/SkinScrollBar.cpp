/*
 * Runs a scroll bar from three hot areas in Buttons: 0 is the thumb, 1 the end button that raises
 * the position, 2 the one that lowers it. CalcRects turns range, page and position into
 * rectangles, from fixed sizes when FIndex is -1 and otherwise from the skin entry's rectangles
 * copied by GetSkinData; it runs before each paint and each press. MouseDown starts a thumb drag,
 * a button click or a page step, and one window timer repeats the last two according to TimerMode.
 * User input changes the position through SetPosition, which clamps, repaints and calls OnChange.
 */
#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/private/FocusField.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/core/WinApi.h"
#include <cmath>

namespace {
bool designing(const TComponent* c) { return c->ComponentState() & csDesigning; }
// Rounding to the nearest integer, ties to even.
int roundEven(double v) { return int(std::nearbyint(v)); }
// Inverted rectangles count as empty too, so a width or height below zero never reaches the
// drawing code.
bool empty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
TRect orElse(const TRect& r, const TRect& fallback) { return empty(r) ? fallback : r; }
TRect offsetRect(TRect r, int dx, int dy) { return Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy); }
// Right and bottom edges are outside, so neighbours do not both claim a pixel: in the built-in
// look a button ends at 17 and the track starts at 17, and x = 17 belongs to the track alone.
bool contains(const TRect& r, int x, int y) { return x >= r.Left && y >= r.Top && x < r.Right && y < r.Bottom; }
// A picture part copied into Dest at (X, Y), with a fixed transparent colour when asked.
void copyPart(TCanvas* Dest, TBitmap* Picture, const TRect& WholePart, int X, int Y, bool Transparent, TColor Key)
{
    // The part goes through a bitmap of its own so that the transparent colour is set on the copy
    // and the shared Picture keeps its settings. Picture must not be null here; the caller checks
    // it.
    const TRect Part = SpPicturePart(WholePart, Picture);
    if (empty(Part))
        return;
    TBitmap piece(RectWidth(Part), RectHeight(Part));
    piece.Canvas()->CopyRect(Rect(0, 0, piece.Width(), piece.Height()), Picture->Canvas(), Part);
    if (Transparent) {
        piece.SetTransparentMode(tmFixed);
        piece.SetTransparentColor(Key);
    }
    Dest->Draw(X, Y, &piece);
}
}  // namespace

TspSkinScrollBar::TspSkinScrollBar(TComponent* AOwner) : TspSkinCustomControl(AOwner)
{
    SetTabStop(false);
    FWidth = 200;
    FHeight = 19;
    FDefaultHeight = 19;
    FBothSkinDataName = QStringLiteral("bothhscrollbar");
    FSkinDataName = QStringLiteral("hscrollbar");
}

TspSkinScrollBar::~TspSkinScrollBar()
{
    // The timer belongs to the window handle, so it is killed only while that handle still exists.
    if (FTimerOn && HandleAllocated())
        KillTimer(Handle(), 1);
}

// At run time only the orientation changes; skin name, size and default sizes stay as the caller
// set them. In the designer the bar is also turned round, except while loading, when the stored
// properties must not be overwritten.
void TspSkinScrollBar::SetKind(TScrollBarKind Value)
{
    if (FKind == Value)
        return;
    FKind = Value;
    if (designing(this) && !(ComponentState() & csLoading)) {
        FSkinDataName = FKind == sbVertical ? QStringLiteral("vscrollbar") : QStringLiteral("hscrollbar");
        if ((FKind == sbVertical && Width() > Height()) || (FKind == sbHorizontal && Height() > Width()))
            SetBounds(Left(), Top(), Height(), Width());
        // The thickness moves to the other axis and the length default becomes 0: a horizontal bar
        // with default height 19 turns into a vertical one with default width 19 and default
        // height 0.
        if (FKind == sbVertical) {
            FDefaultWidth = FDefaultHeight;
            FDefaultHeight = 0;
        } else {
            FDefaultHeight = FDefaultWidth;
            FDefaultWidth = 0;
        }
    }
    Repaint();
}

// With a page the last position is the one where the page still ends at FMax: for 0 to 99 and a
// page of 10 that is 90, so 95 becomes 90. Without a page FMax itself can be reached.
int TspSkinScrollBar::clampPosition(int v) const
{
    if (v < FMin)
        return FMin;
    if (FPageSize > 0)
        return std::min(v, FMax - FPageSize + 1);
    return std::min(v, FMax);
}

// Pulls the position up to the new minimum without calling OnChange, as SetMax does when it lowers
// it.
void TspSkinScrollBar::SetMin(int Value)
{
    FMin = Value;
    if (FPosition < FMin)
        FPosition = FMin;
    Repaint();
}

void TspSkinScrollBar::SetMax(int Value)
{
    FMax = Value;
    if (FPageSize == 0) {
        if (FPosition > FMax)
            FPosition = FMax;
    } else {
        // Capped at the last position a page allows, whatever Min is.
        if (FPosition > FMax - FPageSize + 1)
            FPosition = FMax - FPageSize + 1;
        // Applied last because a page larger than the range puts the cap below FMin: with 0 to 10
        // and a page of 20 the cap is -9, and the position returns to 0.
        if (FPosition < FMin)
            FPosition = FMin;
    }
    Repaint();
}

// OnChange comes last, when FPosition already holds the new value, and is not called when clamping
// leaves the position as it was, for example when stepping past an end.
void TspSkinScrollBar::SetPosition(int Value)
{
    const int v = clampPosition(Value);
    if (v == FPosition)
        return;
    FPosition = v;
    Repaint();
    if (OnChange)
        OnChange(this);
}

// The same as SetPosition but silent, for a caller that must move the thumb without getting
// OnChange back.
void TspSkinScrollBar::SimplySetPosition(int AValue)
{
    const int v = clampPosition(AValue);
    if (v == FPosition)
        return;
    FPosition = v;
    Repaint();
}

void TspSkinScrollBar::SetSmallChange(int Value)
{
    FSmallChange = Value;
    Repaint();
}

void TspSkinScrollBar::SetLargeChange(int Value)
{
    FLargeChange = Value;
    Repaint();
}

// A refused page leaves the old one in force: with FMax 99 and position 80 a page of 20 is taken
// (80 <= 80), one of 21 is not. SetRange has no such test, as it sets the limits and page first
// and then fits the position to them.
void TspSkinScrollBar::SetPageSize(int Value)
{
    // A page is taken when the position still fits under it.
    if (FPosition <= FMax - Value + 1)
        FPageSize = Value;
    Repaint();
}

// The limits and the page must be stored before clampPosition, which reads all three. OnChange is
// not called, even if the position moves.
void TspSkinScrollBar::SetRange(int AMin, int AMax, int APosition, int APageSize)
{
    FMin = AMin;
    FMax = AMax;
    FPageSize = APageSize;
    FPosition = clampPosition(APosition);
    Repaint();
}

void TspSkinScrollBar::SetBoth(bool Value)
{
    if (FBoth == Value)
        return;
    FBoth = Value;
    // At run time the bar switches to the entry named for the paired look and remembers its own
    // name for the way back; in the designer FSkinDataName stays untouched.
    if (!designing(this)) {
        if (FBoth) {
            FNormalSkinDataName = FSkinDataName;
            FSkinDataName = FBothSkinDataName;
        } else if (!FNormalSkinDataName.isEmpty()) {
            FSkinDataName = FNormalSkinDataName;
        }
    }
    if (FIndex == -1)
        Repaint();
    else
        ChangeSkinData();
}

// Negative widths are ignored. The width matters only to the built-in horizontal look, hence no
// repaint when a skin entry is in use.
void TspSkinScrollBar::SetBothMarkerWidth(int Value)
{
    if (Value < 0)
        return;
    FBothMarkerWidth = Value;
    if (FIndex == -1)
        Repaint();
}

void TspSkinScrollBar::SetCanFocused(bool Value)
{
    FCanFocused = Value;
    SetTabStop(Value);
}

// Copies the entry's rectangles and fills in missing states. An entry of another type leaves the
// fields as they were.
void TspSkinScrollBar::GetSkinData()
{
    TspSkinCustomControl::GetSkinData();
    if (FIndex == -1)
        return;
    auto* r = dynamic_cast<TspDataSkinScrollBarControl*>(FSD->CtrlList.at(FIndex));
    if (!r)
        return;
    TrackArea = r->TrackArea;
    UpButtonRect = r->UpButtonRect;
    ActiveUpButtonRect = r->ActiveUpButtonRect;
    DownUpButtonRect = orElse(r->DownUpButtonRect, ActiveUpButtonRect);
    DownButtonRect = r->DownButtonRect;
    ActiveDownButtonRect = r->ActiveDownButtonRect;
    DownDownButtonRect = orElse(r->DownDownButtonRect, ActiveDownButtonRect);
    ThumbRect = r->ThumbRect;
    // The order matters, since each fallback reads a field filled just before: with only ThumbRect
    // given, ActiveThumbRect takes it and DownThumbRect then takes ActiveThumbRect, so all three
    // states look alike.
    ActiveThumbRect = orElse(r->ActiveThumbRect, ThumbRect);
    DownThumbRect = orElse(r->DownThumbRect, ActiveThumbRect);
    ThumbOffset1 = r->ThumbOffset1;
    ThumbOffset2 = r->ThumbOffset2;
    ThumbTransparent = r->ThumbTransparent;
    ThumbTransparentColor = r->ThumbTransparentColor;
    GlyphRect = r->GlyphRect;
    ActiveGlyphRect = orElse(r->ActiveGlyphRect, GlyphRect);
    DownGlyphRect = orElse(r->DownGlyphRect, ActiveGlyphRect);
    GlyphTransparent = r->GlyphTransparent;
    GlyphTransparentColor = r->GlyphTransparentColor;
    ThumbStretchEffect = r->ThumbStretchEffect;
    ThumbMinSize = r->ThumbMinSize;
    ThumbMinPageSize = r->ThumbMinPageSize;
}

void TspSkinScrollBar::CalcSkinSize(int& AWidth, int& AHeight)
{
    TspSkinCustomControl::CalcSkinSize(AWidth, AHeight);
    CalcRects();
}

// Computes the button, track and thumb rectangles for the current size and position, plus BOffset,
// the thumb's distance from the track start, and Offset1 and Offset2, the limits of the thumb's
// centre. Dragging and hit testing rely on these fields.
void TspSkinScrollBar::CalcRects()
{
    const bool horz = FKind == sbHorizontal;
    // The share of the range already passed, used without a page. Equal limits give 0 instead of a
    // division by zero.
    const double f = FMax == FMin ? 0.0 : double(FPosition - FMin) / double(FMax - FMin);
    double g = 0;
    if (FPageSize > 0) {
        // The number of steps a page can move: 0 to 99 with a page of 25 gives 75, so position 30
        // makes g 0.4. When the page covers the whole range nothing is left to divide by, and a
        // fixed value is used.
        const int d = FMax - FMin + 1 - FPageSize;
        g = d <= 0 ? (horz ? 1.0 : 0.0) : double(FPosition - FMin) / double(d);
    }
    const int W = Width(), H = Height();
    int trackStart = 0, trackEnd = 0, half = 0;
    if (FIndex == -1) {
        if (horz) {
            // Only this look keeps FBothMarkerWidth free at the right end; a skinned bar takes its
            // layout from the entry.
            const int L = FBoth ? W - FBothMarkerWidth : W;
            Buttons[2].R = Rect(1, 1, 17, H - 1);
            Buttons[1].R = Rect(L - 17, 1, L - 1, H - 1);
            NewTrackArea = Rect(17, 1, L - 17, H - 1);
            trackStart = NewTrackArea.Left;
            trackEnd = NewTrackArea.Right;
        } else {
            Buttons[2].R = Rect(1, 1, W - 1, 17);
            Buttons[1].R = Rect(1, H - 17, W - 1, H - 1);
            NewTrackArea = Rect(1, 17, W - 1, H - 17);
            trackStart = NewTrackArea.Top;
            trackEnd = NewTrackArea.Bottom;
        }
        const int len = trackEnd - trackStart;
        if (FPageSize <= 0) {
            Offset1 = trackStart + 8;
            Offset2 = trackEnd - 8;
            // The thumb is 16 px long here. A bar 200 wide has its track from 17 to 183, so len is
            // 166; at position 50 of 0 to 100 the offset is 75 and the thumb spans 92 to 108.
            BOffset = roundEven(f * (len - 16));
            half = 8;
        } else {
            const int range = FMax - FMin + 1;
            // The thumb takes the page's share of the track but at least 16 px, so that it can
            // still be grabbed. With len 166 and a page of 25 out of 100, 41.5 rounds to 42 and
            // half is 21; at g 0.4 the offset is 0.4 * 124 = 49.6, so 50, and the thumb spans 67
            // to 109.
            int t = range == 0 ? 0 : roundEven(double(len) * FPageSize / range);
            t = std::max(t, 16);
            half = t / 2;
            Offset1 = trackStart + half;
            Offset2 = trackEnd - half;
            BOffset = roundEven((len - 2 * half) * g);
        }
        const int a = trackStart + BOffset;
        Buttons[0].R = horz ? Rect(a, NewTrackArea.Top, a + 2 * half, NewTrackArea.Bottom)
                            : Rect(NewTrackArea.Left, a, NewTrackArea.Right, a + 2 * half);
        return;
    }
    const int S = horz ? RectWidth(SkinRect) : RectHeight(SkinRect);
    // How much longer the bar is than its skin picture. The track's far end moves by D: a 100 px
    // picture on a 200 px bar turns a track of 17 to 83 into 17 to 183.
    const int D = (horz ? W : H) - S;
    NewTrackArea = TrackArea;
    if (horz)
        NewTrackArea.Right += D;
    else
        NewTrackArea.Bottom += D;
    Buttons[1].R = UpButtonRect;
    Buttons[2].R = DownButtonRect;
    // A button that starts beyond the corner point RTPt or LBPt belongs to the far end and moves
    // with it; the others keep their place. Both buttons may therefore sit at the same end.
    for (int i : {1, 2}) {
        TRect& r = Buttons[i].R;
        if (horz && RTPt.X < r.Left)
            r = offsetRect(r, D, 0);
        else if (!horz && LBPt.Y < r.Top)
            r = offsetRect(r, 0, D);
    }
    trackStart = horz ? NewTrackArea.Left : NewTrackArea.Top;
    trackEnd = horz ? NewTrackArea.Right : NewTrackArea.Bottom;
    const int len = trackEnd - trackStart;
    int length = horz ? RectWidth(ThumbRect) : RectHeight(ThumbRect);
    // ThumbMinSize replaces the picture's own thumb length, and without a page ThumbMinPageSize
    // overrides both. With a page the result is only the lower limit.
    if (ThumbMinSize != 0)
        length = ThumbMinSize;
    const int thickness = horz ? RectHeight(ThumbRect) : RectWidth(ThumbRect);
    if (FPageSize <= 0) {
        if (ThumbMinPageSize != 0)
            length = ThumbMinPageSize;
        half = length / 2;
        Offset1 = trackStart + half;
        Offset2 = trackEnd - half;
        BOffset = roundEven(f * (Offset2 - Offset1));
    } else {
        const int range = FMax - FMin + 1;
        int t = range == 0 ? 0 : roundEven(double(len) * FPageSize / range);
        t = std::max(t, length);
        // The thumb is drawn 2 * half long, so an odd length loses a pixel: 41 gives 40.
        half = t / 2;
        Offset1 = trackStart + half;
        Offset2 = trackEnd - half;
        BOffset = roundEven(g * (Offset2 - Offset1));
    }
    const int a = trackStart + BOffset;
    if (horz) {
        // The thumb keeps its thickness from the picture and is centred across the track.
        const int top = (NewTrackArea.Top + NewTrackArea.Bottom) / 2 - thickness / 2;
        Buttons[0].R = Rect(a, top, a + 2 * half, top + thickness);
    } else {
        const int left = (NewTrackArea.Left + NewTrackArea.Right) / 2 - thickness / 2;
        Buttons[0].R = Rect(left, a, left + thickness, a + 2 * half);
    }
}

// A focused bar shows its thumb as pressed, which is its only focus mark.
bool TspSkinScrollBar::thumbPressedLook() const
{
    return Buttons[0].Down || (FCanFocused && Focused());
}

void TspSkinScrollBar::drawDefaultButton(TCanvas* C, int i)
{
    const BarButton& b = Buttons[i];
    if (empty(b.R))
        return;
    // A held button looks pressed only while the mouse is over it; the thumb keeps the pressed
    // look for the whole drag.
    DrawDefaultButtonFace(C, b.R, (b.Down && b.MouseIn) || (i == 0 && thumbPressedLook()), b.MouseIn);
    if (i == 0)
        return;
    int kind;
    if (FKind == sbHorizontal)
        kind = i == 1 ? 2 : 1;
    else
        kind = i == 1 ? 4 : 3;
    DrawArrowImage(C, b.R, clBlack, kind);
}

void TspSkinScrollBar::DrawDefaultImage(TBitmap* B)
{
    // The setters only ask for a repaint, so the rectangles are brought up to date here, before
    // anything is drawn from them.
    CalcRects();
    TCanvas* C = B->Canvas();
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(Rect(0, 0, B->Width(), B->Height()));
    for (int i = 0; i < 3; ++i) {
        if (i == 0 && !Enabled())
            continue;
        drawDefaultButton(C, i);
    }
}

void TspSkinScrollBar::drawSkinThumb(TBitmap* B)
{
    const BarButton& t = Buttons[0];
    if (empty(t.R))
        return;
    const TRect part = thumbPressedLook() ? DownThumbRect : t.MouseIn ? ActiveThumbRect : ThumbRect;
    if (empty(part) || !Picture)
        return;
    TBitmap img;
    // A thumb whose length can differ from its picture is built as a strip with ThumbOffset1 and
    // ThumbOffset2 for its ends; otherwise the part is copied at its own size.
    if (FPageSize > 0 || ThumbMinPageSize != 0) {
        if (FKind == sbHorizontal)
            CreateHSkinStrip(ThumbOffset1, ThumbOffset2, &img, Picture, part, RectWidth(t.R), RectHeight(t.R),
                             ThumbStretchEffect);
        else
            CreateVSkinStrip(ThumbOffset1, ThumbOffset2, &img, Picture, part, RectWidth(t.R), RectHeight(t.R),
                             ThumbStretchEffect);
    } else {
        const TRect onPicture = SpPicturePart(part, Picture, Width(), Height());
        img.SetSize(RectWidth(onPicture), RectHeight(onPicture));
        img.Canvas()->CopyRect(Rect(0, 0, img.Width(), img.Height()), Picture->Canvas(), onPicture);
    }
    const TRect glyph = thumbPressedLook() ? DownGlyphRect : t.MouseIn ? ActiveGlyphRect : GlyphRect;
    if (!empty(glyph))
        copyPart(img.Canvas(), Picture, glyph, img.Width() / 2 - RectWidth(glyph) / 2,
                 img.Height() / 2 - RectHeight(glyph) / 2, GlyphTransparent, GlyphTransparentColor);
    if (FAlphaBlend) {
        // The thumb over the bar image under it, by the control's own opacity.
        TBitmap under(img.Width(), img.Height());
        under.Canvas()->CopyRect(Rect(0, 0, img.Width(), img.Height()), B->Canvas(), t.R);
        QImage& a = img.Image();
        const QImage& u = under.Image();
        // k is the thumb's weight: at FAlphaBlendValue 128 it is about 0.502, so a channel of 200
        // over 100 becomes 150.
        const double k = FAlphaBlendValue / 255.0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = u.pixel(x, y);
                a.setPixel(x, y, qRgb(int(std::lround(qRed(p) * k + qRed(q) * (1 - k))),
                                      int(std::lround(qGreen(p) * k + qGreen(q) * (1 - k))),
                                      int(std::lround(qBlue(p) * k + qBlue(q) * (1 - k)))));
            }
    }
    if (ThumbTransparent) {
        img.SetTransparentMode(tmFixed);
        img.SetTransparentColor(ThumbTransparentColor);
    }
    B->Canvas()->Draw(t.R.Left, t.R.Top, &img);
}

void TspSkinScrollBar::DrawSkinImage(TBitmap* B)
{
    TspSkinCustomControl::DrawSkinImage(B);
    CalcRects();
    // The buttons' normal look is already in the bar image from the base class, so only hot and
    // pressed parts are laid over it. A state without a rectangle in the entry leaves that image
    // showing.
    for (int i : {1, 2}) {
        const BarButton& b = Buttons[i];
        TRect part;
        if (b.Down && b.MouseIn)
            part = i == 1 ? DownUpButtonRect : DownDownButtonRect;
        else if (b.MouseIn)
            part = i == 1 ? ActiveUpButtonRect : ActiveDownButtonRect;
        if (!empty(part) && Picture && !empty(b.R))
            B->Canvas()->CopyRect(b.R, Picture->Canvas(), part);
    }
    if (Enabled())
        drawSkinThumb(B);
}

// Finds the button under the mouse and moves the hot state to it. The thumb is tested first, and
// the first match wins.
void TspSkinScrollBar::testActive(int X, int Y)
{
    OldActiveButton = ActiveButton;
    ActiveButton = -1;
    for (int i = 0; i < 3; ++i)
        if (contains(Buttons[i].R, X, Y)) {
            ActiveButton = i;
            break;
        }
    // While a button is held no other button may become hot; being off the held one counts as
    // being on none.
    if (CaptureButton != -1 && ActiveButton != CaptureButton)
        ActiveButton = -1;
    if (ActiveButton == OldActiveButton)
        return;
    if (OldActiveButton != -1) {
        Buttons[OldActiveButton].MouseIn = false;
        Repaint();
        // Sliding off a held end button pauses its repeat, and coming back resumes it below at 50
        // ms. TimerMode is kept in between so the direction is not lost.
        if (Buttons[OldActiveButton].Down && (TimerMode == 1 || TimerMode == 2) && OldActiveButton > 0)
            stopTimer();
    }
    if (ActiveButton != -1) {
        Buttons[ActiveButton].MouseIn = true;
        Repaint();
        if (Buttons[ActiveButton].Down && (TimerMode == 1 || TimerMode == 2) && ActiveButton > 0)
            startTimer(50);
    }
}

void TspSkinScrollBar::startTimer(UINT Interval)
{
    // SetTimer with the same window and id replaces the running timer, so the interval can go from
    // 500 to 50 ms without a kill first.
    SetTimer(Handle(), 1, Interval);
    FTimerOn = true;
}

void TspSkinScrollBar::stopTimer()
{
    if (FTimerOn && HandleAllocated())
        KillTimer(Handle(), 1);
    FTimerOn = false;
}

// An end button acts at once and then arms the repeat, mode 2 for raising and 1 for lowering. A
// click handler replaces the built-in step, so the position then moves only if the handler moves
// it.
void TspSkinScrollBar::buttonDown(int i, int X, int Y)
{
    Buttons[i].Down = true;
    Repaint();
    if (i == 1) {
        if (OnUpButtonClick)
            OnUpButtonClick(this);
        else
            SetPosition(FPosition + FSmallChange);
        TimerMode = 2;
        startTimer(500);
    } else if (i == 2) {
        if (OnDownButtonClick)
            OnDownButtonClick(this);
        else
            SetPosition(FPosition - FSmallChange);
        TimerMode = 1;
        startTimer(500);
    } else {
        // The drag is measured from these two values, the mouse place and the thumb offset at the
        // press, so the thumb does not jump to the pointer when grabbed off centre.
        OMPos = along(X, Y);
        OldBOffset = BOffset;
        FDown = true;
        Repaint();
    }
}

void TspSkinScrollBar::buttonUp(int i)
{
    Buttons[i].Down = false;
    // The caller must have run testActive first, so that ActiveButton tells whether the mouse is
    // still over the released button.
    if (ActiveButton != i)
        Buttons[i].MouseIn = false;
    Repaint();
    if (i == 0) {
        FDown = false;
    } else {
        stopTimer();
        TimerMode = 0;
    }
}

void TspSkinScrollBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    MouseD = true;
    MX = X;
    MY = Y;
    // The hit test and the stored BOffset need rectangles that match the current position and
    // size.
    CalcRects();
    TimerMode = 0;
    // Makes the first timer tick only end the initial 500 ms delay; see timerTick.
    WaitMode = true;
    // Buttons go before the track, because the thumb lies inside it and would otherwise count as a
    // page click.
    for (int i = 0; i < 3; ++i)
        if (contains(Buttons[i].R, X, Y)) {
            CaptureButton = i;
            ActiveButton = i;
            Buttons[i].MouseIn = true;
            buttonDown(i, X, Y);
            return;
        }
    if (!contains(NewTrackArea, X, Y))
        return;
    const bool before = FKind == sbHorizontal ? X < Buttons[0].R.Left : Y < Buttons[0].R.Top;
    if (before) {
        SetPosition(FPosition - FLargeChange);
        TimerMode = 3;
        startTimer(500);
        if (OnPageUp)
            OnPageUp(this);
    } else {
        SetPosition(FPosition + FLargeChange);
        TimerMode = 4;
        startTimer(500);
        if (OnPageDown)
            OnPageDown(this);
    }
}

// The inverse of CalcRects: turns a thumb offset into a position, limited to the track. With a 42
// px thumb on a track of 17 to 183 the travel is 38 to 162, or 124 px; offset 62 is half of it,
// and for 0 to 99 with a page of 25 that gives 37.5, rounded to 38.
int TspSkinScrollBar::calcPosition(int Offset)
{
    if (FPageSize > 0) {
        const TRect& t = Buttons[0].R;
        const int tl = FKind == sbHorizontal ? RectWidth(t) : RectHeight(t);
        const int s = FKind == sbHorizontal ? NewTrackArea.Left : NewTrackArea.Top;
        const int e = FKind == sbHorizontal ? NewTrackArea.Right : NewTrackArea.Bottom;
        Offset1 = s + tl / 2;
        Offset2 = e - tl / 2;
    }
    double r = Offset2 - Offset1 <= 0 ? 0.0 : double(Offset) / double(Offset2 - Offset1);
    r = std::clamp(r, 0.0, 1.0);
    if (FPageSize > 0)
        return FMin + roundEven(r * (FMax - FMin - FPageSize + 1));
    return FMin + roundEven(r * (FMax - FMin));
}

void TspSkinScrollBar::MouseMove(TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseMove(Shift, X, Y);
    MX = X;
    MY = Y;
    // During a drag the hot state is not tested, so the thumb stays active even when the mouse
    // leaves the bar; MouseUp catches up with testActive.
    if (FDown) {
        SetPosition(calcPosition(along(X, Y) - OMPos + OldBOffset));
        return;
    }
    testActive(X, Y);
}

void TspSkinScrollBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseUp(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    MouseD = false;
    if (TimerMode == 3 || TimerMode == 4) {
        stopTimer();
        TimerMode = 0;
    }
    // Kept aside because CaptureButton is cleared before OnLastChange, so the handler finds the
    // drag already finished. OnLastChange follows each release of the thumb, moved or not.
    const int captured = CaptureButton;
    if (captured != -1) {
        testActive(X, Y);
        buttonUp(captured);
    }
    CaptureButton = -1;
    if (captured == 0 && OnLastChange)
        OnLastChange(this);
}

void TspSkinScrollBar::timerTick()
{
    // The first tick after a press changes nothing but the pace: 500 ms of waiting, then a repeat
    // every 50 ms.
    if (WaitMode) {
        WaitMode = false;
        startTimer(50);
        return;
    }
    switch (TimerMode) {
    case 1:
        if (OnDownButtonClick)
            OnDownButtonClick(this);
        else
            SetPosition(FPosition - FSmallChange);
        break;
    case 2:
        if (OnUpButtonClick)
            OnUpButtonClick(this);
        else
            SetPosition(FPosition + FSmallChange);
        break;
    case 3:
    case 4: {
        testActive(MX, MY);
        // The last step may not have been painted yet, so the thumb is placed again before it is
        // compared with the mouse.
        CalcRects();
        const bool before = FKind == sbHorizontal ? MX < Buttons[0].R.Left : MY < Buttons[0].R.Top;
        const bool after = FKind == sbHorizontal ? MX >= Buttons[0].R.Right : MY >= Buttons[0].R.Bottom;
        // Paging goes on only while the mouse is still beyond the thumb in the direction first
        // clicked. Once the thumb reaches the pointer the repeat ends, so it does not swing back
        // and forth.
        if (TimerMode == 3 && before) {
            SetPosition(FPosition - FLargeChange);
            if (OnPageUp)
                OnPageUp(this);
        } else if (TimerMode == 4 && after) {
            SetPosition(FPosition + FLargeChange);
            if (OnPageDown)
                OnPageDown(this);
        } else {
            stopTimer();
            TimerMode = 0;
        }
        break;
    }
    default:
        stopTimer();
    }
}

void TspSkinScrollBar::KeyDown(int& Key, TShiftState Shift)
{
    TspSkinCustomControl::KeyDown(Key, Shift);
    if (!FCanFocused)
        return;
    if (Key == VK_LEFT || Key == VK_UP)
        SetPosition(FPosition - FSmallChange);
    else if (Key == VK_RIGHT || Key == VK_DOWN)
        SetPosition(FPosition + FSmallChange);
}

void TspSkinScrollBar::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_ERASEBKGND:
        // The whole bar into the given DC, unless the erase comes from the bar's own painting.
        if (!FromWMPaint && m.WParam)
            PaintWindow(reinterpret_cast<HDC>(m.WParam));
        m.Result = 1;
        return;
    case WM_TIMER:
        if (m.WParam == 1) {
            timerTick();
            return;
        }
        break;
    case WM_MOUSEWHEEL:
        TspSkinCustomControl::WndProc(m);
        if (FCanFocused && Focused()) {
            // The wheel distance is the signed high word, so 0xFF88 must become -120, not 65416.
            // Only its sign counts: each message moves one FSmallChange, and turning the wheel
            // away from the user lowers the position.
            const int delta = std::int16_t((m.WParam >> 16) & 0xFFFF);
            SetPosition(delta > 0 ? FPosition - FSmallChange : FPosition + FSmallChange);
        }
        return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        TspSkinCustomControl::WndProc(m);
        // The thumb's look depends on the focus, see thumbPressedLook.
        if (FCanFocused)
            Repaint();
        return;
    case CM_ENABLEDCHANGED:
        TspSkinCustomControl::WndProc(m);
        // A disabled bar is drawn without its thumb.
        Repaint();
        return;
    case CM_WANTSPECIALKEY:
        // The codes from VK_LEFT to VK_DOWN are the four arrow keys in a row. Claiming them keeps
        // them from moving the focus to another control, so they reach KeyDown.
        if (FCanFocused && m.WParam >= VK_LEFT && m.WParam <= VK_DOWN) {
            m.Result = 1;
            return;
        }
        break;
    case CM_MOUSELEAVE:
        TspSkinCustomControl::WndProc(m);
        if (designing(this))
            return;
        // A held button or a dragged thumb keeps its state when the mouse leaves; only a plain
        // hover is cleared.
        if (ActiveButton != -1 && CaptureButton == -1 && !FDown) {
            Buttons[ActiveButton].MouseIn = false;
            Repaint();
            ActiveButton = -1;
        }
        // A page repeat ends for good here, unlike that of a held end button, which testActive can
        // resume.
        if (MouseD && (TimerMode == 3 || TimerMode == 4)) {
            stopTimer();
            TimerMode = 0;
        }
        return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The focus is taken before the base class handles the press. A change of focus can run
        // other code, so if IsFocusFieldOfItsWindow then says no, the press is dropped and
        // MouseDown starts no drag or timer.
        if (FCanFocused && !Focused() && !designing(this)) {
            FClicksDisabled = true;
            SetFocus();
            FClicksDisabled = false;
            if (!IsFocusFieldOfItsWindow(this))
                return;
        }
        break;
    default:
        break;
    }
    TspSkinCustomControl::WndProc(m);
}
