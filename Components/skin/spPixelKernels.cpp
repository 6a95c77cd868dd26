#include "Components/skin/spPixelKernels.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

Pixel BlendPixelWide(Pixel F, Pixel B)
{
    const Pixel a = F >> 24;
    const Pixel na = 256 - a;
    Pixel out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (((((F >> shift) & 0xFF) * a + ((B >> shift) & 0xFF) * na) >> 8) & 0xFF) << shift;
    return out;
}

namespace {

// The scalar body: also the tail of the vector bodies.
template <bool Wide>
void blendLineScalar(const Pixel* Src, Pixel* Dst, int Count)
{
    for (int i = 0; i < Count; ++i) {
        const Pixel a = Src[i] >> 24;
        if (a == 0)
            continue;
        Dst[i] = a == 255 ? Src[i] : (Wide ? BlendPixelWide(Src[i], Dst[i]) : BlendPixelPlain(Src[i], Dst[i]));
    }
}

#if defined(__SSE2__)
// Four pixels at a time on 16-bit lanes; the products stay below 2^16 in both arithmetics, so the
// low half of the 16-bit multiply is exact.
template <bool Wide>
inline __m128i blend4(__m128i s, __m128i d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i a32 = _mm_srli_epi32(s, 24);
    // Alpha of each pixel in all four 16-bit lanes of that pixel.
    __m128i a16 = _mm_or_si128(a32, _mm_slli_epi32(a32, 16));
    __m128i aLo = _mm_unpacklo_epi32(a16, a16);
    __m128i aHi = _mm_unpackhi_epi32(a16, a16);
    const __m128i full = _mm_set1_epi16(Wide ? 256 : 255);
    const __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
    const __m128i dLo = _mm_unpacklo_epi8(d, zero), dHi = _mm_unpackhi_epi8(d, zero);
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(sLo, aLo), _mm_mullo_epi16(dLo, _mm_sub_epi16(full, aLo)));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(sHi, aHi), _mm_mullo_epi16(dHi, _mm_sub_epi16(full, aHi)));
    __m128i blended = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
    if (!Wide)
        blended = _mm_or_si128(blended, _mm_set1_epi32(int(0xFF000000u)));
    const __m128i isZero = _mm_cmpeq_epi32(a32, zero);
    const __m128i isFull = _mm_cmpeq_epi32(a32, _mm_set1_epi32(255));
    __m128i r = _mm_or_si128(_mm_and_si128(isFull, s), _mm_and_si128(isZero, d));
    return _mm_or_si128(r, _mm_andnot_si128(_mm_or_si128(isZero, isFull), blended));
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight pixels at a time where the processor has AVX2 (chosen at run time; the build stays at the
// baseline instruction set). The same arithmetic as the four-pixel version.
template <bool Wide>
__attribute__((target("avx2"))) void blendLineAvx2(const Pixel* Src, Pixel* Dst, int Count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaMask = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i low = _mm256_set1_epi32(0x00FF00FF);
    const __m256i full = _mm256_set1_epi16(Wide ? 256 : 255);
    // Each pixel's alpha byte into both 16-bit halves of its word.
    const __m256i spread = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1, 7, -1,
                                            7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    // The first pixels one by one up to a 32-byte boundary of the destination, so that no vector
    // load or store of it splits a cache line.
    int i = std::min(Count, int((32 - (reinterpret_cast<std::uintptr_t>(Dst) & 31)) & 31) / 4);
    if ((reinterpret_cast<std::uintptr_t>(Dst) & 3) != 0)
        i = 0;
    blendLineScalar<Wide>(Src, Dst, i);
    for (; i + 8 <= Count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + i));
        const __m256i a = _mm256_and_si256(s, alphaMask);
        const __m256i isZero = _mm256_cmpeq_epi32(a, zero);
        const __m256i isFull = _mm256_cmpeq_epi32(a, alphaMask);
        const int zeroBits = _mm256_movemask_epi8(isZero);
        if (zeroBits == -1)
            continue;
        if (_mm256_movemask_epi8(isFull) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + i), s);
            continue;
        }
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Dst + i));
        // Red and blue, then alpha and green, in the two 16-bit halves of each pixel's word, so the
        // pixels need no unpacking; the products fit the 16-bit lanes in both arithmetics.
        const __m256i a16 = _mm256_shuffle_epi8(s, spread);
        const __m256i sRB = _mm256_and_si256(s, low), dRB = _mm256_and_si256(d, low);
        const __m256i sAG = _mm256_srli_epi16(s, 8), dAG = _mm256_srli_epi16(d, 8);
        const __m256i na16 = _mm256_sub_epi16(full, a16);
        const __m256i rb = _mm256_add_epi16(_mm256_mullo_epi16(sRB, a16), _mm256_mullo_epi16(dRB, na16));
        const __m256i ag = _mm256_add_epi16(_mm256_mullo_epi16(sAG, a16), _mm256_mullo_epi16(dAG, na16));
        __m256i blended = _mm256_or_si256(_mm256_srli_epi16(rb, 8), _mm256_andnot_si256(low, ag));
        if (!Wide)
            blended = _mm256_or_si256(blended, alphaMask);
        const __m256i r = _mm256_blendv_epi8(_mm256_blendv_epi8(blended, s, isFull), d, isZero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + i), r);
    }
    blendLineScalar<Wide>(Src + i, Dst + i, Count - i);
}

