#include "Components/skin/core/spPixelKernels.h"
#include "Components/skin/core/private/spBlurReads.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace sppix {

Pixel BlendPixelPlain(Pixel F, Pixel B)
{
    const Pixel a = F >> 24;
    if (a == 255)
        return F;
    if (a == 0)
        return B;
    const Pixel na = 255 - a;
    const Pixel r = ((((F >> 16) & 0xFF) * a + ((B >> 16) & 0xFF) * na) >> 8) & 0xFF;
    const Pixel g = ((((F >> 8) & 0xFF) * a + ((B >> 8) & 0xFF) * na) >> 8) & 0xFF;
    const Pixel b = (((F & 0xFF) * a + (B & 0xFF) * na) >> 8) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

void BlendLinePlain(const Pixel* Src, Pixel* Dst, int Count)
{
    for (int i = 0; i < Count; ++i) {
        const Pixel a = Src[i] >> 24;
        if (a == 0)
            continue;
        Dst[i] = a == 255 ? Src[i] : BlendPixelPlain(Src[i], Dst[i]);
    }
}

void KeyLine(const Pixel* Src, Pixel* Dst, int Count)
{
    for (int i = 0; i < Count; ++i)
        if ((Src[i] & 0xFFFFFF) != KeyColor)
            Dst[i] = Src[i] | 0xFF000000u;
}

void CopyLine(const Pixel* Src, Pixel* Dst, int Count)
{
    if (Src != Dst && Count > 0)
        std::memmove(Dst, Src, std::size_t(Count) * sizeof(Pixel));
}

void FillLine(Pixel* Dst, int Count, Pixel Value) { std::fill_n(Dst, std::max(0, Count), Value); }

void SetAlphaLine(Pixel* Dst, int Count, std::uint8_t Alpha)
{
    const Pixel a = Pixel(Alpha) << 24;
    for (int i = 0; i < Count; ++i)
        Dst[i] = (Dst[i] & 0xFFFFFF) | a;
}

void ClearAlphaByColor(Pixel* Dst, int Count, Pixel Color)
{
    for (int i = 0; i < Count; ++i)
        if ((Dst[i] & 0xFFFFFF) == (Color & 0xFFFFFF))
            Dst[i] &= 0xFFFFFF;
}

const KernelTable& Kernels()
{
    static const KernelTable t{BlendPixelPlain, BlendLinePlain, KeyLine, CopyLine, FillLine, SetAlphaLine, ClearAlphaByColor};
    return t;
}

namespace {
inline bool blackAt(const std::uint8_t* Row, int Bpp, int x)
{
    const std::uint8_t* p = Row + std::size_t(x) * std::size_t(Bpp);
    return (p[0] | p[1] | p[2]) == 0;
}

// Black: every colour byte 0.
template <bool WantBlack>
int nextPixel(const std::uint8_t* Row, int Width, int Bpp, int From)
{
    int x = std::max(0, From);
    while (x < Width && blackAt(Row, Bpp, x) != WantBlack)
        ++x;
    return std::min(x, std::max(Width, 0));
}
} // namespace

int NextBlack(const std::uint8_t* Row, int Width, int Bpp, int From) { return nextPixel<true>(Row, Width, Bpp, From); }

int NextNotBlack(const std::uint8_t* Row, int Width, int Bpp, int From)
{
    return nextPixel<false>(Row, Width, Bpp, From);
}

void NearestIndices(int SrcStart, int SrcLen, int DstLen, int* Out)
{
    if (DstLen < 2) {
        if (DstLen == 1)
            Out[0] = (SrcStart + SrcStart + SrcLen - 1) / 2;
        return;
    }
    const long long num = SrcLen - 1, den = DstLen - 1;
    for (int i = 0; i < DstLen; ++i)
        Out[i] = SrcStart + int(i * num / den);
}

void NearestIndicesEven(int SrcStart, int SrcLen, int DstLen, int* Out)
{
    if (DstLen < 2) {
        if (DstLen == 1)
            Out[0] = (SrcStart + SrcStart + SrcLen - 1) / 2;
        return;
    }
    const long long num = SrcLen - 1, den = DstLen - 1;
    for (int i = 0; i < DstLen; ++i) {
        long long q = i * num / den;
        const long long r2 = 2 * (i * num % den);
        if (r2 > den || (r2 == den && (q & 1)))
            ++q;
        Out[i] = SrcStart + int(q);
    }
}

// ---- stack blur ----
//
// The triangular window sum S(x) = sum over i in -R..R of (R+1-|i|) * p[clamp(x+i)] is kept with
// two running sums, Out(x) = p[x-R..x] and In(x) = p[x+1..x+R+1]:
//   S(x+1) = S(x) - Out(x) + In(x), Out and In each gain one pixel and lose one.
// The start values handle the repeated edge pixels in closed form, so a radius far larger than
// the image costs no more than a small one, and no table grows with the radius.
namespace {

using Wide = __int128;

// Exact floor(n / d) for 0 <= n <= 255 * d through a multiply and shift, when d is small enough.
struct Divider {
    unsigned long long d = 1, m = 0;
    int shift = 0;
    explicit Divider(unsigned long long D) : d(D)
    {
        // Exact when 2^k >= 255 * d^2; n * m stays below 2^64 for d <= 2^20.
        if (D <= (1ull << 20)) {
            int k = 0;
            const unsigned long long need = 255ull * D * D;
            while ((1ull << k) < need)
                ++k;
            shift = k;
            m = ((1ull << k) + D - 1) / D;
        }
    }
    template <typename T>
    inline Pixel operator()(T n) const
    {
        if constexpr (sizeof(T) <= 8)
            return Pixel(m ? ((unsigned long long)n * m) >> shift : (unsigned long long)n / d);
        else
            return Pixel(n / T(d));
    }
};

template <typename T>
struct LineSums {
    T sum[3], in[3], out[3];
};

std::atomic<long long> blurReads{0};

inline long long clampIndex(long long i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }
inline long long channel(Pixel p, int c) { return (p >> (8 * c)) & 0xFF; }

// Start values at position 0 of a line of n pixels read through At(i).
template <typename T, typename At>
void startSums(LineSums<T>& s, int n, long long R, At at)
{
    const Pixel p0 = at(0), pl = at(n - 1);
    for (int c = 0; c < 3; ++c) {
        s.out[c] = T(R + 1) * channel(p0, c);
        s.sum[c] = T(channel(p0, c)) * (T(R + 1) * T(R + 2) / 2);
        s.in[c] = 0;
    }
    // Pixels 1..min(R+1, n-1) are read; the positions past the end repeat the last pixel.
    const long long innerIn = std::min<long long>(R + 1, n - 1);
    for (long long i = 1; i <= innerIn; ++i) {
        const Pixel p = at(int(i));
        for (int c = 0; c < 3; ++c) {
            s.in[c] += channel(p, c);
            if (i <= R)
                s.sum[c] += T(R + 1 - i) * channel(p, c);
        }
    }
    blurReads.fetch_add(2 + std::max<long long>(0, innerIn) + 3ll * n, std::memory_order_relaxed);
    const long long restIn = R + 1 - std::max<long long>(0, innerIn);
    // Weights of the repeated last pixel in S: i = max(1, n)..R, that is 1 + 2 + ... + m.
    const long long firstRepeat = std::max<long long>(1, n);
    const T m = R >= firstRepeat ? T(R - firstRepeat + 1) : T(0);
    for (int c = 0; c < 3; ++c) {
        s.in[c] += T(restIn) * channel(pl, c);
        s.sum[c] += T(channel(pl, c)) * (m * (m + 1) / 2);
    }
}

template <typename T>
void stackBlur(Pixel* Bits, int Width, int Height, int Stride, long long R)
{
    const Divider div((unsigned long long)(R + 1) * (unsigned long long)(R + 1));
    std::vector<Pixel> tmp(static_cast<std::size_t>(Width) * std::size_t(Height));

    for (int y = 0; y < Height; ++y) {
        const Pixel* row = Bits + std::size_t(y) * Stride;
        Pixel* outRow = tmp.data() + std::size_t(y) * Width;
        LineSums<T> s;
        startSums<T>(s, Width, R, [row](int i) { return row[i]; });
        for (int x = 0; x < Width; ++x) {
            outRow[x] = div(s.sum[0]) | (div(s.sum[1]) << 8) | (div(s.sum[2]) << 16);
            const Pixel leaving = row[clampIndex(x - R, Width)];
            const Pixel entering = row[clampIndex(x + 1, Width)];
            const Pixel far = row[clampIndex(x + R + 2, Width)];
            for (int c = 0; c < 3; ++c) {
                s.sum[c] += s.in[c] - s.out[c];
                s.out[c] += channel(entering, c) - channel(leaving, c);
                s.in[c] += channel(far, c) - channel(entering, c);
            }
        }
    }

    // Vertical pass: all columns advance together, row by row, so memory is read in order.
    std::vector<LineSums<T>> cols(static_cast<std::size_t>(Width));
    for (int x = 0; x < Width; ++x)
        startSums<T>(cols[x], Height, R, [&](int i) { return tmp[std::size_t(i) * Width + x]; });
    for (int y = 0; y < Height; ++y) {
        Pixel* dst = Bits + std::size_t(y) * Stride;
        const Pixel* leaving = tmp.data() + std::size_t(clampIndex(y - R, Height)) * Width;
        const Pixel* entering = tmp.data() + std::size_t(clampIndex(y + 1, Height)) * Width;
        const Pixel* far = tmp.data() + std::size_t(clampIndex(y + R + 2, Height)) * Width;
        for (int x = 0; x < Width; ++x) {
            LineSums<T>& s = cols[x];
            dst[x] = 0xFF000000u | div(s.sum[0]) | (div(s.sum[1]) << 8) | (div(s.sum[2]) << 16);
            for (int c = 0; c < 3; ++c) {
                s.sum[c] += s.in[c] - s.out[c];
                s.out[c] += channel(entering[x], c) - channel(leaving[x], c);
                s.in[c] += channel(far[x], c) - channel(entering[x], c);
            }
        }
    }
}

// The common radii (sums below 2^31): 32-bit sums, the vertical pass over separate per-channel
// arrays that the compiler turns into vector code, and the division by a floating reciprocal:
// floor((s + 0.5) / d) is exact because the fraction (r + 0.5) / d stays 0.5 / d away from a
// whole number, far more than the rounding error of the product.
// One step down for every column of one channel (a constant shift, so the loop vectorises).
template <int Shift>
void advanceColumns(std::int32_t* __restrict s, std::int32_t* __restrict in, std::int32_t* __restrict out,
                    const Pixel* leaving, const Pixel* entering, const Pixel* far, int Width)
{
    for (int x = 0; x < Width; ++x) {
        const std::int32_t e = std::int32_t((entering[x] >> Shift) & 0xFF);
        s[x] += in[x] - out[x];
        out[x] += e - std::int32_t((leaving[x] >> Shift) & 0xFF);
        in[x] += std::int32_t((far[x] >> Shift) & 0xFF) - e;
    }
}

template <typename F>
void stackBlurSmall(Pixel* Bits, int Width, int Height, int Stride, int R)
{
    const F inv = F(1) / F((R + 1) * (R + 1));
    auto div = [inv](std::int32_t v) { return std::uint32_t((F(v) + F(0.5)) * inv); };
    // Every entry is written by the horizontal pass before it is read.
    std::unique_ptr<Pixel[]> tmpBuf(new Pixel[std::size_t(Width) * std::size_t(Height)]);
    Pixel* tmpData = tmpBuf.get();
    auto tmpAt = [tmpData](std::size_t i) { return tmpData[i]; };
    for (int y = 0; y < Height; ++y) {
        const Pixel* row = Bits + std::size_t(y) * Stride;
        Pixel* outRow = tmpData + std::size_t(y) * Width;
        LineSums<long long> start;
        startSums<long long>(start, Width, R, [row](int i) { return row[i]; });
        std::int32_t s0 = std::int32_t(start.sum[0]), s1 = std::int32_t(start.sum[1]), s2 = std::int32_t(start.sum[2]);
        std::int32_t i0 = std::int32_t(start.in[0]), i1 = std::int32_t(start.in[1]), i2 = std::int32_t(start.in[2]);
        std::int32_t o0 = std::int32_t(start.out[0]), o1 = std::int32_t(start.out[1]), o2 = std::int32_t(start.out[2]);
        auto ch = [](Pixel p, int sh) { return std::int32_t((p >> sh) & 0xFF); };
        for (int x = 0; x < Width; ++x) {
            outRow[x] = div(s0) | (div(s1) << 8) | (div(s2) << 16);
            const Pixel leaving = row[clampIndex(x - R, Width)];
            const Pixel entering = row[clampIndex(x + 1, Width)];
            const Pixel far = row[clampIndex(x + R + 2, Width)];
            s0 += i0 - o0;
            s1 += i1 - o1;
            s2 += i2 - o2;
            o0 += ch(entering, 0) - ch(leaving, 0);
            o1 += ch(entering, 8) - ch(leaving, 8);
            o2 += ch(entering, 16) - ch(leaving, 16);
            i0 += ch(far, 0) - ch(entering, 0);
            i1 += ch(far, 8) - ch(entering, 8);
            i2 += ch(far, 16) - ch(entering, 16);
        }
    }
    const std::size_t W = std::size_t(Width);
    std::vector<std::int32_t> sums(9 * W);
    std::int32_t* S[3] = {sums.data(), sums.data() + W, sums.data() + 2 * W};
    std::int32_t* In[3] = {sums.data() + 3 * W, sums.data() + 4 * W, sums.data() + 5 * W};
    std::int32_t* Out[3] = {sums.data() + 6 * W, sums.data() + 7 * W, sums.data() + 8 * W};
    for (int x = 0; x < Width; ++x) {
        LineSums<long long> start;
        startSums<long long>(start, Height, R, [&](int i) { return tmpAt(std::size_t(i) * W + x); });
        for (int c = 0; c < 3; ++c) {
            S[c][x] = std::int32_t(start.sum[c]);
            In[c][x] = std::int32_t(start.in[c]);
            Out[c][x] = std::int32_t(start.out[c]);
        }
    }
    for (int y = 0; y < Height; ++y) {
        Pixel* dst = Bits + std::size_t(y) * Stride;
        const Pixel* leaving = tmpData + std::size_t(clampIndex(y - R, Height)) * W;
        const Pixel* entering = tmpData + std::size_t(clampIndex(y + 1, Height)) * W;
        const Pixel* far = tmpData + std::size_t(clampIndex(y + R + 2, Height)) * W;
        const std::int32_t* s0 = S[0];
        const std::int32_t* s1 = S[1];
        const std::int32_t* s2 = S[2];
        for (int x = 0; x < Width; ++x)
            dst[x] = 0xFF000000u | div(s0[x]) | (div(s1[x]) << 8) | (div(s2[x]) << 16);
        advanceColumns<0>(S[0], In[0], Out[0], leaving, entering, far, Width);
        advanceColumns<8>(S[1], In[1], Out[1], leaving, entering, far, Width);
        advanceColumns<16>(S[2], In[2], Out[2], leaving, entering, far, Width);
    }
}

} // namespace

void StackBlur(Pixel* Bits, int Width, int Height, int Stride, long long Radius)
{
    if (Radius <= 0 || !Bits || Width <= 0 || Height <= 0)
        return;
    if (Radius <= 63) {
        stackBlurSmall<float>(Bits, Width, Height, Stride, int(Radius));
        return;
    }
    if (Radius <= 2000) {
        stackBlurSmall<double>(Bits, Width, Height, Stride, int(Radius));
        return;
    }
    // 255 * (R+1)^2 fits in 63 bits up to R of about 1.9e8; beyond, 128-bit sums.
    if (Radius < 150000000)
        stackBlur<long long>(Bits, Width, Height, Stride, Radius);
    else
        stackBlur<Wide>(Bits, Width, Height, Stride, Radius);
}

long long BlurPixelReads() { return blurReads.load(std::memory_order_relaxed); }

} // namespace sppix
