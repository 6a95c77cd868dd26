/*
 * Keeps a picture as rows of B, G, R bytes and changes it in place, or writes the result into
 * another bitmap. The transitions blend or copy a second bitmap into this one, so the next step of
 * an animation needs a fresh copy of the first picture. A call whose other bitmap is null or has
 * an unsuitable size returns without changing anything. Drawing wraps the same memory in a QImage
 * and hands it to the painter of the DC. The noise effects share one random generator, so their
 * result also depends on earlier calls.
 */
#include "Components/skin/spEffBmp.h"
#include "platform/gui/core/Graphics.h"
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

inline std::uint8_t clampByte(double v) { return std::uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0)); }
inline double clamp01(double k) { return std::clamp(k, 0.0, 1.0); }
// The share of a gradient morph, 0 .. 1 (a value out of range or not a number would place the
// middle band outside the rows).
inline double gradFactor(double k) { return std::isnan(k) ? 0.0 : clamp01(k); }
inline int roundInt(double v) { return int(std::nearbyint(v)); }

// t * own + (1 - t) * other, per channel.
inline void mix(std::uint8_t* own, const std::uint8_t* other, double t)
{
    for (int c = 0; c < 3; ++c)
        own[c] = clampByte(t * own[c] + (1 - t) * other[c]);
}

// One generator with a fixed seed: each program run yields the same sequence, and successive calls
// continue it instead of starting over.
std::mt19937& noise()
{
    static std::mt19937 g(0x5EED);
    return g;
}

// Gives 0 to n - 1. For n of zero or less it returns 0 and does not advance the generator.
int randomBelow(int n) { return n <= 0 ? 0 : int(noise()() % unsigned(n)); }

} // namespace

// The extra FWidth % 4 bytes bring the row to a multiple of 4: width 5 gives 15 + 1 = 16, width 6
// gives 18 + 2 = 20. Each member is computed from the ones before it, so their order of
// declaration in the class matters.
TspEffectBmp::TspEffectBmp(int AWidth, int AHeight)
    : FWidth(std::max(0, AWidth)), FHeight(std::max(0, AHeight)), FRowSize(3 * FWidth + FWidth % 4),
      FBits(std::size_t(FRowSize) * FHeight)
{
}

// A null bitmap gives size 0 x 0, and an empty one leaves the pixels at zero. Rows are copied one
// by one, so the row length of the QImage need not match.
TspEffectBmp::TspEffectBmp(TBitmap* HBitmap) : TspEffectBmp(HBitmap ? HBitmap->Width() : 0, HBitmap ? HBitmap->Height() : 0)
{
    if (!HBitmap || HBitmap->Empty())
        return;
    const QImage img = HBitmap->ToImage().convertToFormat(QImage::Format_BGR888);
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(ScanLine(y), img.constScanLine(y), std::size_t(FWidth) * 3);
}

// Blue lies first in memory and ends in the low byte: the bytes 0x10, 0x20, 0x30 read as 0x302010.
std::uint32_t TspEffectBmp::Pixel(int X, int Y) const
{
    if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
        return 0;
    const std::uint8_t* p = at(X, Y);
    return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
}

void TspEffectBmp::SetPixel(int X, int Y, std::uint32_t Color)
{
    if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
        return;
    std::uint8_t* p = at(X, Y);
    p[0] = Color & 0xFF;
    p[1] = (Color >> 8) & 0xFF;
    p[2] = (Color >> 16) & 0xFF;
}

// Line needs room for 3 * FWidth bytes, as the padding is left out. For a row outside the bitmap
// Line stays as it was.
void TspEffectBmp::GetScanLine(int Y, std::uint8_t* Line) const
{
    if (Y >= 0 && Y < FHeight)
        std::memcpy(Line, ScanLine(Y), std::size_t(FWidth) * 3);
}

void TspEffectBmp::SetScanLine(int Y, const std::uint8_t* Line)
{
    if (Y >= 0 && Y < FHeight)
        std::memcpy(ScanLine(Y), Line, std::size_t(FWidth) * 3);
}

// The QImage does not own the pixels, so it must not outlive this bitmap or be used after it is
// destroyed. It is built on const memory, so painting on it makes a copy and does not reach FBits.
QImage TspEffectBmp::Image() const
{
    if (FWidth == 0 || FHeight == 0)
        return QImage();
    return QImage(FBits.data(), FWidth, FHeight, FRowSize, QImage::Format_BGR888);
}

