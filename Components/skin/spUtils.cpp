/*
 * Composes skin pictures out of nine-slice art, turns masks into window regions, and draws
 * captions, glyphs, small marks and soft text effects, with a few monitor and system queries at
 * the end. The picture builders size the destination and hand pairs of source and target
 * rectangles to spcompose. A window shape goes from CreateSkinRegion through the border masks to
 * run data and back into a region joined to the client rectangle. Text effects are drawn in red
 * off screen, the red is turned into alpha, and the plain text goes on top. The state kept between
 * calls is the pair of override rectangles for the monitor queries.
 */
#include "Components/skin/spUtils.h"
#include "Components/skin/private/spCompose.h"
#include "platform/gui/Controls.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/ImgList.h"
#include "platform/rtl/ScopeGuard.h"
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <algorithm>
#include <cstring>

// ---- picture composition and window regions ----

namespace {

using spcompose::Fit;

// A rectangle with its edges crossed counts as empty too, so a client area squeezed below zero is
// caught by the same test.
bool emptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

// The image is fetched after the resize, so the reference is to the bitmap's own picture at its
// new size and what the caller composes lands directly in Dest.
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
    // Dest gets its new size before the source is checked, so a missing or empty picture still
    // leaves the caller with a bitmap of the requested size.
    QImage& dst = sizedImage(Dest, NewWidth, NewHeight);
    // The source points and Cl are relative to SkinRect's corner, not to the whole picture. If RB
    // shares a column or row with LT there is no middle band to repeat, and nothing is composed.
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
    // With an open right side there is no right-hand corner to stop at, so the top and bottom
    // bands end at the full width instead of at the right points.
    const int topRight = OpenRight ? NewWidth : NRT.X, bottomRight = OpenRight ? NewWidth : NRB.X;
    hBand(TRect{LT.X, 0, RT.X, Cl.Top}, TRect{NLT.X, 0, topRight, NCl.Top}, TopStretch);
    hBand(TRect{LB.X, Cl.Bottom, RB.X, SH}, TRect{NLB.X, NCl.Bottom, bottomRight, NewHeight}, BottomStretch);
    vBand(TRect{0, LT.Y, Cl.Left, LB.Y}, TRect{0, NLT.Y, NCl.Left, NLB.Y}, LeftStretch);
    if (!OpenRight)
        vBand(TRect{Cl.Right, RT.Y, SW, RB.Y}, TRect{NCl.Right, NRT.Y, NewWidth, NRB.Y}, RightStretch);

