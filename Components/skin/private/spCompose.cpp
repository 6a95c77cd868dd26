/*
 * Brings a picture into the destination's pixel format and lays pieces of it onto an image by
 * copying raw row bytes. MakeSource runs first, and the offsets it stores let Compose turn
 * skin-relative coordinates into stored pixels. Compose works out the column mapping once, as it
 * is the same for each row, then goes down the rows, taking each from the source or from an equal
 * row already made. Destination pixels that map outside the picture keep what they had.
 */
#include "Components/skin/private/spCompose.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace spcompose {

Source MakeSource(const QImage& Picture, const TRect& SkinRect, QImage::Format Format)
{
    Source s;
    if (Picture.isNull())
        return s;
    if (Picture.format() == Format) {
        s.Img = Picture;
        // The whole picture is kept here, so the offset is simply the corner of the skin
        // rectangle.
        s.OX = SkinRect.Left;
        s.OY = SkinRect.Top;
        return s;
    }
    // Only the part of the picture under the skin rectangle is converted.
    const QRect part = QRect(SkinRect.Left, SkinRect.Top, SkinRect.Width(), SkinRect.Height()).intersected(Picture.rect());
    if (part.isEmpty())
        return s;
    // The whole picture is converted as it stands: a copy first would hold it once more.
    s.Img = part == Picture.rect() ? Picture.convertToFormat(Format) : Picture.copy(part).convertToFormat(Format);
    // The offset is now counted from the cut part. With Left = 10 the part starts at 10 and OX is
    // 0; with Left = -5 it starts at 0 and OX is -5, so relative column 5 is pixel 0.
    s.OX = SkinRect.Left - part.left();
    s.OY = SkinRect.Top - part.top();
    return s;
}

namespace {
struct Run {
    int Dst, Src, Len;
};

// rel must not be negative and both lengths must be above zero. Tiling 3 pixels puts rel 7 on
// pixel 1. Stretching 2 pixels over 4 gives 0, 0, 1, 1, and the result stays below srcLen. The
// 64-bit product keeps large sizes from overflowing.
inline int sample(Fit f, int rel, int srcLen, int dstLen)
{
    return f == Fit::Tile ? rel % srcLen : int((2LL * rel + 1) * srcLen / (2LL * dstLen));
}
} // namespace

void Compose(QImage& Dst, const TRect& DstRect, const Source& Src, const TRect& SrcRect, Fit FitX, Fit FitY)
{
    const int sw = SrcRect.Width(), sh = SrcRect.Height(), dw = DstRect.Width(), dh = DstRect.Height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || Src.Img.isNull() || Dst.isNull())
        return;
    if (Src.Img.depth() != Dst.depth() || (Dst.depth() != 24 && Dst.depth() != 32))
        return;
    const int l = std::max(0, DstRect.Left), t = std::max(0, DstRect.Top);
    const int r = std::min(Dst.width(), DstRect.Right), b = std::min(Dst.height(), DstRect.Bottom);
    if (r <= l || b <= t)
        return;
    const int bpp = Dst.depth() / 8;
    const int srcW = Src.Img.width(), srcH = Src.Img.height();

    // Source column of each destination column, gathered into runs of consecutive pixels.
    std::vector<int> cols(static_cast<std::size_t>(r - l));
    std::vector<Run> runs;
    for (int x = l; x < r; ++x) {
        // Counted from DstRect.Left and not from the clipped l, so clipping does not shift the
        // pattern.
        const int px = SrcRect.Left + sample(FitX, x - DstRect.Left, sw, dw) + Src.OX;
        const bool valid = px >= 0 && px < srcW;
        cols[std::size_t(x - l)] = valid ? px : -1;
        if (!valid)
            continue;
        if (!runs.empty() && runs.back().Dst + runs.back().Len == x && runs.back().Src + runs.back().Len == px)
            ++runs.back().Len;
        else
            runs.push_back(Run{x, px, 1});
    }
    if (runs.empty())
        return;
    // Copying by runs is chosen when they average at least four pixels: 100 columns allow up to 25
    // runs.
    const bool longRuns = runs.size() * 4 <= cols.size();
    std::size_t covered = 0;
    for (const Run& run : runs)
        covered += std::size_t(run.Len);
    // With gaps between the runs a repeated row must be copied run by run, or it would carry over
    // the other row's untouched pixels.
    const bool whole = covered == cols.size();

    uchar* dbits = Dst.bits();
    const qsizetype dbpl = Dst.bytesPerLine();
    const uchar* sbits = Src.Img.constBits();
    const qsizetype sbpl = Src.Img.bytesPerLine();
    // The destination row already made from each source row, copied whole when the row repeats.
    std::vector<int> madeFrom(static_cast<std::size_t>(sh), -1);
    for (int y = t; y < b; ++y) {
        const int rel = sample(FitY, y - DstRect.Top, sh, dh);
        const int py = SrcRect.Top + rel + Src.OY;
        if (py < 0 || py >= srcH)
            continue;
        uchar* drow = dbits + y * dbpl;
        // Indexed by rel, which stands for one source row, so both a stretched and a tiled repeat
        // find their earlier row.
        if (madeFrom[std::size_t(rel)] >= 0) {
            const uchar* prev = dbits + madeFrom[std::size_t(rel)] * dbpl;
            if (whole)
                std::memcpy(drow + l * bpp, prev + l * bpp, std::size_t(r - l) * bpp);
            else
                for (const Run& run : runs)
                    std::memcpy(drow + run.Dst * bpp, prev + run.Dst * bpp, std::size_t(run.Len) * bpp);
            continue;
        }
        const uchar* srow = sbits + py * sbpl;
        if (longRuns) {
            for (const Run& run : runs)
                std::memcpy(drow + run.Dst * bpp, srow + run.Src * bpp, std::size_t(run.Len) * bpp);
        } else if (bpp == 4) {
            auto* d = reinterpret_cast<quint32*>(drow);
            const auto* s = reinterpret_cast<const quint32*>(srow);
            for (int x = l; x < r; ++x)
                if (const int px = cols[std::size_t(x - l)]; px >= 0)
                    d[x] = s[px];
        } else {
            for (int x = l; x < r; ++x)
                if (const int px = cols[std::size_t(x - l)]; px >= 0)
                    std::memcpy(drow + 3 * x, srow + 3 * px, 3);
        }
        madeFrom[std::size_t(rel)] = y;
    }
}

} // namespace spcompose
