#include "Components/skin/spUtils.h"
#include "Components/skin/private/spCompose.h"
#include <QPainter>
#include <algorithm>
#include <cstring>

// ---- picture composition and window regions ----

namespace {

using spcompose::Fit;

bool emptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

QImage& sizedImage(TBitmap* Dest, int W, int H)
{
    Dest->SetSize(W, H);
    return Dest->Image();
}

// The nine-slice image; OpenRight leaves out the right band and runs the top, bottom and centre
// to the right edge.
void nineSlice(TPoint LT, TPoint RT, TPoint LB, TPoint RB, TRect Cl, TPoint NLT, TPoint NRT, TPoint NLB, TPoint NRB,
               TRect NCl, TBitmap* Dest, TBitmap* Picture, TRect SkinRect, int NewWidth, int NewHeight,
               bool DrawClient, bool LeftStretch, bool TopStretch, bool RightStretch, bool BottomStretch,
               bool StretchEffect, TspStretchType StretchType, bool OpenRight)
{
    if (!Dest)
        return;
    QImage& dst = sizedImage(Dest, NewWidth, NewHeight);
    if (RB.X == LT.X || RB.Y == LT.Y || !Picture || Picture->Empty() || dst.isNull())
        return;
    const spcompose::Source src = spcompose::MakeSource(Picture->ToImage(), SkinRect, dst.format());
    const int SW = SkinRect.Width(), SH = SkinRect.Height();
    auto piece = [&](TRect s, TRect d) { spcompose::Compose(dst, d, src, s, Fit::Stretch, Fit::Stretch); };
    // A horizontal band middle is tiled along X; its rows map one to one (stretched if the band
    // heights disagree, as a copy into a rectangle of another size would).
    auto hBand = [&](TRect s, TRect d, bool stretch) {
        spcompose::Compose(dst, d, src, s, stretch ? Fit::Stretch : Fit::Tile, Fit::Stretch);
    };
    auto vBand = [&](TRect s, TRect d, bool stretch) {
        spcompose::Compose(dst, d, src, s, Fit::Stretch, stretch ? Fit::Stretch : Fit::Tile);
    };
    const int topRight = OpenRight ? NewWidth : NRT.X, bottomRight = OpenRight ? NewWidth : NRB.X;
    hBand(TRect{LT.X, 0, RT.X, Cl.Top}, TRect{NLT.X, 0, topRight, NCl.Top}, TopStretch);
    hBand(TRect{LB.X, Cl.Bottom, RB.X, SH}, TRect{NLB.X, NCl.Bottom, bottomRight, NewHeight}, BottomStretch);
    vBand(TRect{0, LT.Y, Cl.Left, LB.Y}, TRect{0, NLT.Y, NCl.Left, NLB.Y}, LeftStretch);
    if (!OpenRight)
        vBand(TRect{Cl.Right, RT.Y, SW, RB.Y}, TRect{NCl.Right, NRT.Y, NewWidth, NRB.Y}, RightStretch);

    piece(TRect{0, 0, LT.X, Cl.Top}, TRect{0, 0, NLT.X, NCl.Top});
    piece(TRect{0, Cl.Top, Cl.Left, LT.Y}, TRect{0, NCl.Top, NCl.Left, NLT.Y});
    if (!OpenRight) {
        piece(TRect{RT.X, 0, SW, Cl.Top}, TRect{NRT.X, 0, NewWidth, NCl.Top});
        piece(TRect{Cl.Right, Cl.Top, SW, RT.Y}, TRect{NCl.Right, NCl.Top, NewWidth, NRT.Y});
    }
    piece(TRect{0, LB.Y, Cl.Left, SH}, TRect{0, NLB.Y, NCl.Left, NewHeight});
    piece(TRect{Cl.Left, Cl.Bottom, LB.X, SH}, TRect{NCl.Left, NCl.Bottom, NLB.X, NewHeight});
    if (!OpenRight) {
        piece(TRect{RB.X, Cl.Bottom, SW, SH}, TRect{NRB.X, NCl.Bottom, NewWidth, NewHeight});
        piece(TRect{Cl.Right, RB.Y, SW, Cl.Bottom}, TRect{NCl.Right, NRB.Y, NewWidth, NCl.Bottom});
    }

    if (!DrawClient)
        return;
    TRect centre = NCl;
    if (OpenRight)
        centre.Right = NewWidth;
    if (StretchEffect) {
        if (emptyRect(centre))
            return;
        switch (StretchType) {
        case spstFull: spcompose::Compose(dst, centre, src, Cl, Fit::Stretch, Fit::Stretch); break;
        case spstHorz: spcompose::Compose(dst, centre, src, Cl, Fit::Tile, Fit::Stretch); break;
        case spstVert: spcompose::Compose(dst, centre, src, Cl, Fit::Stretch, Fit::Tile); break;
        }
        return;
    }
    spcompose::Compose(dst, centre, src, Cl, Fit::Tile, Fit::Tile);
}

} // namespace