void TspEffectBmp::Draw(HDC DC, int X, int Y) const
{
    if (DC && DC->Painter && FWidth && FHeight)
        DC->Painter->drawImage(X, Y, Image());
}

void TspEffectBmp::Stretch(HDC DC, int X, int Y, int CX, int CY) const
{
    if (DC && DC->Painter && FWidth && FHeight)
        DC->Painter->drawImage(QRect(X, Y, CX, CY), Image());
}

// HX and HY are the place on the DC; X, Y, CX and CY are the piece of this bitmap.
void TspEffectBmp::DrawRect(HDC DC, int HX, int HY, int X, int Y, int CX, int CY) const
{
    if (DC && DC->Painter && FWidth && FHeight)
        DC->Painter->drawImage(HX, HY, Image(), X, Y, CX, CY);
}

void TspEffectBmp::Resize(TspEffectBmp* Dst) const
{
    // Each block is cut to the destination, which the spans of round(f) + 1 otherwise pass.
    if (!Dst || FWidth == 0 || FHeight == 0 || Dst->FWidth == 0 || Dst->FHeight == 0)
        return;
    // Each source pixel is written as a block of bw x bh. From 4 columns to 9, fx is 2 and bw is
    // 3, so the blocks start at 0, 2, 4 and 6 and the last ends at column 8. Where blocks overlap,
    // or several fall on one pixel when shrinking, the later source pixel wins.
    const double fy = double(Dst->FHeight - 1) / FHeight, fx = double(Dst->FWidth - 1) / FWidth;
    const int bw = roundInt(fx) + 1, bh = roundInt(fy) + 1;
    for (int y = 0; y < FHeight; ++y) {
        const int y0 = roundInt(fy * y), y1 = std::min(Dst->FHeight, y0 + bh);
        for (int x = 0; x < FWidth; ++x) {
            const int x0 = roundInt(fx * x), x1 = std::min(Dst->FWidth, x0 + bw);
            const std::uint8_t* s = at(x, y);
            for (int dy = std::max(0, y0); dy < y1; ++dy)
                for (int dx = std::max(0, x0); dx < x1; ++dx)
                    std::memcpy(Dst->at(dx, dy), s, 3);
        }
    }
}

// Kf is the share of Bmp: 0 keeps this picture and 1 gives the other. A value of 100 against 200
// at 0.25 becomes 125.
void TspEffectBmp::Morph(const TspEffectBmp* Bmp, double Kf)
{
    if (!sameSize(Bmp))
        return;
    const double k = clamp01(Kf);
    for (int y = 0; y < FHeight; ++y) {
        std::uint8_t* d = ScanLine(y);
        const std::uint8_t* s = Bmp->ScanLine(y);
        for (int i = 0; i < 3 * FWidth; ++i)
            d[i] = clampByte((1 - k) * d[i] + k * s[i]);
    }
}

// StartX, StartY is the pixel of Bmp that lands on the top-left corner of Rct, so the two bitmaps
// may differ in size. Right and Bottom are exclusive. Pixels without a partner in Bmp are left
// alone.
void TspEffectBmp::MorphRect(const TspEffectBmp* Bmp, double Kf, const TRect& Rct, int StartX, int StartY)
{
    if (!Bmp)
        return;
    const double k = clamp01(Kf);
    // Both areas are clipped to their bitmaps.
    for (int y = std::max(0, Rct.Top); y < std::min(FHeight, Rct.Bottom); ++y) {
        const int sy = StartY + y - Rct.Top;
        if (sy < 0 || sy >= Bmp->FHeight)
            continue;
        for (int x = std::max(0, Rct.Left); x < std::min(FWidth, Rct.Right); ++x) {
            const int sx = StartX + x - Rct.Left;
            if (sx < 0 || sx >= Bmp->FWidth)
                continue;
            std::uint8_t* d = at(x, y);
            const std::uint8_t* s = Bmp->at(sx, sy);
            for (int c = 0; c < 3; ++c)
                d[c] = clampByte((1 - k) * d[c] + k * s[c]);
        }
    }
}

