#pragma once
// The one drawing primitive of the picture composition: a rectangle of a picture laid into a
// rectangle of an image, tiled or stretched (nearest neighbour) in each direction, on raw rows of
// 24- or 32-bit images. Every source rectangle is clipped to its picture and every destination
// rectangle to its image; a source piece of no width or height draws nothing.
#include "platform/rtl/Types.h"
#include <QImage>

namespace spcompose {

// A picture seen from the top-left corner of a skin rectangle: relative (x, y) is the pixel
// (x + OX, y + OY) of Img, in the destination's pixel format.
struct Source {
    QImage Img;
    int OX = 0, OY = 0;
};
Source MakeSource(const QImage& Picture, const TRect& SkinRect, QImage::Format Format);

enum class Fit { Tile, Stretch };
// Lays SrcRect (relative to the source) into DstRect of Dst: tiled from DstRect's top-left with
// the last tile cut, or stretched (each destination pixel takes the source pixel under its centre).
void Compose(QImage& Dst, const TRect& DstRect, const Source& Src, const TRect& SrcRect, Fit FitX, Fit FitY);
// The piece at its own size.
inline void Copy(QImage& Dst, int X, int Y, const Source& Src, const TRect& SrcRect)
{
    Compose(Dst, TRect{X, Y, X + SrcRect.Width(), Y + SrcRect.Height()}, Src, SrcRect, Fit::Tile, Fit::Tile);
}

} // namespace spcompose
