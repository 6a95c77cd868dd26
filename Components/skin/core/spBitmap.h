#pragma once
// The 32-bit skin bitmap with per-pixel alpha (straight, not premultiplied), drawn in one of three
// modes (alpha blend, colour key 0x7F007F, plain copy), with nearest-neighbour scaling; and the
// link that names a rectangle of such a bitmap.
//
// Memory: Width x Height 0xAARRGGBB words, rows from the top without padding: exactly the memory
// of QImage::Format_ARGB32. A newly sized bitmap is all zero. The canvas draws through an RGB32
// view of the same memory, so text leaves its coverage in the colour channels.
#include "Components/skin/core/spPixelKernels.h"
#include "platform/gui/core/Graphics.h"
#include <memory>

class TStream;
class TspBitmap;

class TspBitmapLink : public TPersistent {
    Q_OBJECT
public:
    TspBitmapLink() = default;
    TspBitmap* Image() const { return FImage; }
    void SetImage(TspBitmap* v) { FImage = v; }
    TRect Rect() const { return FRect; }
    void SetRect(const TRect& r) { FRect = r; }
    String Name() const { return FName; }
    void SetName(const String& v) { FName = v; }
    int Left() const { return FRect.Left; }
    int Top() const { return FRect.Top; }
    int Right() const { return FRect.Right; }
    int Bottom() const { return FRect.Bottom; }
    bool MaskedBorder() const { return FMaskedBorder; }
    bool MaskedAngles() const { return FMaskedAngles; }
    bool Masked() const { return FMasked; }
    bool Assigned() const;

    void Assign(TPersistent* Source) override;
    void Draw(TspBitmap* Bitmap, int X, int Y);
    void Draw(TCanvas* Canvas, int X, int Y);
    void CheckingMasked(const TRect& Margin);
    void CheckingMasked() { CheckingMasked(TRect{}); }
    void SaveToStream(TStream* Stream);
    void LoadFromStream(TStream* Stream);

private:
    TspBitmap* FImage = nullptr;
    TRect FRect;
    String FName;
    bool FMaskedBorder = false, FMaskedAngles = false, FMasked = false;
};

class TspBitmap : public TPersistent {
    Q_OBJECT
public:
    using Pixel = sppix::Pixel;
    TspBitmap();
    ~TspBitmap() override;

    // Absolute values; a zero side or the current size changes nothing; the old pixels are lost
    // and the new ones are zero.
    void SetSize(int AWidth, int AHeight);
    bool Empty() const { return !FBits; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    Pixel* Bits() const { return FBits.get(); }
    Pixel* ScanLine(int Y) const { return FBits.get() + std::size_t(Y) * FWidth; }
    Pixel PixelAt(int X, int Y) const;
    void SetPixel(int X, int Y, Pixel Value);
    // A QImage over the same memory (ARGB32); valid until the next SetSize.
    QImage Image() const;

    // The canvas over this bitmap's memory; its device context is known to the bitmap registry.
    TCanvas* Canvas();
    HDC Handle() { return Canvas()->Handle(); }
    // The bitmap whose canvas owns this device context, or nullptr.
    static TspBitmap* FromDC(HDC DC);

    bool AlphaBlend() const { return FAlphaBlend; }
    void SetAlphaBlend(bool v) { FAlphaBlend = v; }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v) { FTransparent = v; }
    String Name() const { return FName; }
    void SetName(const String& v) { FName = v; }
    bool NewFormat() const { return FNewFormat; }
    void SetNewFormat(bool v) { FNewFormat = v; }

    void Clear(Pixel Color);
    void Assign(TPersistent* Source) override;
    void AssignTo(TPersistent* Dest) override;
    // There are no module resources to read on this platform: nothing changes.
    void LoadFromResource(const String& ResFileName, const String& ResName);
    void LoadFromStream(TStream* Stream);
    void SaveToStream(TStream* Stream);
    void LoadFromPcxStream(TStream* Stream);

    void CheckingAlphaBlend();
    void CheckingAlphaBlend(const TRect&) { CheckingAlphaBlend(); }
    void CheckingTransparent(TColor Color);
    void CheckingTransparent(const TRect&, TColor Color) { CheckingTransparent(Color); }
    void SetAlpha(std::uint8_t Alpha);
    void SetAlpha(std::uint8_t Alpha, const TRect& R);

    void ChangeBitmapBrightness(int DeltaBrightness);
    void SetBitmapHue(int Hue);
    void ChangeBitmapSat(int DeltaSat);
    void ChangeBitmapHue(int DeltaHue);