// Sixteen pixels at a time where the processor has AVX-512 with byte and word instructions: the
// AVX2 arithmetic on twice the lanes; the pixels of alpha 0 are left out of the store by its mask
// instead of being chosen back in.
template <bool Wide>
__attribute__((target("avx512f,avx512bw"))) void blendLineAvx512(const Pixel* Src, Pixel* Dst, int Count)
{
    const __m512i alphaMask = _mm512_set1_epi32(int(0xFF000000u));
    const __m512i low = _mm512_set1_epi32(0x00FF00FF);
    const __m512i full = _mm512_set1_epi16(Wide ? 256 : 255);
    const __m512i high = _mm512_set1_epi32(int(0xFF00FF00u));
    // Each pixel's alpha byte into both 16-bit halves of its word (bytes 3, 7, 11, 15 of each
    // 128-bit lane; 0x80 gives 0).
    const long long spreadLo = 0x8007800780038003ll, spreadHi = 0x800F800F800B800Bll;
    const __m512i spread = _mm512_set_epi64(spreadHi, spreadLo, spreadHi, spreadLo, spreadHi, spreadLo, spreadHi, spreadLo);
    int i = std::min(Count, int((64 - (reinterpret_cast<std::uintptr_t>(Dst) & 63)) & 63) / 4);
    if ((reinterpret_cast<std::uintptr_t>(Dst) & 3) != 0)
        i = 0;
    blendLineScalar<Wide>(Src, Dst, i);
    const __m256i alphaMask8 = _mm256_set1_epi32(int(0xFF000000u));
    for (; i + 16 <= Count; i += 16) {
        // An opaque block is checked and stored as two halves of eight pixels: opaque runs then
        // copy at the speed of a plain copy, which 64-byte loads and stores did not reach (about
        // 0.75x a copy on the processor this was measured on).
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + i));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + i + 8));
        const __m256i both = _mm256_and_si256(_mm256_and_si256(lo, hi), alphaMask8);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(both, alphaMask8)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + i), lo);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + i + 8), hi);
            continue;
        }
        const __m512i s = _mm512_loadu_si512(Src + i);
        const __mmask16 shown = _mm512_test_epi32_mask(s, alphaMask);
        if (shown == 0)
            continue;
        const __mmask16 opaque = _mm512_cmpeq_epi32_mask(_mm512_and_si512(s, alphaMask), alphaMask);
        const __m512i d = _mm512_loadu_si512(Dst + i);
        const __m512i a16 = _mm512_shuffle_epi8(s, spread);
        const __m512i sRB = _mm512_and_si512(s, low), dRB = _mm512_and_si512(d, low);
        const __m512i sAG = _mm512_srli_epi16(s, 8), dAG = _mm512_srli_epi16(d, 8);
        const __m512i na16 = _mm512_sub_epi16(full, a16);
        const __m512i rb = _mm512_add_epi16(_mm512_mullo_epi16(sRB, a16), _mm512_mullo_epi16(dRB, na16));
        const __m512i ag = _mm512_add_epi16(_mm512_mullo_epi16(sAG, a16), _mm512_mullo_epi16(dAG, na16));
        __m512i blended = _mm512_or_si512(_mm512_srli_epi16(rb, 8), _mm512_and_si512(ag, high));
        if (!Wide)
            blended = _mm512_or_si512(blended, alphaMask);
        _mm512_mask_storeu_epi32(Dst + i, shown, _mm512_mask_mov_epi32(blended, opaque, s));
    }
    blendLineScalar<Wide>(Src + i, Dst + i, Count - i);
}