    // A corner is L-shaped, so it is laid as two rectangles: the part beside the horizontal band,
    // then the rest of the side border down to where the vertical band starts. With LT at (10, 12)
    // and Cl starting at (4, 5) these are 10 x 5 pixels at the top and 4 x 7 below it. The other
    // corners are split the same way.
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
    // The borders are finished at this point. An open right side has no right band, so the centre
    // has to cover that width too, or the strip from NCl.Right to the edge would stay unpainted.
    TRect centre = NCl;
    if (OpenRight)
        centre.Right = NewWidth;
    if (StretchEffect) {
        if (emptyRect(centre))
            return;
        // The type names the direction that is tiled: spstHorz repeats the centre along X and
        // stretches its rows to the height, spstVert repeats it along Y and stretches its columns.
        // Without StretchEffect the type is ignored and the centre is tiled both ways.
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

// The closed form: the right band and both right corners are drawn, and the client ends at
// NewClRect.Right.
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
    // The same composition as CreateSkinImage; both names are called.
    CreateSkinImage(LTPoint, RTPoint, LBPoint, RBPoint, ClRect, NewLTPoint, NewRTPoint, NewLBPoint, NewRBPoint,
                    NewClRect, Dest, Picture, SkinRect, NewWidth, NewHeight, DrawClient, LeftStretch, TopStretch,
                    RightStretch, BottomStretch, StretchEffect, StretchType);
}

// The open form, for a picture that continues past its right edge. The right-hand points still
// bound the source bands, but the new right-hand points have no effect on the result.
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

// Works out the new geometry from the size Dest already has, so the caller must size Dest first.
// The corner points are simply the corners of ClRect, and both the borders and the client are
// stretched.
void CreateStretchSkinImage(TBitmap* Dest, TBitmap* Picture, TRect SkinRect, TRect ClRect, bool DrawClient)
{
    if (!Dest)
        return;
    const int w = Dest->Width(), h = Dest->Height();
    // The growth moves the right and bottom edges and leaves the left and top ones. A 30 x 20 skin
    // with client (5, 4, 25, 16) drawn into 100 x 50 gives dW 70 and dH 30, so the new client is
    // (5, 4, 95, 46) and the borders keep their 5 and 4 pixels.
    const int dW = w - SkinRect.Width(), dH = h - SkinRect.Height();
    const TPoint lt{ClRect.Left, ClRect.Top}, rt{ClRect.Right, ClRect.Top}, lb{ClRect.Left, ClRect.Bottom},
        rb{ClRect.Right, ClRect.Bottom};
    CreateSkinImage(lt, rt, lb, rb, ClRect, lt, TPoint{rt.X + dW, rt.Y}, TPoint{lb.X, lb.Y + dH},
                    TPoint{rb.X + dW, rb.Y + dH}, TRect{ClRect.Left, ClRect.Top, ClRect.Right + dW, ClRect.Bottom + dH},
                    Dest, Picture, SkinRect, w, h, DrawClient, true, true, true, true, true, spstFull);
}

namespace {
// A strip of fixed end caps and a repeated or stretched middle. RightCap false leaves the right
// cap undrawn and lets the middle run to the end, though RightOffset still keeps the cap's columns
// out of the source middle.
void hStrip(int LeftOffset, int RightOffset, TBitmap* Dest, TBitmap* Picture, TRect SrcRect, int NewWidth,
            bool Stretch, bool RightCap)
{
    if (!Dest)
        return;
    // The strip is as high as the part of the source on the picture, not as the skin says.
    SrcRect = SpPicturePart(SrcRect, Picture);
    const int h = SrcRect.Height(), w = SrcRect.Width();
    QImage& dst = sizedImage(Dest, NewWidth, h);
    if (!Picture || Picture->Empty() || dst.isNull())
        return;
    const spcompose::Source src = spcompose::MakeSource(Picture->ToImage(), SrcRect, dst.format());
    // The caps are copied pixel for pixel, so they keep their shape at any width; the middle alone
    // absorbs the difference between the source width and NewWidth.
    if (LeftOffset != 0)
        spcompose::Copy(dst, 0, 0, src, TRect{0, 0, LeftOffset, h});
    if (RightCap && RightOffset != 0)
        spcompose::Copy(dst, NewWidth - RightOffset, 0, src, TRect{w - RightOffset, 0, w, h});
    TRect middle{LeftOffset, 0, w - RightOffset, h};
    // Caps that meet leave no middle column, so one is borrowed to have something to repeat. For a
    // source 20 wide with offsets 8 and 12 the middle becomes column 8, the first column of the
    // right cap.
    if (middle.Width() == 0)
        middle.Right = middle.Left + 1;
    const TRect to{LeftOffset, 0, RightCap ? NewWidth - RightOffset : NewWidth, h};
    spcompose::Compose(dst, to, src, middle, Stretch ? Fit::Stretch : Fit::Tile, Fit::Stretch);
}
} // namespace

// The unnamed parameter is ignored: the height of the result comes from the source part, and Dest
// is resized to it.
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

// The upright counterpart of CreateHSkinStrip. The width comes from the source part and the
// unnamed width parameter is ignored; the caps at the top and bottom are copied unscaled and the
// middle takes up the change in height.
void CreateVSkinStrip(int TopOffset, int BottomOffset, TBitmap* Dest, TBitmap* Picture, TRect SrcRect, int,
                      int NewHeight, bool Stretch)
{
    if (!Dest)
        return;
    // The strip is as wide as the part of the source on the picture, not as the skin says.
    SrcRect = SpPicturePart(SrcRect, Picture);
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

// Draws the frame of a control as four separate strips, leaving the client area out. The top and
// bottom strips span the full width including the corners, and the side strips fill the height
// between them. A null strip bitmap means that side is not wanted.
void CreateSkinBorderImages(TPoint LT, TPoint RT, TPoint LB, TPoint RB, TRect Cl, TPoint NLT, TPoint NRT, TPoint NLB,
                            TPoint NRB, TRect NCl, TBitmap* TopImage, TBitmap* LeftImage, TBitmap* RightImage,
                            TBitmap* BottomImage, TBitmap* Picture, TRect SkinRect, int NewWidth, int NewHeight,
                            bool LeftStretch, bool TopStretch, bool RightStretch, bool BottomStretch)
{
    // Without a picture the strips are left untouched, with whatever size and content they had.
    if (!Picture || Picture->Empty())
        return;
    // The client part is cut to the control: the strips around it are never larger than the control.
    NewWidth = std::max(0, NewWidth);
    NewHeight = std::max(0, NewHeight);
    // The order matters: Left and Top are brought into the control first, because they then serve
    // as the lower bounds for Right and Bottom, and std::clamp needs its lower bound not to exceed
    // the upper one. With a width of 40, Left 5 and Right -10, Right becomes 5.
    NCl.Left = std::clamp(NCl.Left, 0, NewWidth);
    NCl.Top = std::clamp(NCl.Top, 0, NewHeight);
    NCl.Right = std::clamp(NCl.Right, NCl.Left, NewWidth);
    NCl.Bottom = std::clamp(NCl.Bottom, NCl.Top, NewHeight);
    const QImage pic = Picture->ToImage();
    const int SW = SkinRect.Width(), SH = SkinRect.Height();
    // The strips may differ in pixel format, so the source is made again for each one in the
    // format of the image it is composed into.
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
        // The ends go on last because a tiled middle has also covered their columns; drawn earlier
        // they would be painted over.
        copy(dst, src, TRect{0, srcTop, x0, srcTop + h}, TRect{0, 0, nx0, h});
        copy(dst, src, TRect{x1, srcTop, SW, srcTop + h}, TRect{nx1, 0, NewWidth, h});
    };
    // A strip that is not redrawn below still counts with the height its bitmap already has, since
    // the side strips are fitted between the two.
    int topH = TopImage ? TopImage->Height() : 0, bottomH = BottomImage ? BottomImage->Height() : 0;
    if (TopImage && NewWidth > 0 && NCl.Top > 0 && RT.X - LT.X > 0) {
        horizontal(TopImage, 0, NCl.Top, LT.X, RT.X, NLT.X, NRT.X, TopStretch);
        topH = NCl.Top;
    }
    if (const int h = NewHeight - NCl.Bottom; BottomImage && NewWidth > 0 && h > 0 && RB.X - LB.X > 0) {
        // The bottom strip reads the last h rows of the skin, counted from its lower edge. With a
        // skin 30 high, a control 100 high and NCl.Bottom at 94, h is 6 and the rows read start at
        // 24.
        horizontal(BottomImage, SH - h, h, LB.X, RB.X, NLB.X, NRB.X, BottomStretch);
        bottomH = h;
    }
    // The height left for the side strips, so this must follow both horizontal strips. A control
    // 100 high with 8 above and 6 below leaves 86.
    const int h = NewHeight - bottomH - topH;
    // Left and right: the middle stretched between the fixed ends or tiled from row 0.
    auto vertical = [&](TBitmap* img, int srcLeft, int w, int y0, int y1, bool stretch) {
        QImage& dst = sizedImage(img, w, h);
        const spcompose::Source src = sourceFor(dst);
        // The strip's row 0 stands for Cl.Top, so the middle keeps its distance from both ends of
        // the client range. With Cl from 8 to 40, y0 12, y1 36 and h 86, it fills rows 4 to 82 and
        // leaves 4 fixed rows at each end.
        if (stretch)
            copy(dst, src, TRect{srcLeft, y0, srcLeft + w, y1}, TRect{0, y0 - Cl.Top, w, h + y1 - Cl.Bottom});
        else
            spcompose::Compose(dst, TRect{0, 0, w, h}, src, TRect{srcLeft, y0, srcLeft + w, y1}, Fit::Tile, Fit::Tile);
        // The stretches between the client edges and the corner points are fixed art. They are
        // copied unscaled over the band, and only where the corner reaches past the client edge.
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

// Gives the frame's mask as four strips and also hands back the corner points and client rectangle
// for the new size. Unlike the picture strips, these have the border thickness of the mask itself,
// and their middles are tiled rather than stretched.
void CreateSkinBorderMasks(TPoint LT, TPoint RT, TPoint LB, TPoint RB, TRect Cl, TPoint& NLT, TPoint& NRT,
                           TPoint& NLB, TPoint& NRB, TRect& NCl, TBitmap* Mask, TBitmap* TopMask, TBitmap* LeftMask,
                           TBitmap* RightMask, TBitmap* BottomMask, int NewWidth, int NewHeight)
{
    const int MW = Mask ? Mask->Width() : 0, MH = Mask ? Mask->Height() : 0;
    const int dW = NewWidth - MW, dH = NewHeight - MH;
    // The points are set before the mask is checked, so the caller receives them even when no
    // strip is built. Without a mask its size counts as 0 x 0, and the right and bottom points
    // then move by the full new size.
    NLT = LT;
    NRT = TPoint{RT.X + dW, RT.Y};
    NLB = TPoint{LB.X, LB.Y + dH};
    NRB = TPoint{RB.X + dW, RB.Y + dH};
    NCl = TRect{Cl.Left, Cl.Top, Cl.Right + dW, Cl.Bottom + dH};
    if (!Mask || Mask->Empty())
        return;
    const QImage pic = Mask->ToImage();
    // A strip takes over the mask's pixel format before it is sized, so the mask values are
    // composed in the format they came in.
    auto prepare = [&](TBitmap* b, int w, int h) -> QImage& {
        b->SetPixelFormat(Mask->PixelFormat());
        return sizedImage(b, w, h);
    };
    const TRect whole{0, 0, MW, MH};
    auto horizontal = [&](TBitmap* b, int srcTop, int h, int x0, int x1, int nx0, int nx1) {
        QImage& dst = prepare(b, NewWidth, h);
        const spcompose::Source src = spcompose::MakeSource(pic, whole, dst.format());
        // Corner points in the same column leave no middle to repeat, so the tiling is skipped and
        // the two ends are copied alone.
        if (x1 != x0)
            spcompose::Compose(dst, TRect{nx0, 0, nx1, h}, src, TRect{x0, srcTop, x1, srcTop + h}, Fit::Tile, Fit::Tile);
        spcompose::Copy(dst, 0, 0, src, TRect{0, srcTop, x0, srcTop + h});
        spcompose::Copy(dst, nx1, 0, src, TRect{x1, srcTop, MW, srcTop + h});
    };
    // A strip whose border has no thickness is not touched. CreateSkinRegion relies on this: it
    // passes new bitmaps and takes one that is still empty as a side without a border.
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
// Writes the low byte first whatever the byte order of the machine: 300 becomes 2C 01 00 00. Going
// through an unsigned value keeps the shifts well defined for negative coordinates, and -1 is
// stored as four FF bytes.
void putInt(std::uint8_t* p, std::int32_t v)
{
    const auto u = std::uint32_t(v);
    p[0] = u & 0xFF;
    p[1] = (u >> 8) & 0xFF;
    p[2] = (u >> 16) & 0xFF;
    p[3] = u >> 24;
}
// The inverse of putInt. The top byte is widened to unsigned before its shift, since shifting it
// as an int could run into the sign bit.
std::int32_t getInt(const std::uint8_t* p) { return std::int32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24)); }
} // namespace

// Turns the black pixels of a mask into region data, one rectangle of height 1 for each unbroken
// run in a row, moved by the offsets. Returns the number of bytes, or 0 when there is no mask, in
// which case Data is left alone. A mask with no black pixel still gives the 32 byte header with a
// count of 0.
int MaskToRgnData(TBitmap* Mask, int OffsetX, int OffsetY, std::vector<std::uint8_t>& Data)
{
    if (!Mask || Mask->Empty())
        return 0;
    QImage img = Mask->ToImage();
    // The run search steps through pixels of whole bytes, so a mask of another depth, such as one
    // bit per pixel, is converted first.
    if (img.depth() != 24 && img.depth() != 32)
        img = img.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height(), bpp = img.depth() / 8;
    // The runs are gathered in a growing table: a mask may have any number of them. A row equal to
    // the one above (most rows of a window mask) repeats that row's runs without a scan.
    std::vector<std::int32_t> runs;
    // Mark the runs of the row above as a range in the table. They are positions and not pointers,
    // because the table may move in memory as it grows.
    std::size_t prevFirst = 0, prevEnd = 0;
    const std::size_t rowBytes = std::size_t(w) * std::size_t(bpp);
    for (int y = 0; y < h; ++y) {
        const uchar* row = img.constScanLine(y);
        const std::size_t first = runs.size();
        // Only the pixel bytes are compared; a scan line may be padded at its end, and the padding
        // could differ between rows that look the same.
        if (y > 0 && std::memcmp(row, img.constScanLine(y - 1), rowBytes) == 0) {
            // Copies the left and right edges and puts in this row's top and bottom. The edges
            // already contain OffsetX, so it must not be added again.
            for (std::size_t i = prevFirst; i < prevEnd; i += 4)
                runs.insert(runs.end(), {runs[i], y + OffsetY, runs[i + 2], y + OffsetY + 1});
        } else {
            // The right edge is exclusive. If pixels 2, 3 and 4 of a row are black, the search
            // stops at 2 and at 5 and the run is (2, y, 5, y + 1). The loop ends when the search
            // reports the row's width or more, meaning no further black pixel.
            for (int x = sppix::NextBlack(row, w, bpp, 0); x < w;) {
                const int end = sppix::NextNotBlack(row, w, bpp, x);
                runs.insert(runs.end(), {x + OffsetX, y + OffsetY, end + OffsetX, y + OffsetY + 1});
                x = sppix::NextBlack(row, w, bpp, end);
            }
        }
        prevFirst = first;
        prevEnd = runs.size();
    }
    const std::size_t n = runs.size() / 4;
    // A 32 byte header is followed by 16 bytes for each rectangle, so three runs make 80 bytes.
    // Old contents of Data are replaced.
    Data.assign(32 + 16 * n, 0);
    putInt(&Data[0], 32);
    putInt(&Data[4], 1);
    putInt(&Data[8], std::int32_t(n));
    putInt(&Data[12], 0);
    // The bounds in the header are those of the whole mask after the offset, not the tightest box
    // around the runs found.
    putInt(&Data[16], OffsetX);
    putInt(&Data[20], OffsetY);
    putInt(&Data[24], OffsetX + w);
    putInt(&Data[28], OffsetY + h);
    for (std::size_t i = 0; i < runs.size(); ++i)
        putInt(&Data[32 + 4 * i], runs[i]);
    return int(Data.size());
}

// Rebuilds a region from the layout MaskToRgnData writes. Data too short for the header gives a
// null region; otherwise the caller owns the handle returned.
HRGN RgnFromRgnData(const std::vector<std::uint8_t>& Data)
{
    if (Data.size() < 32)
        return nullptr;
    // The stored count is held to what the buffer can contain, so the loop cannot read past its
    // end. A count of 10 in 80 bytes yields 3 rectangles, and a negative count yields none.
    const std::size_t n = std::min<std::size_t>(std::size_t(std::max(0, getInt(&Data[8]))), (Data.size() - 32) / 16);
    QList<TRect> rects;
    rects.reserve(qsizetype(n));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = &Data[32 + 16 * i];
        rects.append(TRect{getInt(p), getInt(p + 4), getInt(p + 8), getInt(p + 12)});
    }
    return ExtCreateRegion(rects);
}