void CreateSkinImage(TPoint LTPoint, TPoint RTPoint, TPoint LBPoint, TPoint RBPoint, TRect ClRect,
                     TPoint NewLTPoint, TPoint NewRTPoint, TPoint NewLBPoint, TPoint NewRBPoint, TRect NewClRect,
                     TBitmap* Dest, TBitmap* Picture, TRect SkinRect, int NewWidth, int NewHeight, bool DrawClient,
                     bool LeftStretch, bool TopStretch, bool RightStretch, bool BottomStretch, bool StretchEffect,
                     TspStretchType StretchType)
{
    nineSlice(LTPoint, RTPoint, LBPoint, RBPoint, ClRect, NewLTPoint, NewRTPoint, NewLBPoint, NewRBPoint, NewClRect,
              Dest, Picture, SkinRect, NewWidth, NewHeight, DrawClient, LeftStretch, TopStretch, RightStretch,
              BottomStretch, StretchEffect, StretchType, false);
}

void CreateSkinImage2(TPoint LTPoint, TPoint RTPoint, TPoint LBPoint, TPoint RBPoint, TRect ClRect,
                      TPoint NewLTPoint, TPoint NewRTPoint, TPoint NewLBPoint, TPoint NewRBPoint, TRect NewClRect,
                      TBitmap* Dest, TBitmap* Picture, TRect SkinRect, int NewWidth, int NewHeight, bool DrawClient,
                      bool LeftStretch, bool TopStretch, bool RightStretch, bool BottomStretch, bool StretchEffect,
                      TspStretchType StretchType)
{
    nineSlice(LTPoint, RTPoint, LBPoint, RBPoint, ClRect, NewLTPoint, NewRTPoint, NewLBPoint, NewRBPoint, NewClRect,
              Dest, Picture, SkinRect, NewWidth, NewHeight, DrawClient, LeftStretch, TopStretch, RightStretch,
              BottomStretch, StretchEffect, StretchType, false);
}

void CreateSkinImage3(TPoint LTPoint, TPoint RTPoint, TPoint LBPoint, TPoint RBPoint, TRect ClRect,
                      TPoint NewLTPoint, TPoint NewRTPoint, TPoint NewLBPoint, TPoint NewRBPoint, TRect NewClRect,
                      TBitmap* Dest, TBitmap* Picture, TRect SkinRect, int NewWidth, int NewHeight, bool DrawClient,
                      bool LeftStretch, bool TopStretch, bool RightStretch, bool BottomStretch, bool StretchEffect,
                      TspStretchType StretchType)
{
    nineSlice(LTPoint, RTPoint, LBPoint, RBPoint, ClRect, NewLTPoint, NewRTPoint, NewLBPoint, NewRBPoint, NewClRect,
              Dest, Picture, SkinRect, NewWidth, NewHeight, DrawClient, LeftStretch, TopStretch, RightStretch,
              BottomStretch, StretchEffect, StretchType, true);
}