// Right and Bottom are inclusive here, unlike in MorphRect: a rectangle from 0 to 10 copies 11
// columns, as far as both bitmaps reach.
void TspEffectBmp::CopyRect(const TspEffectBmp* Bmp, const TRect& Rct, int StartX, int StartY)
{
    if (!Bmp)
        return;
    const int right = std::min(Rct.Right, FWidth - 1), bottom = std::min(Rct.Bottom, FHeight - 1);
    for (int y = std::max(0, Rct.Top); y <= bottom; ++y) {
        const int sy = StartY + y - Rct.Top;
        if (sy < 0 || sy >= Bmp->FHeight)
            continue;
        for (int x = std::max(0, Rct.Left); x <= right; ++x) {
            const int sx = StartX + x - Rct.Left;
            if (sx >= 0 && sx < Bmp->FWidth)
                std::memcpy(at(x, y), Bmp->at(sx, sy), 3);
        }
    }
}

// The gradient runs along the longer side; a square picture takes the horizontal one.
void TspEffectBmp::MorphGrad(const TspEffectBmp* Bmp, double Kf)
{
    if (FWidth < FHeight)
        MorphVGrad(Bmp, Kf);
    else
        MorphHGrad(Bmp, Kf);
}

// A middle band shows Bmp fully and fades into this picture towards both sides. At width 100 and
// Kf 0.4, n is 40 and r is 30, so columns 30 to 70 come from Bmp and the own share grows by 1/30
// per column until column 0 is fully its own.
void TspEffectBmp::MorphHGrad(const TspEffectBmp* Bmp, double Kf)
{
    if (!sameSize(Bmp) || FWidth == 0)
        return;
    Kf = gradFactor(Kf);
    const int n = roundInt(FWidth * Kf);
    const int r = (FWidth - n) / 2;
    const double s = r == 0 ? 1.0 : 1.0 / r;
    const int h = std::max(0, FWidth / 2 - n / 2), d = std::min(FWidth - 1, n / 2 + FWidth / 2);
    for (int y = 0; y < FHeight; ++y) {
        for (int x = h; x <= d; ++x)
            std::memcpy(at(x, y), Bmp->at(x, y), 3);
        double t = 0;
        // Starts on the band's edge itself, where t = 0 only writes Bmp's pixel again, so the
        // first step of the fade falls just outside the band.
        for (int x = h; x >= 0; --x) {
            mix(at(x, y), Bmp->at(x, y), t);
            t = std::min(1.0, t + s);
        }
        t = 0;
        for (int x = d; x < FWidth; ++x) {
            mix(at(x, y), Bmp->at(x, y), t);
            t = std::min(1.0, t + s);
        }
    }
}

// The same gradient by rows, with a fade one row shorter when the rest is even: height 100 at Kf
// 0.4 gives r = 29. When r is 0 the step is 0 as well, so t never grows and the rows left outside
// the band also come wholly from Bmp.
void TspEffectBmp::MorphVGrad(const TspEffectBmp* Bmp, double Kf)
{
    if (!sameSize(Bmp) || FHeight == 0)
        return;
    Kf = gradFactor(Kf);
    const int n = roundInt(FHeight * Kf);
    const int r = (FHeight - n - 1) / 2;
    const double s = r == 0 ? 0.0 : 1.0 / r;
    const int h = std::max(0, FHeight / 2 - n / 2), d = std::min(FHeight - 1, n / 2 + FHeight / 2);
    auto mixRow = [&](int y, double t) {
        for (int x = 0; x < FWidth; ++x)
            mix(at(x, y), Bmp->at(x, y), t);
    };
    for (int y = h; y <= d; ++y)
        std::memcpy(ScanLine(y), Bmp->ScanLine(y), std::size_t(FWidth) * 3);
    double t = 0;
    for (int y = h; y >= 0; --y) {
        mixRow(y, t);
        t = std::min(1.0, t + s);
    }
    t = 0;
    for (int y = d; y < FHeight; ++y) {
        mixRow(y, t);
        t = std::min(1.0, t + s);
    }
}