// Gives a window a new shape and remembers it in Kept. Ownership of Rgn passes to Kept, and the
// previous region is deleted, so Rgn must be a different handle from the one already in Kept. A
// null Rgn removes the shape; with nothing kept either, the window is not touched.
void SetKeptWindowRegion(HWND Wnd, HRGN& Kept, HRGN Rgn)
{
    if (!Rgn && !Kept)
        return;
    HRGN old = Kept;
    Kept = Rgn;
    HRGN forWindow = nullptr;
    if (Rgn) {
        // SetWindowRgn takes over the handle it receives, so the window gets a copy and Kept stays
        // valid for the caller.
        forWindow = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(forWindow, Rgn, nullptr, RGN_COPY);
    }
    if (Wnd)
        SetWindowRgn(Wnd, forWindow, true);
    else if (forWindow)
        DeleteObject(forWindow);
    if (old)
        DeleteObject(old);
}

// Overwrites Rgn without deleting what it held, so a caller that still owns a region there must
// release it or store it elsewhere beforehand. Without a usable mask the result is null.
void MaskToRegion(HRGN& Rgn, TBitmap* Mask)
{
    Rgn = nullptr;
    std::vector<std::uint8_t> data;
    if (MaskToRgnData(Mask, 0, 0, data) > 0)
        Rgn = RgnFromRgnData(data);
}

// Builds the window shape from the client rectangle, taken as solid, and the black parts of the
// four border masks. The result is a new region owned by the caller; the handle Rgn held before is
// not deleted.
void CreateSkinRegion(HRGN& Rgn, TPoint LTPoint, TPoint RTPoint, TPoint LBPoint, TPoint RBPoint, TRect ClRect,
                      TPoint NewLTPoint, TPoint NewRTPoint, TPoint NewLBPoint, TPoint, TRect NewClRect,
                      TBitmap* Mask, int NewWidth, int NewHeight)
{
    Rgn = nullptr;
    // When the window is too small for its corners or has no client area, the new points cross.
    // Rgn then stays null.
    if (NewRTPoint.X < NewLTPoint.X || NewLBPoint.Y < NewLTPoint.Y || emptyRect(NewClRect))
        return;
    TBitmap top, left, right, bottom;
    TPoint nlt, nrt, nlb, nrb;
    TRect ncl;
    CreateSkinBorderMasks(LTPoint, RTPoint, LBPoint, RBPoint, ClRect, nlt, nrt, nlb, nrb, ncl, Mask, &top, &left,
                          &right, &bottom, NewWidth, NewHeight);
    Rgn = CreateRectRgn(NewClRect.Left, NewClRect.Top, NewClRect.Right, NewClRect.Bottom);
    // Places each strip in window coordinates. The offsets go into the run data itself, so the
    // regions can be joined without being moved afterwards.
    const struct {
        TBitmap* strip;
        int x, y;
    } parts[] = {{&top, 0, 0}, {&bottom, 0, NewClRect.Bottom}, {&left, 0, NewClRect.Top}, {&right, NewClRect.Right, NewClRect.Top}};
    for (const auto& part : parts) {
        std::vector<std::uint8_t> data;
        if (part.strip->Empty() || MaskToRgnData(part.strip, part.x, part.y, data) == 0)
            continue;
        // CombineRgn adds the strip's area to Rgn and leaves the strip's region as it was, so the
        // temporary one is deleted in each round.
        HRGN r = RgnFromRgnData(data);
        CombineRgn(Rgn, Rgn, r, RGN_OR);
        DeleteObject(r);
    }
}


// ---- text and glyph drawing ----