void CreateStretchSkinImage(TBitmap* Dest, TBitmap* Picture, TRect SkinRect, TRect ClRect, bool DrawClient)
{
    if (!Dest)
        return;
    const int w = Dest->Width(), h = Dest->Height();
    const int dW = w - SkinRect.Width(), dH = h - SkinRect.Height();
    const TPoint lt{ClRect.Left, ClRect.Top}, rt{ClRect.Right, ClRect.Top}, lb{ClRect.Left, ClRect.Bottom},
        rb{ClRect.Right, ClRect.Bottom};
    CreateSkinImage(lt, rt, lb, rb, ClRect, lt, TPoint{rt.X + dW, rt.Y}, TPoint{lb.X, lb.Y + dH},
                    TPoint{rb.X + dW, rb.Y + dH}, TRect{ClRect.Left, ClRect.Top, ClRect.Right + dW, ClRect.Bottom + dH},
                    Dest, Picture, SkinRect, w, h, DrawClient, true, true, true, true, true, spstFull);
}

namespace {
void hStrip(int LeftOffset, int RightOffset, TBitmap* Dest, TBitmap* Picture, TRect SrcRect, int NewWidth,
            bool Stretch, bool RightCap)
{
    if (!Dest)
        return;
    const int h = SrcRect.Height(), w = SrcRect.Width();
    QImage& dst = sizedImage(Dest, NewWidth, h);
    if (!Picture || Picture->Empty() || dst.isNull())
        return;
    const spcompose::Source src = spcompose::MakeSource(Picture->ToImage(), SrcRect, dst.format());
    if (LeftOffset != 0)
        spcompose::Copy(dst, 0, 0, src, TRect{0, 0, LeftOffset, h});
    if (RightCap && RightOffset != 0)
        spcompose::Copy(dst, NewWidth - RightOffset, 0, src, TRect{w - RightOffset, 0, w, h});
    TRect middle{LeftOffset, 0, w - RightOffset, h};
    if (middle.Width() == 0)
        middle.Right = middle.Left + 1;
    const TRect to{LeftOffset, 0, RightCap ? NewWidth - RightOffset : NewWidth, h};
    spcompose::Compose(dst, to, src, middle, Stretch ? Fit::Stretch : Fit::Tile, Fit::Stretch);
}
} // namespace

void CreateHSkinStrip(int LeftOffset, int RightOffset, TBitmap* Dest, TBitmap* Picture, TRect SrcRect, int NewWidth,
                      int, bool Stretch)
{
    hStrip(LeftOffset, RightOffset, Dest, Picture, SrcRect, NewWidth, Stretch, true);
}

void CreateHSkinStripLeft(int LeftOffset, int RightOffset, TBitmap* Dest, TBitmap* Picture, TRect SrcRect,
                          int NewWidth, int, bool Stretch)
{
    hStrip(LeftOffset, RightOffset, Dest, Picture, SrcRect, NewWidth, Stretch, false);
}

void CreateVSkinStrip(int TopOffset, int BottomOffset, TBitmap* Dest, TBitmap* Picture, TRect SrcRect, int,
                      int NewHeight, bool Stretch)
{
    if (!Dest)
        return;
    const int h = SrcRect.Height(), w = SrcRect.Width();
    QImage& dst = sizedImage(Dest, w, NewHeight);
    if (!Picture || Picture->Empty() || dst.isNull())
        return;
    const spcompose::Source src = spcompose::MakeSource(Picture->ToImage(), SrcRect, dst.format());
    if (TopOffset != 0)
        spcompose::Copy(dst, 0, 0, src, TRect{0, 0, w, TopOffset});
    if (BottomOffset != 0)
        spcompose::Copy(dst, 0, NewHeight - BottomOffset, src, TRect{0, h - BottomOffset, w, h});
    spcompose::Compose(dst, TRect{0, TopOffset, w, NewHeight - BottomOffset}, src,
                       TRect{0, TopOffset, w, h - BottomOffset}, Fit::Stretch, Stretch ? Fit::Stretch : Fit::Tile);
}

