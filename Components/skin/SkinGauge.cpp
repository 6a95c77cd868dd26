/*
 * Paints a progress bar whose filled part is the share of the range covered by FValue, either from
 * pieces of a skin picture or, when FIndex is -1, with plain fills. Painting re-reads the skin
 * fields first, then computes the bar with CalcProgressRect, composes it off screen in drawBar and
 * puts the text on top. Two timers take turns to run an optional animation: one steps
 * FAnimationFrame, which drawBar reads to pick its source, and the other times the rest between
 * sweeps. An OnGaugePaint handler replaces both the bar and the text.
 */
#include "Components/skin/SkinGauge.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ExtCtrls.h"
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
bool designing(const TComponent* c) { return c->ComponentState() & csDesigning; }
bool empty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

// Each channel of Image := Image x k + Under x (1 - k).
void blendInto(QImage& Image, const QImage& Under, double k)
{
    for (int y = 0; y < Image.height() && y < Under.height(); ++y)
        for (int x = 0; x < Image.width() && x < Under.width(); ++x) {
            const QRgb p = Image.pixel(x, y), q = Under.pixel(x, y);
            Image.setPixel(x, y, qRgb(int(std::lround(qRed(p) * k + qRed(q) * (1 - k))),
                                      int(std::lround(qGreen(p) * k + qGreen(q) * (1 - k))),
                                      int(std::lround(qBlue(p) * k + qBlue(q) * (1 - k)))));
        }
}
}  // namespace

TspSkinGauge::TspSkinGauge(TComponent* AOwner) : TspSkinCustomControl(AOwner)
{
    FWidth = 100;
    FHeight = 20;
    FSkinDataName = QStringLiteral("gauge");
}

TspSkinGauge::~TspSkinGauge()
{
    delete FAnimationTimer;
    delete FAnimationPauseTimer;
}

void TspSkinGauge::SetValue(int AValue)
{
    // The value is held within the range here, and an unchanged result returns before any repaint:
    // with a range of 0 to 100, setting 150 while already at 100 does nothing.
    const int v = std::max(FMinValue, std::min(FMaxValue, AValue));
    if (v == FValue)
        return;
    FValue = v;
    Invalidate();
}

void TspSkinGauge::SetMinValue(int AValue)
{
    FMinValue = AValue;
    // Moving a limit drags the value along only when it would fall outside; a value still in range
    // keeps its number, though its share of the bar changes.
    if (FValue < FMinValue)
        FValue = FMinValue;
    Repaint();
}

void TspSkinGauge::SetMaxValue(int AValue)
{
    FMaxValue = AValue;
    if (FValue > FMaxValue)
        FValue = FMaxValue;
    Repaint();
}

void TspSkinGauge::SetVertical(bool AValue)
{
    FVertical = AValue;
    // The skin name follows the orientation only while designing and not while loading, so setting
    // this property during loading or at run time leaves FSkinDataName as it is. With a gauge skin
    // in use, GetSkinData overwrites FVertical from the skin at the next paint.
    if (designing(this) && !(ComponentState() & csLoading))
        FSkinDataName = FVertical ? QStringLiteral("vgauge") : QStringLiteral("gauge");
    Repaint();
}

void TspSkinGauge::SetShowProgressText(bool v)
{
    FShowProgressText = v;
    Repaint();
}

void TspSkinGauge::SetShowPercent(bool v)
{
    FShowPercent = v;
    Repaint();
}

void TspSkinGauge::SetProgressText(const String& v)
{
    FProgressText = v;
    Repaint();
}

void TspSkinGauge::SetTextAlphaBlend(bool v)
{
    FTextAlphaBlend = v;
    // Only the skinned drawing blends its text, so without a skin or without text there is nothing
    // to redraw.
    if (FIndex != -1 && !GaugeText().isEmpty())
        Repaint();
}

void TspSkinGauge::SetTextAlphaBlendValue(int v)
{
    FTextAlphaBlendValue = std::clamp(v, 0, 255);
    if (FIndex != -1 && FTextAlphaBlend && !GaugeText().isEmpty())
        Repaint();
}

void TspSkinGauge::SetProgressAnimationPause(int v)
{
    // A negative pause is ignored and the former one kept. A running animation keeps its interval,
    // since the timer takes this value only in StartProgressAnimation.
    if (v >= 0)
        FProgressAnimationPause = v;
}