    void Draw(HDC DC, int X, int Y);
    void Draw(HDC DC, int X, int Y, const TRect& SrcRect);
    void Draw(HDC DC, const TRect& DstRect);
    void Draw(HDC DC, const TRect& DstRect, const TRect& SrcRect);
    void Draw(TCanvas* Canvas, int X, int Y);
    void Draw(TCanvas* Canvas, int X, int Y, const TRect& SrcRect);
    void Draw(TCanvas* Canvas, const TRect& DstRect);
    void Draw(TCanvas* Canvas, const TRect& DstRect, const TRect& SrcRect);
    void Draw(TspBitmap* Bitmap, int X, int Y);
    void Draw(TspBitmap* Bitmap, int X, int Y, const TRect& SrcRect);
    void Draw(TspBitmap* Bitmap, const TRect& DstRect);
    void Draw(TspBitmap* Bitmap, const TRect& DstRect, const TRect& SrcRect);
    void Tile(HDC DC, const TRect& DstRect, const TRect& SrcRect);
    void Tile(TCanvas* Canvas, const TRect& DstRect, const TRect& SrcRect);
    void Tile(TspBitmap* Bitmap, const TRect& DstRect, const TRect& SrcRect);
    void TileClip(HDC DC, const TRect& DstRect, const TRect& DstClip, const TRect& SrcRect);
    void TileClip(TCanvas* Canvas, const TRect& DstRect, const TRect& DstClip, const TRect& SrcRect);
    void TileClip(TspBitmap* Bitmap, const TRect& DstRect, const TRect& DstClip, const TRect& SrcRect);
    void MergeDraw(TspBitmap* Bitmap, int X, int Y, const TRect& SrcRect);
    void DrawGraphic(TGraphic* Graphic, const TRect& DstRect);
    void FillRect(const TRect& R, Pixel Color);

    void FlipVert();
    void Reflection();
    void Reflection2();
    void Reflection3();

    // New links on this bitmap, owned by the caller.
    TspBitmapLink* GetBitmapLink(const TRect& R);
    TspBitmapLink* GetBitmapLink(const String& RectText);

    // Vector drawing and text are accepted and do nothing: the skin draws shapes and text on a
    // bitmap's Canvas(), never through these. The text operations return 0.
    void DrawBevel(const TRect&, Pixel /*TopLeft*/, Pixel /*BottomRight*/) {}
    void DrawEdge(const TRect&, unsigned /*Edge*/, unsigned /*Flags*/) {}
    void DrawEllipse(const TRect&, Pixel) {}
    void DrawFocusRect(const TRect&, Pixel) {}
    void DrawLine(int, int, int, int, Pixel) {}
    void DrawPolygon(const QList<TPoint>&, Pixel) {}
    void DrawRect(const TRect&, Pixel) {}
    void DrawRoundRect(const TRect&, int /*Radius*/, Pixel) {}
    int DrawText(const String&, int /*X*/, int /*Y*/) { return 0; }
    int DrawText(const String&, TRect&, unsigned /*Format*/) { return 0; }
    int DrawVerticalText(const String&, const TRect&, unsigned /*Format*/, bool /*CW*/) { return 0; }
    void FillEllipse(const TRect&, Pixel) {}
    void FillGradientRect(const TRect&, Pixel /*BeginColor*/, Pixel /*EndColor*/, bool /*Vertical*/) {}
    void FillHalftonePolygon(const QList<TPoint>&, Pixel /*Color*/, Pixel /*HalfColor*/) {}
    void FillHalftoneRect(const TRect&, Pixel /*Color*/, Pixel /*HalfColor*/) {}
    void FillPolygon(const QList<TPoint>&, Pixel) {}
    void FillRadialGradientRect(const TRect&, Pixel /*BeginColor*/, Pixel /*EndColor*/, const TPoint& /*Center*/) {}
    void FillRoundRect(const TRect&, int /*Radius*/, Pixel) {}
    void MoveTo(int, int) {}
    void LineTo(int, int) {}
    int TextWidth(const String&) { return 0; }
    int TextHeight(const String&) { return 0; }

private:
    enum class Mode { Copy, Key, Blend };
    Mode drawMode() const { return FAlphaBlend ? Mode::Blend : (FTransparent ? Mode::Key : Mode::Copy); }
    void drawToBitmap(TspBitmap* Dst, const TRect& DstRect, const TRect& SrcRect, bool EvenRounding = false);
    void drawToDC(HDC DC, const TRect& DstRect, const TRect& SrcRect);
    template <typename F>
    void forEachVisiblePixel(F f);
    void reflect(int D);
    void releaseCanvas();

    std::unique_ptr<Pixel[]> FBits;
    int FWidth = 0, FHeight = 0;
    String FName;
    bool FAlphaBlend = false, FTransparent = false, FNewFormat = false;
    class Canvas_;
    Canvas_* FCanvas = nullptr;
    HDC FDC = nullptr;
    friend class Canvas_;
};

// Hue, saturation and lightness in 0..1 from red, green and blue in 0..1, and back (rounded, clamped).
void RGBToHSL(double R, double G, double B, double& H, double& S, double& L);
void HSLToRGB(double H, double S, double L, int& R, int& G, int& B);