void CreateSkinBorderImages(TPoint LT, TPoint RT, TPoint LB, TPoint RB, TRect Cl, TPoint NLT, TPoint NRT, TPoint NLB,
                            TPoint NRB, TRect NCl, TBitmap* TopImage, TBitmap* LeftImage, TBitmap* RightImage,
                            TBitmap* BottomImage, TBitmap* Picture, TRect SkinRect, int NewWidth, int NewHeight,
                            bool LeftStretch, bool TopStretch, bool RightStretch, bool BottomStretch)
{
    if (!Picture || Picture->Empty())
        return;
    const QImage pic = Picture->ToImage();
    const int SW = SkinRect.Width(), SH = SkinRect.Height();
    auto sourceFor = [&](QImage& dst) { return spcompose::MakeSource(pic, SkinRect, dst.format()); };
    auto copy = [](QImage& dst, const spcompose::Source& src, TRect s, TRect d) {
        spcompose::Compose(dst, d, src, s, Fit::Stretch, Fit::Stretch);
    };
    // Top and bottom: a middle stretched between the new points or tiled from column 0 across the
    // whole width, then the two ends copied over it.
    auto horizontal = [&](TBitmap* img, int srcTop, int h, int x0, int x1, int nx0, int nx1, bool stretch) {
        QImage& dst = sizedImage(img, NewWidth, h);
        const spcompose::Source src = sourceFor(dst);
        if (stretch)
            copy(dst, src, TRect{x0, srcTop, x1, srcTop + h}, TRect{nx0, 0, nx1, h});
        else
            spcompose::Compose(dst, TRect{0, 0, NewWidth, h}, src, TRect{x0, srcTop, x1, srcTop + h}, Fit::Tile,
                               Fit::Tile);
        copy(dst, src, TRect{0, srcTop, x0, srcTop + h}, TRect{0, 0, nx0, h});
        copy(dst, src, TRect{x1, srcTop, SW, srcTop + h}, TRect{nx1, 0, NewWidth, h});
    };
    int topH = TopImage ? TopImage->Height() : 0, bottomH = BottomImage ? BottomImage->Height() : 0;
    if (TopImage && NewWidth > 0 && NCl.Top > 0 && RT.X - LT.X > 0) {
        horizontal(TopImage, 0, NCl.Top, LT.X, RT.X, NLT.X, NRT.X, TopStretch);
        topH = NCl.Top;
    }
    if (const int h = NewHeight - NCl.Bottom; BottomImage && NewWidth > 0 && h > 0 && RB.X - LB.X > 0) {
        horizontal(BottomImage, SH - h, h, LB.X, RB.X, NLB.X, NRB.X, BottomStretch);
        bottomH = h;
    }
    const int h = NewHeight - bottomH - topH;
    // Left and right: the middle stretched between the fixed ends or tiled from row 0.
    auto vertical = [&](TBitmap* img, int srcLeft, int w, int y0, int y1, bool stretch) {
        QImage& dst = sizedImage(img, w, h);
        const spcompose::Source src = sourceFor(dst);
        if (stretch)
            copy(dst, src, TRect{srcLeft, y0, srcLeft + w, y1}, TRect{0, y0 - Cl.Top, w, h + y1 - Cl.Bottom});
        else
            spcompose::Compose(dst, TRect{0, 0, w, h}, src, TRect{srcLeft, y0, srcLeft + w, y1}, Fit::Tile, Fit::Tile);
        if (y0 > Cl.Top)
            spcompose::Copy(dst, 0, 0, src, TRect{srcLeft, Cl.Top, srcLeft + w, y0});
        if (Cl.Bottom > y1)
            spcompose::Copy(dst, 0, h - (Cl.Bottom - y1), src, TRect{srcLeft, y1, srcLeft + w, Cl.Bottom});
    };
    if (LeftImage && NCl.Left > 0 && h > 0 && LB.Y - LT.Y > 0)
        vertical(LeftImage, 0, NCl.Left, LT.Y, LB.Y, LeftStretch);
    if (const int w = NewWidth - NCl.Right; RightImage && w >= 1 && h >= 1 && RB.Y - RT.Y >= 1)
        vertical(RightImage, Cl.Right, w, RT.Y, RB.Y, RightStretch);
}

