#include "platform/gui/ExtCtrls.h"
#include <QTimer>
#include <algorithm>

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FTimer(new QTimer(this))
{
    QObject::connect(FTimer, &QTimer::timeout, this, [this] {
        if (FOnTimer)
            FOnTimer(this);
    });
}

TTimer::~TTimer() { FTimer->stop(); }

void TTimer::updateTimer()
{
    FTimer->stop();
    if (FEnabled && FInterval > 0 && FOnTimer)
        FTimer->start(int(FInterval));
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

void TTimer::SetOnTimer(TNotifyEvent e)
{
    FOnTimer = std::move(e);
    updateTimer();
}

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
    return Rect(b, b, std::max(b, FWidth - b), std::max(b, FHeight - b));
}

void TCustomPanel::Paint()
{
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

TRect TImage::DestRect() const
{
    int w = FPicture->Width(), h = FPicture->Height();
    const int cw = Width(), ch = Height();
    if (FStretch || (FProportional && (w > cw || h > ch))) {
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