void DrawDottedFocusRect(TCanvas* Canvas, TRect R)
{
    if (!Canvas)
        return;
    // Right and Bottom are exclusive, so the outline runs along the column and row just inside
    // them.
    const int l = R.Left, t = R.Top, r = R.Right - 1, b = R.Bottom - 1;
    if (r < l || b < t)
        return;
    // The perimeter's pixels clockwise from the top-left corner, each once.
    QList<QPoint> path;
    for (int x = l; x <= r; ++x)
        path.append(QPoint(x, t));
    for (int y = t + 1; y <= b; ++y)
        path.append(QPoint(r, y));
    // A rectangle one row high or one column wide has no separate bottom or left side. Without
    // these two tests its pixels would be listed twice and the dots would fall out of step.
    if (b > t)
        for (int x = r - 1; x >= l; --x)
            path.append(QPoint(x, b));
    if (r > l)
        for (int y = b - 1; y > t; --y)
            path.append(QPoint(l, y));
    // The start of the pattern depends on the size: the corner is skipped when both distances are
    // even, and dotted otherwise. A 5 x 3 rectangle has distances 4 and 2, so its corner stays
    // blank. With both distances above zero the path has an even length (12 pixels here), so the
    // dots also alternate where it closes.
    bool on = !((r - l) % 2 == 0 && (b - t) % 2 == 0);
    const TColor c = Canvas->Font()->Color();
    for (const QPoint& p : path) {
        if (on)
            Canvas->SetPixel(p.x(), p.y(), c);
        on = !on;
    }
}

// Places glyph and text as one block. Layout 0 puts the glyph left of the text, 1 right, 2 above
// and 3 below; another value leaves the four results as the caller set them, so they need initial
// values. Margin -1 centres the block, and another margin is the glyph's distance from its edge of
// R.
void CalcGlyphTextLayout(int Layout, TRect R, int GlyphWidth, int GlyphHeight, int TextWidth, int TextHeight,
                         int Spacing, int Margin, int& TextX, int& TextY, int& GlyphX, int& GlyphY)
{
    const int cx = R.Left + R.Width() / 2, cy = R.Top + R.Height() / 2;
    // The spacing separates glyph and text, so without a glyph it must not shift the text off
    // centre.
    if (GlyphWidth == 0)
        Spacing = 0;
    // Half the block's size, rounded down. With a centre at 50, a glyph of 16, text of 40 and
    // spacing 4, hw is 30: the glyph starts at 20 and the text at 40. Text of 41 also gives 30 and
    // starts at 39, so an odd total takes its pixel from the gap.
    const int hw = (GlyphWidth + TextWidth + Spacing) / 2, hh = (GlyphHeight + TextHeight + Spacing) / 2;
    const int gx = cx - GlyphWidth / 2, gy = cy - GlyphHeight / 2, tx = cx - TextWidth / 2, ty = cy - TextHeight / 2;
    const bool centred = Margin == -1;
    switch (Layout) {
    case 0:
        GlyphX = centred ? cx - hw : R.Left + Margin;
        TextX = centred ? cx + hw - TextWidth : GlyphX + GlyphWidth + Spacing;
        GlyphY = gy;
        TextY = ty;
        break;
    case 1:
        if (centred) {
            TextX = cx - hw;
            GlyphX = cx + hw - GlyphWidth;
        } else {
            GlyphX = R.Right - GlyphWidth - Margin;
            TextX = GlyphX - Spacing - TextWidth;
        }
        GlyphY = gy;
        TextY = ty;
        break;
    case 2:
        GlyphY = centred ? cy - hh : R.Top + Margin;
        TextY = centred ? cy + hh - TextHeight : GlyphY + GlyphHeight + Spacing;
        GlyphX = gx;
        TextX = tx;
        break;
    case 3:
        if (centred) {
            TextY = cy - hh;
            GlyphY = cy + hh - GlyphHeight;
        } else {
            GlyphY = R.Bottom - GlyphHeight - Margin;
            TextY = GlyphY - Spacing - TextHeight;
        }
        GlyphX = gx;
        TextX = tx;
        break;
    default:
        break;
    }
}

namespace {
void line(TCanvas* c, int x1, int y1, int x2, int y2)
{
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
}

// Measures a caption as the image-and-text routines do, inside the room the image leaves.
void measureCaption(TCanvas* Canvas, const String& Caption, TRect R, int Layout, int w, int h, int& tw, int& th)
{
    // An empty caption measures 0 x 0, which lets the layout place the image alone.
    tw = th = 0;
    if (Caption.isEmpty())
        return;
    // The image takes room from the width when it stands beside the text (layouts 0 and 1) and
    // from the height when it stands above or below it. The words wrap within what is left.
    TRect m = Layout < 2 ? TRect{0, 0, R.Width() - w, R.Height()} : TRect{0, 0, R.Width(), R.Height() - h};
    DrawWideText(Canvas, Caption, m, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK);
    tw = m.Width();
    th = m.Height();
}

// The caption, the image (by Draw) and the marker of the image-and-text routines.
void drawImageAndCaption(TCanvas* Canvas, TRect R, int Margin, int Spacing, int Layout, const String& Caption, int w,
                         int h, bool Down, bool DrawMarker, TColor MarkerColor, bool clearBrushAlways,
                         const std::function<void(int, int)>& Draw)
{
    int tw, th;
    measureCaption(Canvas, Caption, R, Layout, w, h, tw, th);
    if (clearBrushAlways || !Caption.isEmpty())
        Canvas->Brush()->SetStyle(bsClear);
    int tx = 0, ty = 0, gx = 0, gy = 0;
    CalcGlyphTextLayout(Layout, R, w, h, tw, th, Spacing, Margin, tx, ty, gx, gy);
    // A pressed control shows its contents one pixel to the right and down; text and image move
    // together so their distance stays the same.
    if (Down) {
        ++tx;
        ++ty;
        ++gx;
        ++gy;
    }
    // Two pixels wider than measured, which gives the drawn text a little slack against wrapping
    // sooner than it did when measured.
    TRect tr{tx, ty, tx + tw + 2, ty + th};
    if (!Caption.isEmpty())
        DrawWideText(Canvas, Caption, tr, DT_EXPANDTABS | DT_WORDBREAK | DT_VCENTER | DT_CENTER);
    if (w > 0 && h > 0) {
        Draw(gx, gy);
        if (DrawMarker) {
            Canvas->Pen()->SetColor(MarkerColor);
            // The marker covers the last two rows of the image and the row below it, so it must be
            // drawn after the image. With gy 10 and h 16 these are rows 24, 25 and 26.
            for (int y : {gy + h - 2, gy + h - 1, gy + h})
                line(Canvas, gx, y, gx + w, y);
        }
        return;
    }
    if (!DrawMarker)
        return;
    // Without an image the marker goes under the caption, and without a caption either it fills
    // the inside of R. The pressed fill moves its top and bottom edges down by one pixel.
    Canvas->Pen()->SetColor(MarkerColor);
    if (!Caption.isEmpty()) {
        for (int y : {tr.Bottom - 1, tr.Bottom, tr.Bottom + 1})
            line(Canvas, tr.Left, y, tr.Right, y);
        return;
    }
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(MarkerColor);
    Canvas->FillRect(Down ? TRect{R.Left + 4, R.Top + 5, R.Right - 2, R.Bottom - 3}
                          : TRect{R.Left + 4, R.Top + 4, R.Right - 2, R.Bottom - 4});
}
} // namespace

void DrawImageAndText(TCanvas* Canvas, TRect R, int Margin, int Spacing, int Layout, const String& Caption,
                      int ImageIndex, TCustomImageList* ImageList, bool Down, bool Enabled, bool DrawMarker,
                      TColor MarkerColor)
{
    if (!Canvas)
        return;
    // A missing list or an index outside it gives a size of 0 x 0. The drawing callback is then
    // not called, so it does not need its own test for a null list.
    const bool image = ImageList && ImageIndex >= 0 && ImageIndex < ImageList->Count();
    const int w = image ? ImageList->Width() : 0, h = image ? ImageList->Height() : 0;
    drawImageAndCaption(Canvas, R, Margin, Spacing, Layout, Caption, w, h, Down, DrawMarker, MarkerColor, true,
                        [&](int x, int y) { ImageList->Draw(Canvas, x, y, ImageIndex, Enabled); });
}