#endif

template <bool Wide>
void blendLineSse2(const Pixel* Src, Pixel* Dst, int Count)
{
    int i = 0;
    const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
    for (; i + 4 <= Count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
        const __m128i a = _mm_and_si128(s, alphaMask);
        const int zeroMask = _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128()));
        if (zeroMask == 0xFFFF)
            continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alphaMask)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), s);
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), blend4<Wide>(s, d));
    }
    blendLineScalar<Wide>(Src + i, Dst + i, Count - i);
}
#endif

BlendBody bestBody()
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return BlendBody::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return BlendBody::Avx2;
#endif
#if defined(__SSE2__)
    return BlendBody::Sse2;
#else
    return BlendBody::Scalar;
#endif
}

std::atomic<BlendBody>& body()
{
    static std::atomic<BlendBody> b{bestBody()};
    return b;
}

template <bool Wide>
void blendLine(const Pixel* Src, Pixel* Dst, int Count)
{
    switch (body().load(std::memory_order_relaxed)) {
#if defined(__SSE2__)
#if defined(__x86_64__) && defined(__GNUC__)
    case BlendBody::Avx512: blendLineAvx512<Wide>(Src, Dst, Count); return;
    case BlendBody::Avx2: blendLineAvx2<Wide>(Src, Dst, Count); return;
#endif
    case BlendBody::Sse2: blendLineSse2<Wide>(Src, Dst, Count); return;
#endif
    default: blendLineScalar<Wide>(Src, Dst, Count); return;
    }
}

KernelTable& table()
{
    static KernelTable t{BlendPixelPlain, BlendLinePlain, KeyLine, CopyLine, FillLine, SetAlphaLine, ClearAlphaByColor};
    return t;
}

BlendArithmetic& current()
{
    static BlendArithmetic a = BlendArithmetic::Plain;
    return a;
}

} // namespace

void BlendLinePlain(const Pixel* Src, Pixel* Dst, int Count) { blendLine<false>(Src, Dst, Count); }
void BlendLineWide(const Pixel* Src, Pixel* Dst, int Count) { blendLine<true>(Src, Dst, Count); }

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

const KernelTable& Kernels() { return table(); }

BlendBody BestBlendBody() { return bestBody(); }

BlendBody CurrentBlendBody() { return body().load(); }

BlendBody ForceBlendBody(BlendBody B)
{
    const BlendBody best = bestBody();
    // A body the processor cannot run is never chosen: the order of the enumeration is by width.
    if (int(B) > int(best))
        B = best;
    return body().exchange(B);
}

BlendArithmetic SetBlendArithmetic(BlendArithmetic A)
{
    const BlendArithmetic old = current();
    current() = A;
    table().BlendPixel = A == BlendArithmetic::Wide ? BlendPixelWide : BlendPixelPlain;
    table().BlendLine = A == BlendArithmetic::Wide ? BlendLineWide : BlendLinePlain;
    return old;
}

namespace {
inline bool blackAt(const std::uint8_t* Row, int Bpp, int x)
{
    const std::uint8_t* p = Row + std::size_t(x) * std::size_t(Bpp);
    return (p[0] | p[1] | p[2]) == 0;
}

// Sixteen bytes at a time: 4 whole 32-bit pixels, or 5 whole 24-bit ones (the sixteenth byte
// belongs to the next pixel and is looked at again). Black: every colour byte 0. Looking for a black
// pixel, a step is skipped when none of its pixels is (24-bit: no byte is 0); looking for another,
// when all of them are.
template <bool WantBlack>
int nextPixel(const std::uint8_t* Row, int Width, int Bpp, int From)
{
    int x = std::max(0, From);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const int skipMask = WantBlack ? 0 : 0xFFFF;
    if (Bpp == 4) {
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        for (; x + 4 <= Width; x += 4) {
            const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + 4 * std::size_t(x))), colour);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, zero)) != skipMask)
                break;
        }
    } else if (Bpp == 3) {
        for (; 3 * x + 16 <= 3 * Width; x += 5)
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + 3 * std::size_t(x))), zero)) != skipMask)
                break;
    }
#endif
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

// Radii up to 63 with vector code, N lanes (4 on the baseline build, 8 where the processor has
// AVX2). Horizontal pass: N rows at a time, each row in one lane, turned into columns in N x N blocks
// so that each step loads whole vectors. Vertical pass: each channel's sums of N neighbouring
// columns in one vector, all columns advancing row by row. The arithmetic is the scalar one step for
// step (the same float operations in the same order), so the pixels are the same.
#if defined(__SSE2__) && defined(__GNUC__)
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I8 __attribute__((vector_size(32)));
typedef float F8 __attribute__((vector_size(32)));