// Column 0 shows Bmp, column n shows this picture, and the columns beyond n are untouched. At
// width 100 and Kf 0.5, n is 50 and column 25 is an even mix. Holding n at 1 or more avoids a
// division by zero.
void TspEffectBmp::MorphLeftGrad(const TspEffectBmp* Bmp, double Kf)
{
    if (!sameSize(Bmp))
        return;
    if (FWidth < 2) {
        // No room for a gradient: the other image is shown.
        std::memcpy(FBits.data(), Bmp->FBits.data(), FBits.size());
        return;
    }
    const int n = std::clamp(roundInt(FWidth * Kf), 1, FWidth - 1);
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x <= n; ++x)
            mix(at(x, y), Bmp->at(x, y), std::min(1.0, double(x) / n));
}

// Fades from Bmp at the right edge back to this picture at column c. At width 100 and Kf 0.4, c is
// 60 and the own share grows by 1/40 per column. Since c stays below FWidth, the divisor is at
// least 1.
void TspEffectBmp::MorphRightGrad(const TspEffectBmp* Bmp, double Kf)
{
    if (!sameSize(Bmp) || FWidth == 0)
        return;
    const int c = std::clamp(FWidth - roundInt(FWidth * Kf), 0, FWidth - 1);
    const double step = 1.0 / (FWidth - c);
    for (int y = 0; y < FHeight; ++y) {
        double t = 0;
        for (int x = FWidth - 1; x >= c; --x) {
            mix(at(x, y), Bmp->at(x, y), t);
            t = std::min(1.0, t + step);
        }
    }
}

// Bmp enters from the left and pushes this picture to the right. At width 100 and Kf 0.3 the shift
// is 31: columns 69 to 99 of Bmp land on 0 to 30, and the own columns 0 to 68 move to 31 to 99.
// The row is put together in a buffer because its old and new places overlap.
void TspEffectBmp::MorphPush(const TspEffectBmp* Bmp, double Kf)
{
    if (!sameSize(Bmp) || FWidth == 0)
        return;
    const int n = std::clamp(roundInt(FWidth * Kf), 0, FWidth - 1);
    const int shift = n + 1;
    std::vector<std::uint8_t> row(std::size_t(FWidth) * 3);
    for (int y = 0; y < FHeight; ++y) {
        std::memcpy(row.data(), Bmp->at(FWidth - shift, y), std::size_t(shift) * 3);
        std::memcpy(row.data() + std::size_t(shift) * 3, ScanLine(y), std::size_t(FWidth - shift) * 3);
        std::memcpy(ScanLine(y), row.data(), row.size());
    }
}

// Bmp slides in from the left over a picture that stays still: at width 100 and Kf 0.3 its columns
// 70 to 99 cover 0 to 29. The outer max matters for a single column, where the inner min gives 0.
void TspEffectBmp::MorphLeftSlide(const TspEffectBmp* Bmp, double Kf)
{
    if (!sameSize(Bmp) || FWidth == 0)
        return;
    const int n = std::max(1, std::min(roundInt(FWidth * Kf), FWidth - 1));
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(ScanLine(y), Bmp->at(FWidth - n, y), std::size_t(n) * 3);
}

// The mirror of MorphLeftSlide: the first n columns of Bmp are laid against the right edge.
void TspEffectBmp::MorphRightSlide(const TspEffectBmp* Bmp, double Kf)
{
    if (!sameSize(Bmp) || FWidth == 0)
        return;
    const int n = std::max(1, std::min(roundInt(FWidth * Kf), FWidth - 1));
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(at(FWidth - n, y), Bmp->ScanLine(y), std::size_t(n) * 3);
}

// Moves each channel towards 255 by the share Kf: 100 at 0.2 becomes 80 + 51 = 131.
void TspEffectBmp::ChangeBrightness(double Kf)
{
    const double k = clamp01(Kf);
    for (int y = 0; y < FHeight; ++y) {
        std::uint8_t* p = ScanLine(y);
        for (int i = 0; i < 3 * FWidth; ++i)
            p[i] = clampByte((1 - k) * p[i] + k * 255);
    }
}

// Moves each channel towards 0: 100 at 0.2 becomes 80.
void TspEffectBmp::ChangeDarkness(double Kf)
{
    const double k = clamp01(Kf);
    for (int y = 0; y < FHeight; ++y) {
        std::uint8_t* p = ScanLine(y);
        for (int i = 0; i < 3 * FWidth; ++i)
            p[i] = clampByte((1 - k) * p[i]);
    }
}