void DrawGlyphAndText(TCanvas* Canvas, TRect R, int Margin, int Spacing, int Layout, const String& Caption,
                      TBitmap* Glyph, int NumGlyphs, int GlyphIndex, bool Down, bool DrawMarker, TColor MarkerColor)
{
    if (!Canvas)
        return;
    // No frames, or a frame that is not there: the caption alone.
    const bool glyph = Glyph && !Glyph->Empty() && NumGlyphs > 0 && GlyphIndex >= 1 && GlyphIndex <= NumGlyphs;
    // The frames stand side by side at equal widths. A glyph with fewer columns than frames gives
    // a width of 0 and is treated like a missing one.
    const int w = glyph ? Glyph->Width() / NumGlyphs : 0, h = glyph ? Glyph->Height() : 0;
    drawImageAndCaption(Canvas, R, Margin, Spacing, Layout, Caption, w, h, Down, DrawMarker, MarkerColor, false,
                        [&](int x, int y) { DrawGlyphFrame(Canvas, x, y, Glyph, NumGlyphs, GlyphIndex); });
}

void DrawGlyphFrame(TCanvas* Canvas, int X, int Y, TBitmap* Glyph, int FrameCount, int FrameIndex)
{
    if (!Canvas || !Glyph || Glyph->Empty() || FrameCount <= 0 || FrameIndex < 1 || FrameIndex > FrameCount)
        return;
    const int fw = Glyph->Width() / FrameCount;
    if (fw <= 0)
        return;
    // Frames count from 1: in a 64 pixel glyph with 4 frames, frame 3 starts at column 32. The
    // 32-bit copy provides an alpha channel and leaves the glyph itself unchanged.
    QImage frame = Glyph->ToImage().copy((FrameIndex - 1) * fw, 0, fw, Glyph->Height()).convertToFormat(QImage::Format_ARGB32);
    // The bottom-left pixel of the frame names its transparent colour, so frames of one glyph may
    // use different ones. Alpha is masked out of the comparison, as only the colour decides.
    const QRgb key = frame.pixel(0, frame.height() - 1) & 0xFFFFFF;
    for (int y = 0; y < frame.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < fw; ++x)
            if ((row[x] & 0xFFFFFF) == key)
                row[x] = 0;
    }
    if (QPainter* p = Canvas->Painter())
        p->drawImage(X, Y, frame);
}

namespace {
// Shortens S until it fits together with the dots; text that fits already is left alone. At 10
// pixels a character and a limit of 60, "Document" becomes "Doc...". When even the dots are too
// wide the result is the dots alone, which may exceed the limit. The width function is passed in
// so that the two public versions measure in their own way.
template <typename Width>
void fitText(String& S, int MaxWidth, Width width)
{
    if (width(S) <= MaxWidth)
        return;
    const String dots = QStringLiteral("...");
    while (!S.isEmpty() && width(S + dots) > MaxWidth)
        S.chop(1);
    S += dots;
}
} // namespace

void FitTextToWidth(TCanvas* Canvas, String& S, int MaxWidth)
{
    if (Canvas)
        fitText(S, MaxWidth, [Canvas](const String& t) { return Canvas->TextWidth(t); });
}

void FitWideTextToWidth(TCanvas* Canvas, String& S, int MaxWidth)
{
    if (Canvas)
        fitText(S, MaxWidth, [Canvas](const String& t) { return GetWideTextWidth(Canvas, t); });
}

// Measures by letting DrawWideText calculate the rectangle from an empty start, without drawing.
// GetWideTextHeight does the same for the height.
int GetWideTextWidth(TCanvas* Canvas, const String& S)
{
    TRect r;
    DrawWideText(Canvas, S, r, DT_CALCRECT);
    return r.Width();
}

int GetWideTextHeight(TCanvas* Canvas, const String& S)
{
    TRect r;
    DrawWideText(Canvas, S, r, DT_CALCRECT);
    return r.Height();
}

// R is passed by reference because DT_CALCRECT returns the measured size in it; a caller that
// needs its rectangle again must pass a copy. Without a canvas the result is 0 and R is unchanged.
int DrawWideText(TCanvas* Canvas, const String& S, TRect& R, Cardinal Format)
{
    return Canvas ? DrawText(Canvas->Handle(), S, R, Format) : 0;
}

void DrawSingleLineText(TCanvas* Canvas, const String& S, TRect R)
{
    if (!S.isEmpty())
        DrawWideText(Canvas, S, R, DT_SINGLELINE | DT_VCENTER);
}

// The text starts two pixels inside the left edge plus Offset and is centred vertically by its own
// height; R also limits where it is drawn.
void DrawTextInRectOffset(TCanvas* Canvas, const String& S, TRect R, int Offset)
{
    if (!Canvas || S.isEmpty())
        return;
    Canvas->TextRect(R, R.Left + Offset + 2, R.Top + R.Height() / 2 - Canvas->TextHeight(S) / 2, S);
}

void DrawTextInRect(TCanvas* Canvas, const String& S, TRect R) { DrawTextInRectOffset(Canvas, S, R, 0); }

namespace {
// What lies under Control, painted into Dest with the origin at Control's top-left corner moved
// by (DX, DY): the parent's background (an MDI form's from its client) and window, then the
// windowless siblings below Control. The parent's own painting stops at Control (it is marked
// as painting a copy); windowless controls lie below every windowed one, so under a windowed
// Control the windowless siblings after it in the list lie below it too and are added here.
void copyParentImage(TControl* Control, TCanvas* Dest, int DX, int DY)
{
    if (!Control || !Dest || !Control->Parent())
        return;
    HDC dc = Dest->Handle();
    if (!dc)
        return;
    TWinControl* parent = Control->Parent();
    const TControlState keepParent = parent->ControlState();
    const TControlState keep = Control->ControlState();
    parent->SetControlState(keepParent | csPaintCopy);
    Control->SetControlState(keep | csPaintCopy);
    // Puts both states back on every way out, including the early return for windowless controls.
    // Left behind, the mark would make later ordinary painting look like the painting of a copy.
    const TScopeExit unmark([&] {
        Control->SetControlState(keep);
        parent->SetControlState(keepParent);
    });
    const int saved = SaveDC(dc);
    // Moves the parent's coordinates so that the wanted point falls on Dest's origin. For a
    // control at (30, 40) and an offset of (5, 6), the parent's point (35, 46) lands on (0, 0).
    // The clip that follows is in the moved coordinates, so it has to come second.
    MoveWindowOrg(dc, -(Control->Left() + DX), -(Control->Top() + DY));
    IntersectClipRect(dc, 0, 0, parent->ClientWidth(), parent->ClientHeight());
    auto* form = dynamic_cast<TCustomForm*>(parent);
    TWinControl* client = form && form->FormStyle() == fsMDIForm ? FindControl(form->ClientHandle()) : nullptr;
    if (client) {
        client->Perform(WM_ERASEBKGND, WPARAM(dc), 0);
    } else {
        parent->Perform(WM_ERASEBKGND, WPARAM(dc), 0);
        parent->Perform(WM_PAINT, WPARAM(dc), 0);
    }
    // The origin and clip must be back before the siblings are drawn, because their offsets are
    // worked out from Dest's original origin.
    RestoreDC(dc, saved);
    if (!dynamic_cast<TWinControl*>(Control))
        return;
    const TRect own = Rect(Control->Left(), Control->Top(), Control->Left() + Control->Width(),
                           Control->Top() + Control->Height());
    // Finds Control's place in the list. If it is not listed, the index ends at the count and the
    // loop below has nothing to do.
    int at = 0;
    while (at < parent->ControlCount() && parent->Controls(at) != Control)
        ++at;
    for (int i = at + 1; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (dynamic_cast<TWinControl*>(c) || !c->Visible() || c->Width() <= 0 || c->Height() <= 0)
            continue;
        // Siblings that do not overlap Control are skipped; touching edges do not count as overlap
        // because the right and bottom edges are exclusive.
        if (c->Left() >= own.Right || c->Top() >= own.Bottom || c->Left() + c->Width() <= own.Left
            || c->Top() + c->Height() <= own.Top)
            continue;
        const TControlState keepSibling = c->ControlState();
        c->SetControlState(keepSibling | csPaintCopy);
        const TScopeExit unmarkSibling([&] { c->SetControlState(keepSibling); });
        const int s2 = SaveDC(dc);
        MoveWindowOrg(dc, c->Left() - Control->Left() - DX, c->Top() - Control->Top() - DY);
        IntersectClipRect(dc, 0, 0, c->Width(), c->Height());
        c->Perform(WM_PAINT, WPARAM(dc), 0);
        RestoreDC(dc, s2);
    }
}
}  // namespace