// One step of one channel for every lane: the lane's output from the current sums (the scalar
// arithmetic), then the sums moved on by the pixels leaving, entering and far ahead.
template <int Shift, typename I, typename F>
__attribute__((always_inline)) inline void stepChannel(I& S, I& In, I& Out, const I& l, const I& e, const I& f, I& pixel,
                                                       const F& half, const F& vinv)
{
    const I ec = (e >> Shift) & 255, lc = (l >> Shift) & 255, fc = (f >> Shift) & 255;
    pixel |= __builtin_convertvector((__builtin_convertvector(S, F) + half) * vinv, I) << Shift;
    S += In - Out;
    Out += ec - lc;
    In += fc - ec;
}

// An N x N block of pixels turned over its diagonal: lane j of V[i] becomes lane i of V[j].
template <typename I>
__attribute__((always_inline)) inline void transposeBlock(I (&V)[sizeof(I) / 4])
{
    if constexpr (sizeof(I) == 16) {
        const I t0 = __builtin_shufflevector(V[0], V[1], 0, 4, 1, 5), t1 = __builtin_shufflevector(V[2], V[3], 0, 4, 1, 5);
        const I t2 = __builtin_shufflevector(V[0], V[1], 2, 6, 3, 7), t3 = __builtin_shufflevector(V[2], V[3], 2, 6, 3, 7);
        V[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
        V[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
        V[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
        V[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
    } else {
        // Pairs of rows interleaved, then pairs of pairs, within each half; then the halves swapped.
        I t[8], u[8];
        for (int i = 0; i < 8; i += 2) {
            t[i] = __builtin_shufflevector(V[i], V[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[i + 1] = __builtin_shufflevector(V[i], V[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        for (int i = 0; i < 8; i += 4) {
            u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        }
        for (int j = 0; j < 4; ++j) {
            V[j] = __builtin_shufflevector(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            V[j + 4] = __builtin_shufflevector(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }
}

// The horizontal pass, N rows at a time (N = the lanes of I): the N rows are turned into a strip of
// columns (lane k of entry x is pixel x of row k) in N x N blocks, every step advances the N rows'
// sums together in the lanes (in registers), and the results are turned back into the rows. A last
// group of fewer rows repeats its last row in the spare lanes and writes back only its own rows.
template <typename I, typename F>
__attribute__((always_inline)) inline void blurRowsStrip(Pixel* Bits, int Width, int Height, int Stride, int R,
                                                         float inv)
{
    constexpr int N = int(sizeof(I) / 4);
    const F half = F{} + 0.5f, vinv = F{} + inv;
    const std::size_t W = std::size_t(Width);
    std::unique_ptr<Pixel[]> buffers(new Pixel[2 * N * W]);
    Pixel* strip = buffers.get();
    Pixel* result = strip + N * W;
    const std::size_t blocked = W - W % N;
    for (int y0 = 0; y0 < Height; y0 += N) {
        const int rows = std::min(N, Height - y0);
        Pixel* row[N];
        for (int k = 0; k < N; ++k)
            row[k] = Bits + std::size_t(y0 + std::min(k, rows - 1)) * std::size_t(Stride);
        for (std::size_t x = 0; x < blocked; x += N) {
            I v[N];
            for (int k = 0; k < N; ++k)
                std::memcpy(&v[k], row[k] + x, sizeof(I));
            transposeBlock(v);
            for (int j = 0; j < N; ++j)
                std::memcpy(strip + (x + std::size_t(j)) * N, &v[j], sizeof(I));
        }
        for (std::size_t x = blocked; x < W; ++x)
            for (int k = 0; k < N; ++k)
                strip[x * N + std::size_t(k)] = row[k][x];

        std::int32_t s0[3][N], i0[3][N], o0[3][N];
        for (int k = 0; k < N; ++k) {
            LineSums<long long> start{};
            if (k < rows)
                startSums<long long>(start, Width, R, [r = row[k]](int i) { return r[i]; });
            for (int c = 0; c < 3; ++c) {
                s0[c][k] = std::int32_t(start.sum[c]);
                i0[c][k] = std::int32_t(start.in[c]);
                o0[c][k] = std::int32_t(start.out[c]);
            }
        }
        I S0, S1, S2, In0, In1, In2, Out0, Out1, Out2;
        std::memcpy(&S0, s0[0], sizeof(I));
        std::memcpy(&S1, s0[1], sizeof(I));
        std::memcpy(&S2, s0[2], sizeof(I));
        std::memcpy(&In0, i0[0], sizeof(I));
        std::memcpy(&In1, i0[1], sizeof(I));
        std::memcpy(&In2, i0[2], sizeof(I));
        std::memcpy(&Out0, o0[0], sizeof(I));
        std::memcpy(&Out1, o0[1], sizeof(I));
        std::memcpy(&Out2, o0[2], sizeof(I));
        for (int x = 0; x < Width; ++x) {
            I l, e, f;
            std::memcpy(&l, strip + std::size_t(clampIndex(x - R, Width)) * N, sizeof l);
            std::memcpy(&e, strip + std::size_t(clampIndex(x + 1, Width)) * N, sizeof e);
            std::memcpy(&f, strip + std::size_t(clampIndex(x + R + 2, Width)) * N, sizeof f);
            I pixel = I{};
            stepChannel<0>(S0, In0, Out0, l, e, f, pixel, half, vinv);
            stepChannel<8>(S1, In1, Out1, l, e, f, pixel, half, vinv);
            stepChannel<16>(S2, In2, Out2, l, e, f, pixel, half, vinv);
            std::memcpy(result + std::size_t(x) * N, &pixel, sizeof pixel);
        }

        for (std::size_t x = 0; x < blocked; x += N) {
            I v[N];
            for (int j = 0; j < N; ++j)
                std::memcpy(&v[j], result + (x + std::size_t(j)) * N, sizeof(I));
            transposeBlock(v);
            for (int k = 0; k < rows; ++k)
                std::memcpy(row[k] + x, &v[k], sizeof(I));
        }
        for (int k = 0; k < rows; ++k)
            for (std::size_t x = blocked; x < W; ++x)
                row[k][x] = result[x * N + std::size_t(k)];
    }
}

void blurRowsBase(Pixel* Bits, int Width, int Height, int Stride, int R, float inv)
{
    blurRowsStrip<I4, F4>(Bits, Width, Height, Stride, R, inv);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void blurRowsAvx2(Pixel* Bits, int Width, int Height, int Stride, int R, float inv)
{
    blurRowsStrip<I8, F8>(Bits, Width, Height, Stride, R, inv);
}
#endif

// The same step for N neighbouring columns whose sums are kept in memory.
template <int Shift, typename I, typename F>
__attribute__((always_inline)) inline void columnChannel(std::int32_t* S, std::int32_t* In, std::int32_t* Out, const I& l,
                                                         const I& e, const I& f, I& pixel, const F& half, const F& vinv)
{
    I s, in, out;
    std::memcpy(&s, S, sizeof s);
    std::memcpy(&in, In, sizeof in);
    std::memcpy(&out, Out, sizeof out);
    stepChannel<Shift>(s, in, out, l, e, f, pixel, half, vinv);
    std::memcpy(S, &s, sizeof s);
    std::memcpy(In, &in, sizeof in);
    std::memcpy(Out, &out, sizeof out);
}

template <typename I, typename F>
__attribute__((always_inline)) inline void blurColumnsRow(std::int32_t* const* Sums, std::int32_t* const* Ins,
                                                          std::int32_t* const* Outs, const Pixel* leaving,
                                                          const Pixel* entering, const Pixel* far, Pixel* dst,
                                                          int Width, float inv)
{
    constexpr int N = int(sizeof(I) / 4);
    const F half = F{} + 0.5f, vinv = F{} + inv;
    int x = 0;
    for (; x + N <= Width; x += N) {
        I l, e, f;
        std::memcpy(&l, leaving + x, sizeof l);
        std::memcpy(&e, entering + x, sizeof e);
        std::memcpy(&f, far + x, sizeof f);
        I pixel = I{} + std::int32_t(0xFF000000u);
        columnChannel<0>(Sums[0] + x, Ins[0] + x, Outs[0] + x, l, e, f, pixel, half, vinv);
        columnChannel<8>(Sums[1] + x, Ins[1] + x, Outs[1] + x, l, e, f, pixel, half, vinv);
        columnChannel<16>(Sums[2] + x, Ins[2] + x, Outs[2] + x, l, e, f, pixel, half, vinv);
        std::memcpy(dst + x, &pixel, sizeof pixel);
    }
    for (; x < Width; ++x) {
        Pixel pixel = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            const int sh = 8 * c;
            const std::int32_t ec = std::int32_t((entering[x] >> sh) & 255), lc = std::int32_t((leaving[x] >> sh) & 255),
                               fc = std::int32_t((far[x] >> sh) & 255);
            std::int32_t& s = Sums[c][x];
            pixel |= std::uint32_t((float(s) + 0.5f) * inv) << sh;
            s += Ins[c][x] - Outs[c][x];
            Outs[c][x] += ec - lc;
            Ins[c][x] += fc - ec;
        }
        dst[x] = pixel;
    }
}

void blurColumnsRowBase(std::int32_t* const* S, std::int32_t* const* In, std::int32_t* const* Out, const Pixel* l,
                        const Pixel* e, const Pixel* f, Pixel* dst, int Width, float inv)
{
    blurColumnsRow<I4, F4>(S, In, Out, l, e, f, dst, Width, inv);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void blurColumnsRowAvx2(std::int32_t* const* S, std::int32_t* const* In,
                                                         std::int32_t* const* Out, const Pixel* l, const Pixel* e,
                                                         const Pixel* f, Pixel* dst, int Width, float inv)
{
    blurColumnsRow<I8, F8>(S, In, Out, l, e, f, dst, Width, inv);
}
#endif

// Both passes in place: the horizontal pass row by row, then the vertical pass, which keeps each
// row's horizontal result in a ring of R + 1 rows before writing the row's final pixels over it (the
// rows above are read again until the window has passed them). Memory beside the image: R + 2 rows
// and the column sums, never a second image.
void stackBlurVector(Pixel* Bits, int Width, int Height, int Stride, int R, bool Avx2)
{
    const float inv = 1.0f / float((R + 1) * (R + 1));
    auto rows = blurRowsBase;
#if defined(__x86_64__)
    if (Avx2)
        rows = blurRowsAvx2;
#endif
    rows(Bits, Width, Height, Stride, R, inv);

    const std::size_t W = std::size_t(Width);
    auto rowAt = [Bits, Stride](long long k) { return Bits + std::size_t(k) * std::size_t(Stride); };
    std::vector<std::int32_t> sums(9 * W);
    std::int32_t* S[3] = {sums.data(), sums.data() + W, sums.data() + 2 * W};
    std::int32_t* In[3] = {sums.data() + 3 * W, sums.data() + 4 * W, sums.data() + 5 * W};
    std::int32_t* Out[3] = {sums.data() + 6 * W, sums.data() + 7 * W, sums.data() + 8 * W};
    for (int x = 0; x < Width; ++x) {
        LineSums<long long> start;
        startSums<long long>(start, Height, R, [&](int i) { return rowAt(i)[x]; });
        for (int c = 0; c < 3; ++c) {
            S[c][x] = std::int32_t(start.sum[c]);
            In[c][x] = std::int32_t(start.in[c]);
            Out[c][x] = std::int32_t(start.out[c]);
        }
    }
    auto rowStep = blurColumnsRowBase;
#if defined(__x86_64__)
    if (Avx2)
        rowStep = blurColumnsRowAvx2;
#endif
    const std::size_t ringRows = std::size_t(std::min(R + 1, Height));
    std::unique_ptr<Pixel[]> ring(new Pixel[ringRows * W]);
    // Row k's horizontal result at step y: from the ring once row k has been written (k <= y; the
    // window never reaches back more than R rows), else still in the image.
    auto source = [&](long long k, int y) {
        return k <= y ? ring.get() + std::size_t(k % (R + 1)) * W : rowAt(k);
    };
    for (int y = 0; y < Height; ++y) {
        std::memcpy(ring.get() + std::size_t(y % (R + 1)) * W, rowAt(y), W * sizeof(Pixel));
        rowStep(S, In, Out, source(clampIndex(y - R, Height), y), source(clampIndex(y + 1, Height), y),
                source(clampIndex(y + R + 2, Height), y), rowAt(y), Width, inv);
    }
}
#endif

} // namespace

void StackBlur(Pixel* Bits, int Width, int Height, int Stride, long long Radius)
{
    if (Radius <= 0 || !Bits || Width <= 0 || Height <= 0)
        return;
    if (Radius <= 63) {
#if defined(__SSE2__) && defined(__GNUC__)
        const BlendBody b = CurrentBlendBody();
        if (b != BlendBody::Scalar) {
            stackBlurVector(Bits, Width, Height, Stride, int(Radius), b >= BlendBody::Avx2);
            return;
        }
#endif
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