// Shrinks R to the filled part: a vertical bar keeps its bottom edge and grows upward, a
// horizontal one keeps its left edge. Fractions are cut off, so 25 of 0 to 100 in a width of 98
// gives 24 pixels, not 24.5. A range of zero length counts as empty, which avoids dividing by
// zero.
TRect TspSkinGauge::CalcProgressRect(TRect R) const
{
    const double x = FMaxValue == FMinValue ? 0.0 : double(FValue - FMinValue) / double(FMaxValue - FMinValue);
    if (FVertical)
        R.Top = R.Bottom - int(std::trunc(x * RectHeight(R)));
    else
        R.Right = R.Left + int(std::trunc(x * RectWidth(R)));
    return R;
}

String TspSkinGauge::GaugeText() const
{
    String s;
    if (FShowProgressText)
        s = FProgressText;
    if (FShowPercent) {
        // Truncated, not rounded, so 100% appears only once the maximum is reached: 2 of 0 to 3
        // shows 66%. The percentage is appended to the progress text without a separator.
        const int pc = FMaxValue == FMinValue
                           ? 0
                           : int(std::trunc(double(FValue - FMinValue) / double(FMaxValue - FMinValue) * 100));
        s += QString::number(pc) + QLatin1Char('%');
    }
    return s;
}

void TspSkinGauge::GetSkinData()
{
    TspSkinCustomControl::GetSkinData();
    if (FIndex == -1)
        return;
    // The entry at FIndex may be of another kind; the cast then yields null and the fields below
    // keep their earlier values.
    auto* r = dynamic_cast<TspDataSkinGaugeControl*>(FSD->CtrlList.at(FIndex));
    if (!r)
        return;
    FVertical = r->Vertical;
    ProgressRect = r->ProgressRect;
    ProgressArea = r->ProgressArea;
    BeginOffset = r->BeginOffset;
    EndOffset = r->EndOffset;
    FontName = r->FontName;
    FontStyle = r->FontStyle;
    FontHeight = r->FontHeight;
    FontColor = r->FontColor;
    ProgressTransparent = r->ProgressTransparent;
    ProgressTransparentColor = r->ProgressTransparentColor;
    ProgressStretch = r->ProgressStretch;
    ProgressAnimationSkinRect = r->ProgressAnimationSkinRect;
    ProgressAnimationCountFrames = r->ProgressAnimationCountFrames;
    ProgressAnimationTimerInterval = r->ProgressAnimationTimerInterval;
    // Without the skin's own size the picture is stretched to the control, and the mask pointer is
    // dropped.
    if (!FUseSkinSize)
        MaskPicture = nullptr;
}

void TspSkinGauge::CalcSkinSize(int& AWidth, int& AHeight)
{
    int w = AWidth, h = AHeight;
    TspSkinCustomControl::CalcSkinSize(w, h);
    // Starts from the skin's area each time, so repeated calls don't add up. The far edge then
    // moves by as much as the control exceeds the skin: with a skin 60 wide, an area ending at 55
    // and a control 100 wide, it ends at 95. The near edge and the margin stay fixed.
    NewProgressArea = ProgressArea;
    if (ResizeMode > 0) {
        if (FVertical)
            NewProgressArea.Bottom += h - RectHeight(SkinRect);
        else
            NewProgressArea.Right += w - RectWidth(SkinRect);
    }
    // The caller's size is changed only when the skin dictates it; NewProgressArea is updated
    // either way.
    if (FUseSkinSize) {
        AWidth = w;
        AHeight = h;
    }
}

void TspSkinGauge::applyTextFont(TCanvas* C)
{
    if (FIndex == -1) {
        C->Font()->Assign(FDefaultFont);
    } else {
        if (FUseSkinFont) {
            C->Font()->SetName(FontName);
            C->Font()->SetHeight(FontHeight);
            C->Font()->SetStyle(FontStyle);
        } else {
            C->Font()->Assign(FDefaultFont);
        }
        // The skin's colour applies even when the default font is used, so it must come after
        // Assign, which would replace it. The charset is set last for the same reason.
        C->Font()->SetColor(FontColor);
    }
    if (FSD && FSD->ResourceStrData())
        C->Font()->SetCharset(FSD->ResourceStrData()->CharSet());
    else
        C->Font()->SetCharset(FDefaultFont->Charset());
}