// Each value v becomes 255 - v, so a second call restores the picture. The padding bytes are not
// touched.
void TspEffectBmp::Invert()
{
    for (int y = 0; y < FHeight; ++y) {
        std::uint8_t* p = ScanLine(y);
        for (int i = 0; i < 3 * FWidth; ++i)
            p[i] ^= 0xFF;
    }
}

void TspEffectBmp::GrayScale()
{
    // In hundredths, so that halves are exact and go to the even neighbour.
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x) {
            std::uint8_t* p = at(x, y);
            // The weights for red, green and blue add up to 100, so grey pixels keep their value.
            // Green 50 alone gives 2950, where 29 is odd and goes up to 30; red 95 alone gives
            // 2850, which stays at 28.
            const int num = 30 * p[2] + 59 * p[1] + 11 * p[0];
            int q = num / 100;
            const int rem = num % 100;
            if (rem > 50 || (rem == 50 && (q & 1)))
                ++q;
            p[0] = p[1] = p[2] = std::uint8_t(std::min(q, 255));
        }
}

// X, Y must lie inside the bitmap. At the corner 0, 0 with A = 2 the samples are (0, 0), (0, 2),
// (2, 0) and (2, 2). Out may be the pixel itself, since each channel is summed before it is
// written.
void TspEffectBmp::diagonalAverage(int X, int Y, int A, std::uint8_t* Out) const
{
    auto col = [&](int x) { return x < 0 || x >= FWidth ? X : x; };
    auto row = [&](int y) { return y < 0 || y >= FHeight ? Y : y; };
    const std::uint8_t* s[4] = {at(col(X - A), row(Y - A)), at(col(X - A), row(Y + A)), at(col(X + A), row(Y - A)),
                                at(col(X + A), row(Y + A))};
    for (int c = 0; c < 3; ++c)
        Out[c] = std::uint8_t((s[0][c] + s[1][c] + s[2][c] + s[3][c]) >> 2);
}

// Works in place from the top-left: the samples above are already blurred and those below are not,
// so another loop order gives another picture. The sign of Amount has no effect.
void TspEffectBmp::SplitBlur(int Amount)
{
    if (Amount == 0)
        return;
    const int a = std::abs(Amount);
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x)
            diagonalAverage(x, y, a, at(x, y));
}

// Each block takes the colour of its top-left pixel, and blocks at the right and bottom edges are
// cut. A size of 1 would change nothing, and with 0 the loops would not advance.
void TspEffectBmp::Mosaic(int ASize)
{
    if (ASize < 2)
        return;
    for (int by = 0; by < FHeight; by += ASize)
        for (int bx = 0; bx < FWidth; bx += ASize) {
            std::uint8_t c[3];
            std::memcpy(c, at(bx, by), 3);
            for (int y = by; y < std::min(FHeight, by + ASize); ++y)
                for (int x = bx; x < std::min(FWidth, bx + ASize); ++x)
                    std::memcpy(at(x, y), c, 3);
        }
}

void TspEffectBmp::AddMonoNoise(int Amount)
{
    if (Amount <= 0)
        return;
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x) {
            // One value serves all three channels, so the pixel gets lighter or darker as a whole.
            // Amount 10 gives -5 to 4.
            const int v = randomBelow(Amount) - Amount / 2;
            std::uint8_t* p = at(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t(std::clamp(p[c] + v, 0, 255));
        }
}

void TspEffectBmp::AddColorNoise(int Range)
{
    if (Range <= 0)
        return;
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x) {
            std::uint8_t* p = at(x, y);
            // Each channel draws its own number. The order decides which channel gets which
            // number, so changing it changes the picture for the same seed.
            for (int c = 2; c >= 0; --c)  // red, green, blue
                p[c] = std::uint8_t(std::clamp(p[c] + randomBelow(Range) - Range / 2, 0, 255));
        }
}