// Only R's top-left corner matters: it shifts the origin, and its size does not limit what is
// painted.
void CopyParentImageRect(TControl* Control, TRect R, TCanvas* Dest) { copyParentImage(Control, Dest, R.Left, R.Top); }

void DrawSmallDownArrow(TCanvas* Canvas, TRect R, TColor Color)
{
    if (!Canvas)
        return;
    Canvas->Pen()->SetColor(Color);
    const int cx = R.Left + R.Width() / 2, cy = R.Top + R.Height() / 2;
    // Three rows narrowing downwards: the widest is at cy, starting two pixels left of the centre,
    // and the tip is at cy + 2.
    for (int n = 2; n >= 0; --n)
        line(Canvas, cx - n, cy - n + 2, cx + n + 1, cy - n + 2);
}

// Pressed wins over hot when both are set. A button in neither state gets the plain face, with a
// frame only if NormalFrame asks for it.
void DrawDefaultButtonFace(TCanvas* Canvas, const TRect& R, bool Pressed, bool Hot, bool NormalFrame)
{
    if (!Canvas)
        return;
    const bool lit = Pressed || Hot;
    const TColor frame = lit ? TColor(0x800000) : clBtnShadow;
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(Pressed ? TColor(0xB59385) : Hot ? TColor(0xD2BDB6) : clBtnFace);
    Canvas->FillRect(R);
    Canvas->Pen()->SetColor(frame);
    if (!lit && !NormalFrame)
        return;
    // FrameRect draws with the brush rather than the pen, so the brush must change from the face
    // colour to the frame colour first.
    Canvas->Brush()->SetColor(frame);
    Canvas->FrameRect(R);
}

void DrawArrowImage(TCanvas* Canvas, TRect R, TColor Color, int Kind)
{
    if (!Canvas || Kind < 1 || Kind > 4)
        return;
    Canvas->Pen()->SetColor(Color);
    const int cx = R.Left + R.Width() / 2, cy = R.Top + R.Height() / 2;
    // Kind 1 points left, 2 right, 3 up and 4 down. Each arrow is four lines growing or shrinking
    // by one pixel on both sides; for kind 1 the tip is at cx - 2 and the longest line at cx + 1.
    switch (Kind) {
    case 1:
        for (int i = 0; i <= 3; ++i)
            line(Canvas, cx + i - 2, cy - i, cx + i - 2, cy + i + 1);
        break;
    case 2:
        for (int n = 3; n >= 0; --n)
            line(Canvas, cx - n + 2, cy + n, cx - n + 2, cy - n - 1);
        break;
    case 3:
        for (int i = 0; i <= 3; ++i)
            line(Canvas, cx - i, cy + i - 2, cx + i + 1, cy + i - 2);
        break;
    case 4:
        for (int n = 3; n >= 0; --n)
            line(Canvas, cx - n, cy - n + 2, cx + n + 1, cy - n + 2);
        break;
    }
}

void DrawRadioMark(TCanvas* Canvas, int X, int Y, TColor Color)
{
    if (!Canvas)
        return;
    Canvas->Pen()->SetColor(Color);
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(Color);
    Canvas->Rectangle(X, Y, X + 6, Y + 6);
}

void DrawCheckMark(TCanvas* Canvas, int X, int Y, TColor Color)
{
    if (!Canvas)
        return;
    Canvas->Pen()->SetColor(Color);
    // The same tick is drawn three times, each one pixel higher, which makes the stroke three
    // pixels thick vertically.
    for (int i = 0; i <= 2; ++i) {
        Canvas->MoveTo(X, Y + 5 - i);
        Canvas->LineTo(X + 2, Y + 7 - i);
        Canvas->LineTo(X + 7, Y + 2 - i);
    }
}

namespace {
// Draws a list of lines given as start and end points relative to (X, Y), so the caption button
// pictures can be written as small tables.
void lines(TCanvas* c, TColor color, std::initializer_list<std::array<int, 4>> ls, int X, int Y)
{
    if (!c)
        return;
    c->Pen()->SetColor(color);
    for (const auto& l : ls)
        line(c, X + l[0], Y + l[1], X + l[2], Y + l[3]);
}
void frames(TCanvas* c, TColor color, std::initializer_list<std::array<int, 4>> rs, int X, int Y)
{
    if (!c)
        return;
    c->Pen()->SetColor(color);
    // The clear brush keeps the inside of a frame unpainted, so overlapping frames, as in the
    // restore picture, do not erase one another.
    c->Brush()->SetStyle(bsClear);
    for (const auto& r : rs)
        c->Rectangle(X + r[0], Y + r[1], X + r[2], Y + r[3]);
}
} // namespace

void DrawCloseImage(TCanvas* Canvas, int X, int Y, TColor Color)
{
    // Two diagonals, each drawn twice one column apart to give a stroke two pixels wide.
    lines(Canvas, Color, {{1, 1, 9, 9}, {9, 1, 1, 9}, {2, 1, 10, 9}, {8, 1, 0, 9}}, X, Y);
}
void DrawSysMenuImage(TCanvas* Canvas, int X, int Y, TColor Color) { frames(Canvas, Color, {{1, 3, 9, 6}}, X, Y); }
void DrawMinimizeImage(TCanvas* Canvas, int X, int Y, TColor Color)
{
    lines(Canvas, Color, {{1, 8, 9, 8}, {1, 9, 9, 9}}, X, Y);
}
void DrawMaximizeImage(TCanvas* Canvas, int X, int Y, TColor Color)
{
    frames(Canvas, Color, {{0, 0, 11, 10}, {0, 0, 11, 2}}, X, Y);
}
void DrawRestoreImage(TCanvas* Canvas, int X, int Y, TColor Color)
{
    frames(Canvas, Color, {{2, 0, 10, 6}, {2, 0, 10, 2}, {0, 4, 7, 10}, {0, 4, 7, 6}}, X, Y);
}
void DrawRollDownImage(TCanvas* Canvas, int X, int Y, TColor Color)
{
    // Five rows from the widest at the top to the tip at the bottom; DrawRollUpImage uses the same
    // widths in the opposite order.
    lines(Canvas, Color, {{5, 6, 5, 6}, {4, 5, 6, 5}, {3, 4, 7, 4}, {2, 3, 8, 3}, {1, 2, 9, 2}}, X, Y);
}
void DrawRollUpImage(TCanvas* Canvas, int X, int Y, TColor Color)
{
    lines(Canvas, Color, {{5, 2, 5, 2}, {4, 3, 6, 3}, {3, 4, 7, 4}, {2, 5, 8, 5}, {1, 6, 9, 6}}, X, Y);
}
void DrawTrayImage(TCanvas* Canvas, int X, int Y, TColor Color)
{
    if (!Canvas)
        return;
    Canvas->Pen()->SetColor(Color);
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(Color);
    Canvas->Rectangle(X + 2, Y + 2, X + 7, Y + 7);
}

