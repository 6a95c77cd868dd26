#pragma once
// Pixel kernels of the skin bitmaps: plain C++ over rows of 32-bit 0xAARRGGBB pixels (straight
// alpha, the memory of QImage::Format_ARGB32), with no window-system or Qt dependency, so that
// they are tested and measured without a display.
#include <cstdint>
#include <vector>

namespace sppix {

using Pixel = std::uint32_t;

// The colour key of the 32-bit skin bitmaps, compared in the low 24 bits.
constexpr Pixel KeyColor = 0x7F007F;

// The blend: colour (F*a + B*(255-a)) >> 8, result alpha 255; a = 0 keeps the background and
// a = 255 copies the foreground.
Pixel BlendPixelPlain(Pixel F, Pixel B);
// Per pixel: source alpha 0 leaves the destination, 255 copies the source, else the blend pixel.
void BlendLinePlain(const Pixel* Src, Pixel* Dst, int Count);
// Copies every source pixel whose low 24 bits are not the key, with alpha forced to 255.
void KeyLine(const Pixel* Src, Pixel* Dst, int Count);
void CopyLine(const Pixel* Src, Pixel* Dst, int Count);
void FillLine(Pixel* Dst, int Count, Pixel Value);
void SetAlphaLine(Pixel* Dst, int Count, std::uint8_t Alpha);
// Alpha 0 on the pixels whose low 24 bits equal Color.
void ClearAlphaByColor(Pixel* Dst, int Count, Pixel Color);

struct KernelTable {
    Pixel (*BlendPixel)(Pixel F, Pixel B);
    void (*BlendLine)(const Pixel* Src, Pixel* Dst, int Count);
    void (*KeyLine)(const Pixel* Src, Pixel* Dst, int Count);
    void (*CopyLine)(const Pixel* Src, Pixel* Dst, int Count);
    void (*FillLine)(Pixel* Dst, int Count, Pixel Value);
    void (*SetAlphaLine)(Pixel* Dst, int Count, std::uint8_t Alpha);
    void (*ClearAlphaByColor)(Pixel* Dst, int Count, Pixel Color);
};
// The process-wide table the bitmaps draw through.
const KernelTable& Kernels();

// Mask rows of 24-bit (B, G, R) or 32-bit (B, G, R, unused) pixels: the first pixel at or after
// From that is black (its three colour bytes 0), or that is not black; Width when there is none.
int NextBlack(const std::uint8_t* Row, int Width, int BytesPerPixel, int From);
int NextNotBlack(const std::uint8_t* Row, int Width, int BytesPerPixel, int From);

// Nearest-neighbour source positions, corners aligned: for i = 0..DstLen-1 the source index
// SrcStart + i*(SrcLen-1)/(DstLen-1), truncated, or (SrcStart + SrcStart+SrcLen-1) div 2 when
// DstLen < 2. Out receives DstLen entries.
void NearestIndices(int SrcStart, int SrcLen, int DstLen, int* Out);
// The same with the ratio rounded to the nearest index, halves to even (drawing into a section).
void NearestIndicesEven(int SrcStart, int SrcLen, int DstLen, int* Out);

// Stack blur of the red, green and blue channels of a Width x Height image in place (rows of
// Stride pixels); triangular weights over 2*Radius+1 pixels, edges repeated, each pass divided
// by (Radius+1)^2 truncating; every alpha becomes 255. Nothing for Radius <= 0. The cost per pixel
// does not depend on Radius, and any Radius is safe (64-bit sums, no table of its size).
void StackBlur(Pixel* Bits, int Width, int Height, int Stride, long long Radius);

} // namespace sppix