void TspSkinGauge::drawText(TCanvas* C, int W, int H)
{
    const String s = GaugeText();
    if (s.isEmpty())
        return;
    applyTextFont(C);
    C->Brush()->SetStyle(bsClear);
    const int tw = C->TextWidth(s), th = C->TextHeight(s);
    if (!FVertical) {
        C->TextOut(W / 2 - tw / 2, H / 2 - th / 2, s);
        return;
    }
    // Upright text: the font turned by 900 tenths of a degree, the text running upward from
    // (W div 2 - text height div 2, text width div 2 + H div 2).
    const int orientation = C->Font()->Orientation();
    // For W = 20, H = 100 and text 30 by 12, the start is (4, 65) and the text runs up to 35,
    // centred on 50. The old orientation is put back afterwards because the canvas font outlives
    // this call.
    C->Font()->SetOrientation(900);
    C->TextOut(W / 2 - th / 2, tw / 2 + H / 2, s);
    C->Font()->SetOrientation(orientation);
}

// K counts from 1. Frames lie side by side when the animation strip is wider than ProgressRect,
// otherwise one above the other. A strip 200 wide with 4 frames has slices of 50, so frame 2
// covers 50 to 100 from its left edge. Pixels left over by the integer division are not used, and
// a frame count below 1 is treated as 1.
TRect TspSkinGauge::animationFrameRect(int K) const
{
    const TRect& a = ProgressAnimationSkinRect;
    const int n = std::max(1, ProgressAnimationCountFrames);
    if (RectWidth(ProgressRect) < RectWidth(a)) {
        const int slice = RectWidth(a) / n;
        return Rect(a.Left + (K - 1) * slice, a.Top, a.Left + K * slice, a.Bottom);
    }
    const int slice = RectHeight(a) / n;
    return Rect(a.Left, a.Top + (K - 1) * slice, a.Right, a.Top + K * slice);
}

// Builds the bar in a bitmap of its own, middle first and then the caps, and draws it at r. The
// result tells the caller whether text may follow: false only when the middle has no source pixels
// left, true also when there was no bar to draw.
bool TspSkinGauge::drawBar(TCanvas* C, const TRect& r)
{
    const int w = RectWidth(r), h = RectHeight(r);
    if (w <= 0 || h <= 0 || !Picture)
        return true;
    // Frame 0 stands for the plain bar, so the stretch of time before the first tick and the pause
    // between sweeps use ProgressRect.
    const bool animating = FAnimationTimer && FAnimationTimer->Enabled() && FAnimationFrame != 0
                           && ProgressAnimationCountFrames != 0;
    TBitmap img(w, h);
    TCanvas* I = img.Canvas();
    TCanvas* P = Picture->Canvas();
    const int len = FVertical ? h : w;
    // Caps are cut to the bar (the offsets are skin values and may be anything).
    const int capBegin = std::clamp(BeginOffset, 0, len);
    // The beginning cap has priority and the end cap gets what remains. With len = 8 and offsets 5
    // and 6 the caps are 5 and 3 and the middle is 0, so the upper bound here can't drop below
    // zero.
    const int capEnd = std::clamp(EndOffset, 0, len - capBegin);
    const int mid = len - capBegin - capEnd;
    if (mid > 0) {
        TRect src = animating ? animationFrameRect(FAnimationFrame) : ProgressRect;
        if (FVertical) {
            src.Top += capBegin;
            src.Bottom -= capEnd;
        } else {
            src.Left += capBegin;
            src.Right -= capEnd;
        }
        src = SpPicturePart(src, Picture);  // the bar's source never reaches past the picture
        const int sl = FVertical ? RectHeight(src) : RectWidth(src);
        // Also guards the tiling loops below, which would never advance with a source length of
        // zero.
        if (sl <= 0)
            return false;  // nothing to build a bar of: no caps, no bar, no text
        // An animation frame is stretched even if the skin asks for tiles, so one whole frame
        // spans the middle.
        if (ProgressStretch || animating) {
            const TRect d = FVertical ? Rect(0, capBegin, w, capBegin + mid) : Rect(capBegin, 0, capBegin + mid, h);
            I->CopyRect(d, P, src);
        } else if (FVertical) {
            // Tiles stacked from the bottom up, the last one clipped at the top of the middle.
            int y = capBegin + mid;
            while (y > capBegin) {
                const int t = std::min(sl, y - capBegin);
                I->CopyRect(Rect(0, y - t, w, y), P, Rect(src.Left, src.Bottom - t, src.Right, src.Bottom));
                y -= t;
            }
        } else {
            int x = capBegin;
            // The last tile is cut to fit: a middle of 34 with a source of 10 takes tiles of 10,
            // 10, 10 and 4.
            while (x < capBegin + mid) {
                const int t = std::min(sl, capBegin + mid - x);
                I->CopyRect(Rect(x, 0, x + t, h), P, Rect(src.Left, src.Top, src.Left + t, src.Bottom));
                x += t;
            }
        }
    }
    // The caps come from ProgressRect even during an animation; only the middle changes with the
    // frame. A shortened cap keeps its outer edge, as the end cap is measured back from the far
    // side of the source.
    const TRect pr = SpPicturePart(ProgressRect, Picture);
    if (FVertical) {
        if (capBegin > 0)
            I->CopyRect(Rect(0, 0, w, capBegin), P, Rect(pr.Left, pr.Top, pr.Right, pr.Top + capBegin));
        if (capEnd > 0)
            I->CopyRect(Rect(0, h - capEnd, w, h), P, Rect(pr.Left, pr.Bottom - capEnd, pr.Right, pr.Bottom));
    } else {
        if (capBegin > 0)
            I->CopyRect(Rect(0, 0, capBegin, h), P, Rect(pr.Left, pr.Top, pr.Left + capBegin, pr.Bottom));
        if (capEnd > 0)
            I->CopyRect(Rect(w - capEnd, 0, w, h), P, Rect(pr.Right - capEnd, pr.Top, pr.Right, pr.Bottom));
    }
    if (ProgressTransparent) {
        img.SetTransparentMode(tmFixed);
        img.SetTransparentColor(ProgressTransparentColor);
    }
    C->Draw(r.Left, r.Top, &img);
    return true;
}