void CreateSkinBorderMasks(TPoint LT, TPoint RT, TPoint LB, TPoint RB, TRect Cl, TPoint& NLT, TPoint& NRT,
                           TPoint& NLB, TPoint& NRB, TRect& NCl, TBitmap* Mask, TBitmap* TopMask, TBitmap* LeftMask,
                           TBitmap* RightMask, TBitmap* BottomMask, int NewWidth, int NewHeight)
{
    const int MW = Mask ? Mask->Width() : 0, MH = Mask ? Mask->Height() : 0;
    const int dW = NewWidth - MW, dH = NewHeight - MH;
    NLT = LT;
    NRT = TPoint{RT.X + dW, RT.Y};
    NLB = TPoint{LB.X, LB.Y + dH};
    NRB = TPoint{RB.X + dW, RB.Y + dH};
    NCl = TRect{Cl.Left, Cl.Top, Cl.Right + dW, Cl.Bottom + dH};
    if (!Mask || Mask->Empty())
        return;
    const QImage pic = Mask->ToImage();
    auto prepare = [&](TBitmap* b, int w, int h) -> QImage& {
        b->SetPixelFormat(Mask->PixelFormat());
        return sizedImage(b, w, h);
    };
    const TRect whole{0, 0, MW, MH};
    auto horizontal = [&](TBitmap* b, int srcTop, int h, int x0, int x1, int nx0, int nx1) {
        QImage& dst = prepare(b, NewWidth, h);
        const spcompose::Source src = spcompose::MakeSource(pic, whole, dst.format());
        if (x1 != x0)
            spcompose::Compose(dst, TRect{nx0, 0, nx1, h}, src, TRect{x0, srcTop, x1, srcTop + h}, Fit::Tile, Fit::Tile);
        spcompose::Copy(dst, 0, 0, src, TRect{0, srcTop, x0, srcTop + h});
        spcompose::Copy(dst, nx1, 0, src, TRect{x1, srcTop, MW, srcTop + h});
    };
    if (TopMask && NewWidth > 0 && Cl.Top > 0)
        horizontal(TopMask, 0, Cl.Top, LT.X, RT.X, NLT.X, NRT.X);
    if (BottomMask && NewWidth > 0 && MH - Cl.Bottom > 0)
        horizontal(BottomMask, Cl.Bottom, MH - Cl.Bottom, LB.X, RB.X, NLB.X, NRB.X);
    const int h = NCl.Height();
    auto vertical = [&](TBitmap* b, int srcLeft, int w, int y0, int y1) {
        QImage& dst = prepare(b, w, h);
        const spcompose::Source src = spcompose::MakeSource(pic, whole, dst.format());
        if (y1 != y0)
            spcompose::Compose(dst, TRect{0, 0, w, h}, src, TRect{srcLeft, y0, srcLeft + w, y1}, Fit::Tile, Fit::Tile);
        if (y0 > Cl.Top)
            spcompose::Copy(dst, 0, 0, src, TRect{srcLeft, Cl.Top, srcLeft + w, y0});
        if (Cl.Bottom > y1)
            spcompose::Copy(dst, 0, h - (Cl.Bottom - y1), src, TRect{srcLeft, y1, srcLeft + w, Cl.Bottom});
    };
    if (LeftMask && Cl.Left > 0 && h > 0)
        vertical(LeftMask, 0, Cl.Left, LT.Y, LB.Y);
    if (RightMask && MW - Cl.Right > 0 && h > 0)
        vertical(RightMask, Cl.Right, MW - Cl.Right, RT.Y, RB.Y);
}

namespace {
void putInt(std::uint8_t* p, std::int32_t v)
{
    const auto u = std::uint32_t(v);
    p[0] = u & 0xFF;
    p[1] = (u >> 8) & 0xFF;
    p[2] = (u >> 16) & 0xFF;
    p[3] = u >> 24;
}
std::int32_t getInt(const std::uint8_t* p) { return std::int32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24)); }
} // namespace

