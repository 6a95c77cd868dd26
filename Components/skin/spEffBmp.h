#pragma once
// The 24-bit effect bitmap: transitions from one image to another (cross-fade, gradients, slides,
// push) and image effects (brightness, grey, blur, mosaic, noise, wave, rotation, mask effects).
//
// Memory: rows from the top of 3 x Width + Width mod 4 bytes (B, G, R per pixel), exactly the
// memory of QImage::Format_BGR888 with that row length. A colour given to or read from the pixel
// accessors is 0xRRGGBB. Channel values are rounded half to even and clamped to 0..255.
#include "platform/gui/core/WinApi.h"
#include "platform/rtl/Types.h"
#include <QImage>
#include <cstdint>
#include <vector>

class TBitmap;

class TspEffectBmp {
public:
    TspEffectBmp(int AWidth, int AHeight);
    // Copies the pixels of a class-library bitmap (the name says window, the argument is a bitmap).
    explicit TspEffectBmp(TBitmap* HBitmap);
    static TspEffectBmp* CreateFromhWnd(TBitmap* HBitmap) { return new TspEffectBmp(HBitmap); }
    static TspEffectBmp* CreateCopy(const TspEffectBmp& Bmp) { return new TspEffectBmp(Bmp); }
    TspEffectBmp(const TspEffectBmp&) = default;
    TspEffectBmp& operator=(const TspEffectBmp&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int RowSize() const { return FRowSize; }
    int Size() const { return FRowSize * FHeight; }
    std::uint8_t* Bits() { return FBits.data(); }
    std::uint8_t* ScanLine(int Y) { return FBits.data() + std::size_t(Y) * FRowSize; }
    const std::uint8_t* ScanLine(int Y) const { return FBits.data() + std::size_t(Y) * FRowSize; }
    // 0xRRGGBB; 0 outside the bitmap, and writes outside it are ignored.
    std::uint32_t Pixel(int X, int Y) const;
    void SetPixel(int X, int Y, std::uint32_t Color);
    void GetScanLine(int Y, std::uint8_t* Line) const;
    void SetScanLine(int Y, const std::uint8_t* Line);
    // A QImage over the same memory (Format_BGR888).
    QImage Image() const;

    void Draw(HDC DC, int X, int Y) const;
    void Stretch(HDC DC, int X, int Y, int CX, int CY) const;
    void DrawRect(HDC DC, int HX, int HY, int X, int Y, int CX, int CY) const;

    void Resize(TspEffectBmp* Dst) const;
    void Morph(const TspEffectBmp* Bmp, double Kf);
    void MorphRect(const TspEffectBmp* Bmp, double Kf, const TRect& Rct, int StartX, int StartY);
    void CopyRect(const TspEffectBmp* Bmp, const TRect& Rct, int StartX, int StartY);
    void MorphGrad(const TspEffectBmp* Bmp, double Kf);
    void MorphHGrad(const TspEffectBmp* Bmp, double Kf);
    void MorphVGrad(const TspEffectBmp* Bmp, double Kf);
    void MorphLeftGrad(const TspEffectBmp* Bmp, double Kf);
    void MorphRightGrad(const TspEffectBmp* Bmp, double Kf);
    void MorphPush(const TspEffectBmp* Bmp, double Kf);
    void MorphLeftSlide(const TspEffectBmp* Bmp, double Kf);
    void MorphRightSlide(const TspEffectBmp* Bmp, double Kf);

    void ChangeBrightness(double Kf);
    void ChangeDarkness(double Kf);
    void Invert();
    void GrayScale();
    void SplitBlur(int Amount);
    void Mosaic(int ASize);
    void AddMonoNoise(int Amount);
    void AddColorNoise(int Range);
    void Wave(int XDiv, int YDiv, int RatioVal);
    void Rotate90_1(TspEffectBmp* Dst) const;
    void Rotate90_2(TspEffectBmp* Dst) const;
    void FlipVert(TspEffectBmp* Dst) const;
    void MaskAntialiasing(const TspEffectBmp* Msk, int Amount);
    void MaskBlur(const TspEffectBmp* Msk, int Amount);
    // Color is a class-library colour (red in the low byte).
    void MaskFillColor(const TspEffectBmp* Msk, TColor Color, double Kf);

private:
    bool sameSize(const TspEffectBmp* b) const { return b && b->FWidth == FWidth && b->FHeight == FHeight; }
    bool maskFits(const TspEffectBmp* m) const { return m && m->FWidth == FWidth && m->FHeight >= FHeight; }
    std::uint8_t* at(int X, int Y) { return ScanLine(Y) + 3 * X; }
    const std::uint8_t* at(int X, int Y) const { return ScanLine(Y) + 3 * X; }
    // The four diagonal samples at distance A averaged (sum >> 2), edges replaced by the own row or column.
    void diagonalAverage(int X, int Y, int A, std::uint8_t* Out) const;
    template <typename Pred>
    void maskedBlur(const TspEffectBmp* Msk, int Amount, Pred pred);

    int FWidth = 0, FHeight = 0, FRowSize = 0;
    std::vector<std::uint8_t> FBits;
};