void TspSkinGauge::DrawDefaultImage(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    const TRect all = Rect(0, 0, B->Width(), B->Height());
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(clWindow);
    C->FillRect(all);
    C->Brush()->SetColor(clBtnShadow);
    C->FrameRect(all);
    // Inset by one pixel so that the bar leaves the frame visible.
    const TRect area = Rect(1, 1, B->Width() - 1, B->Height() - 1);
    const TRect r = CalcProgressRect(area);
    if (OnGaugePaint) {
        OnGaugePaint(C, area, r);
        return;
    }
    if (!empty(r)) {
        C->Brush()->SetColor(TColor(0xD2BDB6));
        C->FillRect(r);
    }
    drawText(C, B->Width(), B->Height());
}

void TspSkinGauge::DrawSkinImage(TBitmap* B)
{
    TspSkinCustomControl::DrawSkinImage(B);
    const TRect r = CalcProgressRect(NewProgressArea);
    if (OnGaugePaint) {
        OnGaugePaint(B->Canvas(), NewProgressArea, r);
        return;
    }
    if (empty(r))
        return;
    // In this mode the text is left to Paint, which adds it after stretching.
    if (!FUseSkinSize) {
        drawBar(B->Canvas(), r);
        return;
    }
    if (FTextAlphaBlend && !GaugeText().isEmpty()) {
        if (!drawBar(B->Canvas(), r))
            return;
        // The text goes onto a copy made after the bar is drawn, so the background beneath it is
        // the finished bar. A blend value of 255 leaves the text opaque and 0 makes it vanish.
        TBitmap withText;
        withText.Assign(B);
        drawText(withText.Canvas(), B->Width(), B->Height());
        blendInto(withText.Image(), B->Image(), FTextAlphaBlendValue / 255.0);
        B->Canvas()->Draw(0, 0, &withText);
        return;
    }
    if (drawBar(B->Canvas(), r))
        drawText(B->Canvas(), B->Width(), B->Height());
}