int MaskToRgnData(TBitmap* Mask, int OffsetX, int OffsetY, std::vector<std::uint8_t>& Data)
{
    if (!Mask || Mask->Empty())
        return 0;
    QImage img = Mask->ToImage();
    if (img.depth() != 24 && img.depth() != 32)
        img = img.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height(), bpp = img.depth() / 8;
    // The runs are gathered in a growing table: a mask may have any number of them.
    std::vector<std::int32_t> runs;
    for (int y = 0; y < h; ++y) {
        const uchar* row = img.constScanLine(y);
        int x = 0;
        while (x < w) {
            auto black = [&](int i) { const uchar* p = row + i * bpp; return (p[0] | p[1] | p[2]) == 0; };
            if (!black(x)) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < w && black(x))
                ++x;
            runs.insert(runs.end(), {x0 + OffsetX, y + OffsetY, x + OffsetX, y + OffsetY + 1});
        }
    }
    const std::size_t n = runs.size() / 4;
    Data.assign(32 + 16 * n, 0);
    putInt(&Data[0], 32);
    putInt(&Data[4], 1);
    putInt(&Data[8], std::int32_t(n));
    putInt(&Data[12], 0);
    putInt(&Data[16], OffsetX);
    putInt(&Data[20], OffsetY);
    putInt(&Data[24], OffsetX + w);
    putInt(&Data[28], OffsetY + h);
    for (std::size_t i = 0; i < runs.size(); ++i)
        putInt(&Data[32 + 4 * i], runs[i]);
    return int(Data.size());
}

HRGN RgnFromRgnData(const std::vector<std::uint8_t>& Data)
{
    if (Data.size() < 32)
        return nullptr;
    const std::size_t n = std::min<std::size_t>(std::size_t(std::max(0, getInt(&Data[8]))), (Data.size() - 32) / 16);
    QList<TRect> rects;
    rects.reserve(qsizetype(n));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = &Data[32 + 16 * i];
        rects.append(TRect{getInt(p), getInt(p + 4), getInt(p + 8), getInt(p + 12)});
    }
    return ExtCreateRegion(rects);
}

void MaskToRegion(HRGN& Rgn, TBitmap* Mask)
{
    Rgn = nullptr;
    std::vector<std::uint8_t> data;
    if (MaskToRgnData(Mask, 0, 0, data) > 0)
        Rgn = RgnFromRgnData(data);
}

void CreateSkinRegion(HRGN& Rgn, TPoint LTPoint, TPoint RTPoint, TPoint LBPoint, TPoint RBPoint, TRect ClRect,
                      TPoint NewLTPoint, TPoint NewRTPoint, TPoint NewLBPoint, TPoint, TRect NewClRect,
                      TBitmap* Mask, int NewWidth, int NewHeight)
{
    Rgn = nullptr;
    if (NewRTPoint.X < NewLTPoint.X || NewLBPoint.Y < NewLTPoint.Y || emptyRect(NewClRect))
        return;
    TBitmap top, left, right, bottom;
    TPoint nlt, nrt, nlb, nrb;
    TRect ncl;
    CreateSkinBorderMasks(LTPoint, RTPoint, LBPoint, RBPoint, ClRect, nlt, nrt, nlb, nrb, ncl, Mask, &top, &left,
                          &right, &bottom, NewWidth, NewHeight);
    Rgn = CreateRectRgn(NewClRect.Left, NewClRect.Top, NewClRect.Right, NewClRect.Bottom);
    const struct {
        TBitmap* strip;
        int x, y;
    } parts[] = {{&top, 0, 0}, {&bottom, 0, NewClRect.Bottom}, {&left, 0, NewClRect.Top}, {&right, NewClRect.Right, NewClRect.Top}};
    for (const auto& part : parts) {
        std::vector<std::uint8_t> data;
        if (part.strip->Empty() || MaskToRgnData(part.strip, part.x, part.y, data) == 0)
            continue;
        HRGN r = RgnFromRgnData(data);
        CombineRgn(Rgn, Rgn, r, RGN_OR);
        DeleteObject(r);
    }
}


void CopyParentImage(TControl* Control, TCanvas* Dest)
{
    if (!Control || !Dest || !Control->Parent())
        return;
    HDC dc = Dest->Handle();
    if (!dc)
        return;
    TWinControl* parent = Control->Parent();
    const TControlState keep = Control->ControlState();
    Control->SetControlState(keep | csPaintCopy);
    const int saved = SaveDC(dc);
    MoveWindowOrg(dc, -Control->Left(), -Control->Top());
    IntersectClipRect(dc, Control->Left(), Control->Top(), Control->Left() + Control->Width(),
                      Control->Top() + Control->Height());
    parent->Perform(WM_ERASEBKGND, WPARAM(dc), 0);
    parent->Perform(WM_PAINT, WPARAM(dc), 0);
    RestoreDC(dc, saved);
    Control->SetControlState(keep);
}