// ---- blur, glow and shadow ----

void StackBlur(TspBitmap* Bmp, long long Radius)
{
    if (Bmp && !Bmp->Empty())
        sppix::StackBlur(Bmp->Bits(), Bmp->Width(), Bmp->Height(), Bmp->Width(), Radius);
}

// A TColor holds red in its low byte and the pixel holds it in the third, so the channels are
// rearranged: clRed, 0x0000FF, becomes 0xFFFF0000. System colours are resolved first, and the
// alpha is full.
std::uint32_t ColorToPixel(TColor Color)
{
    const TColor c = ColorToRGB(Color);
    return 0xFF000000u | (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

void AlphaFromGrayMask(TspBitmap* Bmp, TspBitmap* Mask)
{
    if (!Bmp || Bmp->Empty())
        return;
    for (int y = 0; y < Bmp->Height(); ++y) {
        std::uint32_t* row = Bmp->ScanLine(y);
        for (int x = 0; x < Bmp->Width(); ++x) {
            // Outside a smaller mask the pixel is transparent.
            std::uint32_t a = 0;
            if (Mask && x < Mask->Width() && y < Mask->Height()) {
                const std::uint32_t m = Mask->ScanLine(y)[x];
                // The mean of the three channels becomes the alpha: a mask pixel of 0x306090 gives
                // (48 + 96 + 144) / 3 = 96. The picture's colour channels stay as they are, and
                // without a mask the whole picture becomes transparent.
                a = (((m >> 16) & 0xFF) + ((m >> 8) & 0xFF) + (m & 0xFF)) / 3;
            }
            row[x] = (row[x] & 0xFFFFFF) | (a << 24);
        }
    }
}

namespace {
// Limits the off-screen picture of a text effect. The sides are tested before the product, and in
// 64 bits, so very large rectangles cannot overflow it. Callers skip the effect when this fails
// but still draw the text.
bool effectFits(long long w, long long h)
{
    return w > 0 && h > 0 && w <= EffectPictureMaxSide && h <= EffectPictureMaxSide && w * h <= EffectPictureMaxPixels;
}

// The canvas of an effect picture: the caller's font in pure red, no background.
TCanvas* redCanvas(TspBitmap& b, TCanvas* from)
{
    TCanvas* c = b.Canvas();
    c->Font()->Assign(from->Font());
    c->Font()->SetColor(clRed);
    c->Brush()->SetStyle(bsClear);
    return c;
}

// Each pixel becomes Color with the red coverage as alpha.
void redToAlpha(TspBitmap& b, TColor Color)
{
    // Red serves as a coverage measure because the text was drawn in pure red: a blurred edge with
    // red 0x80 becomes the wanted colour at alpha 0x80. The colour is the same everywhere, so
    // edges fade without a fringe of another colour.
    const std::uint32_t rgb = ColorToPixel(Color) & 0xFFFFFF;
    std::uint32_t* p = b.Bits();
    for (std::size_t i = 0, n = std::size_t(b.Width()) * b.Height(); i < n; ++i)
        p[i] = (((p[i] >> 16) & 0xFF) << 24) | rgb;
    b.SetAlphaBlend(true);
}

int finalText(TCanvas* Canvas, TRect R, const String& Text, Cardinal Format)
{
    // A filled background behind the letters would wipe out the effect just drawn, hence the clear
    // brush.
    Canvas->Brush()->SetStyle(bsClear);
    return DrawWideText(Canvas, Text, R, Format);
}

int blurredText(TCanvas* Canvas, TRect R, const String& Text, Cardinal Format, int Offset, TColor Color, int Size,
                bool glow)
{
    if (!Canvas)
        return 0;
    Size = std::max(0, Size);
    // The picture is larger than R by Size on each side, so the blur has room to spread without
    // being cut. For R of 100 x 20 and Size 4 it is 108 x 28 with the text starting at (4, 4), and
    // drawing it Size further left and up brings the text back into line before Offset is added.
    const long long w = R.Width() + 2ll * Size, h = R.Height() + 2ll * Size;
    if (effectFits(w, h)) {
        TspBitmap b;
        b.SetSize(int(w), int(h));
        TCanvas* c = redCanvas(b, Canvas);
        const TRect inner{Size, Size, int(w) - Size, int(h) - Size};
        const int moves[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        // A shadow is one copy of the text; a glow adds copies moved by one pixel to the four
        // sides, which thickens the letters so that more colour remains after the blur. The
        // rectangle is made anew for each copy because DrawWideText may change the one it gets.
        for (int i = 0; i < (glow ? 5 : 1); ++i) {
            TRect m{inner.Left + moves[i][0], inner.Top + moves[i][1], inner.Right + moves[i][0], inner.Bottom + moves[i][1]};
            DrawWideText(c, Text, m, Format);
        }
        StackBlur(&b, Size);
        redToAlpha(b, Color);
        b.Draw(Canvas, R.Left + Offset - Size, R.Top + Offset - Size);
    }
    return finalText(Canvas, R, Text, Format);
}
} // namespace

void DrawShadowText(TCanvas* Canvas, TRect R, const String& Text, Cardinal Format, int Offset, TColor Color, int Size)
{
    blurredText(Canvas, R, Text, Format, Offset, Color, Size, false);
}

void DrawGlowText(TCanvas* Canvas, TRect R, const String& Text, Cardinal Format, int Offset, TColor Color, int Size)
{
    blurredText(Canvas, R, Text, Format, Offset, Color, Size, true);
}

int DrawShadowTextW(TCanvas* Canvas, TRect R, const String& Text, Cardinal Format, int Offset, TColor Color, int Size)
{
    return blurredText(Canvas, R, Text, Format, Offset, Color, Size, false);
}

int DrawVistaGlowText(TCanvas* Canvas, TRect R, const String& Text, Cardinal Format, TColor Color)
{
    if (!Canvas)
        return 0;
    // Equals the two blur passes of radius 6 together, so the glow can spread its full distance
    // inside the picture.
    constexpr int margin = 12;
    const long long w = R.Width() + 2ll * margin, h = R.Height() + 2ll * margin;
    if (effectFits(w, h)) {
        TspBitmap b;
        b.SetSize(int(w), int(h));
        TCanvas* c = redCanvas(b, Canvas);
        const TRect inner{margin, margin, int(w) - margin, int(h) - margin};
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(clRed);
        // A solid bar behind the text, three pixels wider on each side and two lower at top and
        // bottom. Blurred with the text, it gives a continuous glow band instead of separate
        // outlines around the letters.
        c->FillRect(TRect{inner.Left - 3, inner.Top + 2, inner.Right + 3, inner.Bottom - 2});
        c->Brush()->SetStyle(bsClear);
        const int moves[9][2] = {{-1, -1}, {-2, -2}, {-1, 0}, {-2, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 0}};
        for (const auto& mv : moves) {
            TRect m{inner.Left + mv[0], inner.Top + mv[1], inner.Right + mv[0], inner.Bottom + mv[1]};
            DrawWideText(c, Text, m, Format);
        }
        StackBlur(&b, 6);
        StackBlur(&b, 6);
        redToAlpha(b, Color);
        b.Draw(Canvas, R.Left - margin, R.Top - margin);
    }
    return finalText(Canvas, R, Text, Format);
}

void DrawReflectionText(TCanvas* Canvas, TRect R, const String& Text, Cardinal Format, int Offset, TColor Color)
{
    if (!Canvas)
        return;
    if (effectFits(R.Width(), R.Height())) {
        TspBitmap b;
        b.SetSize(R.Width(), R.Height());
        TCanvas* c = redCanvas(b, Canvas);
        TRect at{0, 0, b.Width(), b.Height()};
        DrawWideText(c, Text, at, Format);
        // The text is measured twice: in the picture, to know which rows hold it, and on the real
        // canvas, to know where the visible text ends and the reflection has to begin.
        TRect m{0, 0, b.Width(), b.Height()};
        DrawWideText(c, Text, m, Format | DT_CALCRECT);
        TRect mt = R;
        DrawWideText(Canvas, Text, mt, Format | DT_CALCRECT);
        const int T = m.Top, B = m.Bottom, Bt = mt.Bottom;
        if (B > T) {
            const std::uint32_t rgb = ColorToPixel(Color) & 0xFFFFFF;
            for (int y = 0; y < b.Height(); ++y) {
                std::uint32_t* row = b.ScanLine(y);
                // Rows outside the measured text are cleared completely, so nothing but the
                // letters is mirrored.
                if (y < T || y > B) {
                    std::fill_n(row, b.Width(), 0u);
                    continue;
                }
                // The fade, before flipping: with T 0 and B 20, row 20 keeps 0.7 of its coverage,
                // row 10 keeps 0.2, and rows from 6 upwards drop to zero. After the flip the
                // strongest rows lie next to the text and the reflection dies away downwards.
                const double k = std::max(0.0, 0.7 - double(B + T - y) / (B - T));
                for (int x = 0; x < b.Width(); ++x)
                    row[x] = (std::uint32_t(((row[x] >> 16) & 0xFF) * k) << 24) | rgb;
            }
            b.FlipVert();
            b.SetAlphaBlend(true);
            // Flipping moves the text's last row, B - 1, to row Height - B. Subtracting the height
            // and adding B therefore places that row at Bt + Offset, just under the visible text.
            b.Draw(Canvas, R.Left, Bt + B + Offset - b.Height());
        }
    }
    finalText(Canvas, R, Text, Format);
}

// ---- monitors and system tests ----

bool HasSeveralMonitors() { return QGuiApplication::screens().size() > 1; }

namespace {
// Replacement answers for the two monitor queries, shared by the whole process. They hold copies,
// so the caller's rectangle need not outlive the call, and passing null to a setter returns to the
// real screen.
std::optional<TRect> gWorkAreaOverride;
std::optional<TRect> gBoundsOverride;
}

void SetMonitorBoundsOverride(const TRect* R)
{
    if (R)
        gBoundsOverride = *R;
    else
        gBoundsOverride.reset();
}

void SetWorkAreaOverride(const TRect* R)
{
    if (R)
        gWorkAreaOverride = *R;
    else
        gWorkAreaOverride.reset();
}

// Answers for the primary screen. The work area is in desktop coordinates, while the full bounds
// are given as a size from (0, 0). Without a screen R keeps its earlier value, so callers should
// initialise it.
void GetScreenWorkArea(bool WorkArea, TRect& R)
{
    if (WorkArea && gWorkAreaOverride) {
        R = *gWorkAreaOverride;
        return;
    }
    if (!WorkArea && gBoundsOverride) {
        // Moved to the origin to match the real answer: an override of (1920, 0, 3840, 1080) is
        // reported as (0, 0, 1920, 1080).
        R = Rect(0, 0, RectWidth(*gBoundsOverride), RectHeight(*gBoundsOverride));
        return;
    }
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect g = WorkArea ? s->availableGeometry() : s->geometry();
    // QRect's right and bottom are the last pixels inside, while TRect's are one past them, hence
    // the added 1.
    R = WorkArea ? TRect{g.left(), g.top(), g.right() + 1, g.bottom() + 1} : TRect{0, 0, g.width(), g.height()};
}

// Answers for the monitor that shows the window. Unlike GetScreenWorkArea, it gives full bounds in
// desktop coordinates, overrides included, so a second monitor keeps its position.
void GetMonitorWorkArea(HWND Handle, bool WorkArea, TRect& R)
{
    if (WorkArea && gWorkAreaOverride) {
        R = *gWorkAreaOverride;
        return;
    }
    if (!WorkArea && gBoundsOverride) {
        R = *gBoundsOverride;
        return;
    }
    // With one monitor, or no window to ask about, the primary screen is the answer.
    if (!HasSeveralMonitors() || !Handle) {
        GetScreenWorkArea(WorkArea, R);
        return;
    }
    QScreen* s = Handle->window()->screen();
    if (!s)
        return;
    const QRect g = WorkArea ? s->availableGeometry() : s->geometry();
    R = TRect{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
}

// A fixed answer of 6.1, independent of the machine; the system tests without parameters below are
// therefore true everywhere.
void ReadWindowsVersion(int& Major, int& Minor)
{
    Major = 6;
    Minor = 1;
}

bool IsVistaOrLater(int Major, int) { return Major > 5; }
bool IsXPOrLater(int Major, int Minor) { return Major > 5 || (Major == 5 && Minor == 1); }
bool IsW2KOrLater(int Major, int Minor) { return Major > 5 || (Major == 5 && Minor >= 0 && Minor <= 2); }

namespace {
// Applies one of the two-argument tests to the reported version. The tests share their names with
// the versions without parameters, so the casts below are needed to pick the right overload.
template <bool (*Test)(int, int)>
bool onThisSystem()
{
    int major = 0, minor = 0;
    ReadWindowsVersion(major, minor);
    return Test(major, minor);
}
} // namespace

bool IsVistaOrLater() { return onThisSystem<static_cast<bool (*)(int, int)>(IsVistaOrLater)>(); }
bool IsXPOrLater() { return onThisSystem<static_cast<bool (*)(int, int)>(IsXPOrLater)>(); }
bool IsW2KOrLater() { return onThisSystem<static_cast<bool (*)(int, int)>(IsW2KOrLater)>(); }

bool CpuIdAvailable() { return false; }
Cardinal CpuSignature() { return 0; }
Cardinal CpuFeatureFlags() { return 0; }
// The first condition is false here, so the signature and flags are not consulted and the answer
// is no MMX.
bool CpuHasMMX() { return CpuIdAvailable() && ((CpuSignature() >> 8) & 15) >= 5 && (CpuFeatureFlags() & (1u << 23)); }
void EndMMXUse() {}
void BindImageLibrary() {}
bool TransparentBltAvailable() { return false; }

void SpReleaseTimer(TTimer*& Timer)
{
    if (!Timer)
        return;
    // deleteLater frees the timer only when control returns to the event loop, so it is stopped
    // first to prevent a tick in between. This also allows a release from the timer's own handler.
    // Clearing the pointer makes a second call harmless.
    Timer->SetEnabled(false);
    Timer->deleteLater();
    Timer = nullptr;
}

void CopyParentImage(TControl* Control, TCanvas* Dest) { copyParentImage(Control, Dest, 0, 0); }

// Draws a control's skin record at W x H, client included. The points come from the record and the
// pixels from Src, which may be another state's picture in the same layout; Src should therefore
// be the same size as the record's SkinRect. Rec must not be null.
void CreateRecordImage(const TspDataSkinCustomControl* Rec, TBitmap* Picture, const TRect& Src, int W, int H,
                       TBitmap* Dest)
{
    // As in CreateStretchSkinImage, the growth shifts the right and bottom points: a record 30
    // wide drawn at 100 moves the right ones by 70 and leaves the left ones.
    const int dw = W - RectWidth(Rec->SkinRect), dh = H - RectHeight(Rec->SkinRect);
    TRect cl = Rec->ClRect;
    cl.Right += dw;
    cl.Bottom += dh;
    CreateSkinImage(Rec->LTPoint, Rec->RTPoint, Rec->LBPoint, Rec->RBPoint, Rec->ClRect, Rec->LTPoint,
                    Point(Rec->RTPoint.X + dw, Rec->RTPoint.Y), Point(Rec->LBPoint.X, Rec->LBPoint.Y + dh),
                    Point(Rec->RBPoint.X + dw, Rec->RBPoint.Y + dh), cl, Dest, Picture, Src, W, H, true,
                    Rec->LeftStretch, Rec->TopStretch, Rec->RightStretch, Rec->BottomStretch, Rec->StretchEffect,
                    Rec->StretchType);
}