void TspSkinGauge::Paint()
{
    if (Width() <= 0 || Height() <= 0)
        return;
    // Must come first: it refreshes the skin fields that the choice below and all later drawing
    // depend on.
    GetSkinData();
    if (FUseSkinSize || FIndex == -1) {
        TspSkinCustomControl::Paint();
        return;
    }
    // The skin image at its own size, stretched onto the control.
    const int sw = RectWidth(SkinRect), sh = RectHeight(SkinRect);
    // At least one pixel each way, so an empty SkinRect still gives a bitmap that can be
    // stretched.
    TBitmap skin(std::max(1, sw), std::max(1, sh));
    if (Picture)
        skin.Canvas()->CopyRect(Rect(0, 0, sw, sh), Picture->Canvas(), SkinRect);
    NewProgressArea = ProgressArea;
    const TRect r = CalcProgressRect(ProgressArea);
    // The handler draws in the skin's coordinates here, and its output is stretched along with the
    // picture.
    if (OnGaugePaint)
        OnGaugePaint(skin.Canvas(), ProgressArea, r);
    else if (!empty(r))
        drawBar(skin.Canvas(), r);
    TBitmap B(Width(), Height());
    B.Canvas()->StretchDraw(Rect(0, 0, Width(), Height()), &skin);
    // Drawn after the stretch and at the control's size, so the letters are not distorted with the
    // skin.
    if (!OnGaugePaint)
        drawText(B.Canvas(), Width(), Height());
    PaintBitmapBlended(&B);
}

void TspSkinGauge::StartProgressAnimation()
{
    // The strip and the tick interval come from the skin, so they have to be current before the
    // check and the timer setup. Any earlier pair of timers is released first, which makes a
    // second call a restart.
    GetSkinData();
    if (FIndex == -1 || empty(ProgressAnimationSkinRect))
        return;
    SpReleaseTimer(FAnimationTimer);
    SpReleaseTimer(FAnimationPauseTimer);
    FAnimationPauseTimer = new TTimer(this);
    FAnimationPauseTimer->SetInterval(FProgressAnimationPause);
    FAnimationPauseTimer->SetEnabled(true);
    FAnimationPauseTimer->SetOnTimer([this](TObject*) { StartInternalAnimation(); });
    FAnimationTimer = new TTimer(this);
    FAnimationTimer->SetInterval(ProgressAnimationTimerInterval);
    FAnimationTimer->SetOnTimer([this](TObject*) { animationTick(); });
    StartInternalAnimation();
}

// Begins one sweep: the pause timer rests while the frame timer runs. Checking one timer is
// enough, because both are created and released together.
void TspSkinGauge::StartInternalAnimation()
{
    if (!FAnimationTimer)
        return;
    FAnimationPauseTimer->SetEnabled(false);
    FAnimationFrame = 0;
    FAnimationTimer->SetEnabled(true);
    Repaint();
}

// Ends one sweep, not the whole animation: the pause timer takes over and its tick calls
// StartInternalAnimation again.
void TspSkinGauge::StopInternalAnimation()
{
    if (!FAnimationTimer)
        return;
    FAnimationPauseTimer->SetEnabled(true);
    FAnimationTimer->SetEnabled(false);
    FAnimationFrame = 0;
    Repaint();
}

void TspSkinGauge::animationTick()
{
    ++FAnimationFrame;
    // With 5 frames, ticks 1 to 5 show them in order and the sixth ends the sweep, returning to
    // frame 0.
    if (FAnimationFrame > ProgressAnimationCountFrames)
        StopInternalAnimation();
    Repaint();
}

void TspSkinGauge::StopProgressAnimation()
{
    FAnimationFrame = 0;
    if (!FAnimationTimer)
        return;
    SpReleaseTimer(FAnimationTimer);
    SpReleaseTimer(FAnimationPauseTimer);
}

void TspSkinGauge::ChangeSkinData()
{
    // Noted before stopping, since the timer's existence is the sign of a running animation,
    // pauses included. Restarting after the base class has changed the skin picks up the new strip
    // and interval; if the new skin has no strip, the animation stays off.
    const bool running = FAnimationTimer != nullptr;
    if (running)
        StopProgressAnimation();
    TspSkinCustomControl::ChangeSkinData();
    if (running)
        StartProgressAnimation();
}

void TspSkinGauge::WndProc(TMessage& m)
{
    if (m.Msg == WM_ERASEBKGND) {
        // The whole gauge into the given DC, unless the erase comes from the gauge's own painting.
        if (!FromWMPaint && m.WParam)
            PaintWindow(reinterpret_cast<HDC>(m.WParam));
        // Reports the background as erased, so it isn't filled separately before the gauge is
        // painted.
        m.Result = 1;
        return;
    }
    TspSkinCustomControl::WndProc(m);
}