void TspEffectBmp::Wave(int XDiv, int YDiv, int RatioVal)
{
    if (XDiv == 0 || YDiv == 0 || FWidth == 0 || FHeight == 0)
        return;
    // The samples come from a copy because a displaced source pixel may already have been
    // overwritten.
    const TspEffectBmp copy(*this);
    for (int x = 0; x < FWidth; ++x)
        for (int y = 0; y < FHeight; ++y) {
            // The column shift depends on the row and the row shift on the column, each by
            // RatioVal pixels at most. A larger divisor gives a longer wave: with YDiv = 10 it
            // repeats after about 63 rows. Clamping repeats the edge pixels.
            const int sx = std::clamp(roundInt(x + RatioVal * std::sin(double(y) / YDiv)), 0, FWidth - 1);
            const int sy = std::clamp(roundInt(y + RatioVal * std::sin(double(x) / XDiv)), 0, FHeight - 1);
            std::memcpy(at(x, y), copy.at(sx, sy), 3);
        }
}

// A quarter turn counter-clockwise: the top-right pixel goes to the top-left. Dst must have width
// and height swapped and be another bitmap, since pixels are written while others are still to be
// read.
void TspEffectBmp::Rotate90_1(TspEffectBmp* Dst) const
{
    if (!Dst || Dst->FWidth != FHeight || Dst->FHeight != FWidth)
        return;
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x)
            std::memcpy(Dst->at(y, FWidth - 1 - x), at(x, y), 3);
}

// A quarter turn clockwise: the top-left pixel goes to the top-right. Dst has the same conditions
// as in Rotate90_1.
void TspEffectBmp::Rotate90_2(TspEffectBmp* Dst) const
{
    if (!Dst || Dst->FWidth != FHeight || Dst->FHeight != FWidth)
        return;
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x)
            std::memcpy(Dst->at(FHeight - 1 - y, x), at(x, y), 3);
}

// Dst must be another bitmap, or the upper rows would overwrite the lower ones before they are
// read.
void TspEffectBmp::FlipVert(TspEffectBmp* Dst) const
{
    if (!sameSize(Dst))
        return;
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(Dst->ScanLine(FHeight - 1 - y), ScanLine(y), std::size_t(FWidth) * 3);
}

namespace {
inline bool white(const std::uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }
} // namespace

// Blurs in place the pixels whose mask pixel is not pure white and for which pred agrees. The mask
// must have the same width but may be taller; its extra rows are ignored.
template <typename Pred>
void TspEffectBmp::maskedBlur(const TspEffectBmp* Msk, int Amount, Pred pred)
{
    if (Amount == 0 || FWidth == 0 || FHeight == 0 || !maskFits(Msk))
        return;
    const int a = std::abs(Amount);
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x)
            if (!white(Msk->at(x, y)) && pred(x, y, a))
                diagonalAverage(x, y, a, at(x, y));
}

void TspEffectBmp::MaskBlur(const TspEffectBmp* Msk, int Amount)
{
    maskedBlur(Msk, Amount, [](int, int, int) { return true; });
}

// Blurs only the rim of the masked area: pixels that are not white in the mask but have a white
// one diagonally at distance a. Coordinates past an edge fall back to the own row or column, as in
// diagonalAverage.
void TspEffectBmp::MaskAntialiasing(const TspEffectBmp* Msk, int Amount)
{
    maskedBlur(Msk, Amount, [&](int x, int y, int a) {
        auto col = [&](int v) { return v < 0 || v >= FWidth ? x : v; };
        auto row = [&](int v) { return v < 0 || v >= FHeight ? y : v; };
        return white(Msk->at(col(x - a), row(y - a))) || white(Msk->at(col(x - a), row(y + a))) ||
               white(Msk->at(col(x + a), row(y - a))) || white(Msk->at(col(x + a), row(y + a)));
    });
}

void TspEffectBmp::MaskFillColor(const TspEffectBmp* Msk, TColor Color, double Kf)
{
    if (FWidth == 0 || FHeight == 0 || !maskFits(Msk))
        return;
    // Reordered to blue, green, red to match the bytes of a pixel: the colour 0x0000FF gives 0, 0,
    // 255. Kf is used as passed, and only the result is clamped.
    const double ch[3] = {double((Color >> 16) & 0xFF), double((Color >> 8) & 0xFF), double(Color & 0xFF)};
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x)
            if (!white(Msk->at(x, y))) {
                std::uint8_t* p = at(x, y);
                for (int c = 0; c < 3; ++c)
                    p[c] = clampByte((1 - Kf) * p[c] + Kf * ch[c]);
            }
}
