#pragma once
// Canvas, font, pen, brush and pictures over QPainter/QImage with the platform's pixel rules:
// FillRect covers X1..X2-1 and Y1..Y2-1, an outlined Rectangle the same pixels, LineTo leaves out
// its end point; colours are TColor 0x00BBGGRR.
#include "platform/gui/core/WinApi.h"
#include "platform/rtl/Classes.h"
#include <QImage>
#include <QColor>
#include <QFont>
#include <memory>

class QPainter;

// System colours: the high byte marks a system colour index, resolved by ColorToRGB.
enum : TColor {
    clNone = 0x1FFFFFFF, clDefault = 0x20000000,
    clScrollBar = TColor(0xFF000000), clBackground = TColor(0xFF000001), clActiveCaption = TColor(0xFF000002),
    clInactiveCaption = TColor(0xFF000003), clMenu = TColor(0xFF000004), clWindow = TColor(0xFF000005),
    clWindowFrame = TColor(0xFF000006), clMenuText = TColor(0xFF000007), clWindowText = TColor(0xFF000008),
    clCaptionText = TColor(0xFF000009), clActiveBorder = TColor(0xFF00000A), clInactiveBorder = TColor(0xFF00000B),
    clAppWorkSpace = TColor(0xFF00000C), clHighlight = TColor(0xFF00000D), clHighlightText = TColor(0xFF00000E),
    clBtnFace = TColor(0xFF00000F), clBtnShadow = TColor(0xFF000010), clGrayText = TColor(0xFF000011),
    clBtnText = TColor(0xFF000012), clInactiveCaptionText = TColor(0xFF000013), clBtnHighlight = TColor(0xFF000014),
    cl3DDkShadow = TColor(0xFF000015), cl3DLight = TColor(0xFF000016), clInfoText = TColor(0xFF000017),
    clInfoBk = TColor(0xFF000018),
    clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080, clNavy = 0x800000,
    clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
    clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
    clWhite = 0xFFFFFF,
};
constexpr TColor RGB(int r, int g, int b) { return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16)); }
constexpr int GetRValue(TColor c) { return c & 0xFF; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }
// Resolves system colours to the fixed desktop palette; plain colours come back unchanged.
TColor ColorToRGB(TColor c);
QColor ToQColor(TColor c);
TColor FromQColor(const QColor& c);

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;
// Text alignment (Graphics, not Controls: the headless skin records read it too).
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TFontPitch { fpDefault, fpVariable, fpFixed };
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmXor };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

// Common base of font, pen and brush: a change runs OnChange (the owning canvas or control listens).
class TGraphicsObject : public TPersistent {
    Q_OBJECT
public:
    TNotifyEvent OnChange;
protected:
    void Changed();
};

class TFont : public TGraphicsObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
public:
    TFont();
    String Name() const { return FName; }
    void SetName(const String& v);
    // Negative: character height in pixels; positive: cell height (characters plus leading).
    int Height() const { return FHeight; }
    void SetHeight(int v);
    int Size() const;                 // points at 96 dpi
    void SetSize(int v);
    TColor Color() const { return FColor; }
    void SetColor(TColor v);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles v);
    int Charset() const { return FCharset; }
    void SetCharset(int v);
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch v);
    // Angle of the baseline in tenths of a degree, counter-clockwise (the escapement): 900 runs
    // the text upward, 2700 downward. A canvas turns TextOut by it around the point given; the
    // extents it measures stay those of the unturned text.
    int Orientation() const { return FOrientation; }
    void SetOrientation(int v);
    void Assign(TPersistent* Source) override;
    QFont ToQFont() const;
private:
    String FName = QStringLiteral("Tahoma");
    int FHeight = -11;
    TColor FColor = clWindowText;
    TFontStyles FStyle = 0;
    int FCharset = 1;  // DEFAULT_CHARSET
    TFontPitch FPitch = TFontPitch::fpDefault;
    int FOrientation = 0;
};

class TPen : public TGraphicsObject {
    Q_OBJECT
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor v);
    int Width() const { return FWidth; }
    void SetWidth(int v);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle v);
    TPenMode Mode() const { return FMode; }
    void SetMode(TPenMode v);
    void Assign(TPersistent* Source) override;
private:
    TColor FColor = clBlack;
    int FWidth = 1;
    TPenStyle FStyle = psSolid;
    TPenMode FMode = pmCopy;
};

class TBitmap;
class TBrush : public TGraphicsObject {
    Q_OBJECT
public:
    ~TBrush() override;
    TColor Color() const { return FColor; }
    void SetColor(TColor v);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle v);
    // A pattern bitmap (copied) that fills instead of the colour; nullptr clears it.
    TBitmap* Bitmap() const { return FBitmap; }
    void SetBitmap(TBitmap* v);
    void Assign(TPersistent* Source) override;
private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
    TBitmap* FBitmap = nullptr;
};

class TGraphic;

class TCanvas : public TPersistent {
    Q_OBJECT
public:
    TCanvas();
    ~TCanvas() override;

    TFont* Font() const { return FFont; }
    void SetFont(TFont* v) { FFont->Assign(v); }
    TPen* Pen() const { return FPen; }
    void SetPen(TPen* v) { FPen->Assign(v); }
    TBrush* Brush() const { return FBrush; }
    void SetBrush(TBrush* v) { FBrush->Assign(v); }

    // The device context drawn into, prepared for text: its painter holds the canvas font, the
    // font colour as pen and the brush as opaque background (none for bsClear), which is what
    // DrawText on the DC uses. A canvas handed a caller's DC (SetHandle) draws there until
    // SetHandle(nullptr).
    HDC Handle();
    void SetHandle(HDC dc);
    bool HandleAllocated() const { return FDC != nullptr; }

    void MoveTo(int x, int y) { FPenPos = Point(x, y); }
    void LineTo(int x, int y);
    TPoint PenPos() const { return FPenPos; }
    void SetPenPos(TPoint p) { FPenPos = p; }
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3);
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    void Polygon(const QList<TPoint>& pts);
    void Polyline(const QList<TPoint>& pts);
    void DrawFocusRect(const TRect& r);

    void TextOut(int x, int y, const String& text);
    void TextRect(const TRect& r, int x, int y, const String& text);
    int TextWidth(const String& text);
    int TextHeight(const String& text);
    TPoint TextExtent(const String& text);

    void Draw(int x, int y, TGraphic* g);
    void StretchDraw(const TRect& r, TGraphic* g);
    void CopyRect(const TRect& dest, TCanvas* src, const TRect& srcRect);
    TColor Pixel(int x, int y);
    void SetPixel(int x, int y, TColor c);
    TRect ClipRect();

    // Low level: the painter with the canvas' font, pen and brush applied, or nullptr without a DC.
    QPainter* Painter();
    TNotifyEvent OnChange;

protected:
    // A canvas that owns its drawing surface (bitmap, control) makes its DC here on first use.
    virtual void CreateHandle() {}
    // Ends the canvas' own painter (the surface is about to be read or resized).
    void FreeOwnHandle();
    void SetOwnHandle(QPaintDevice* device);

private:
    void applyPen(QPainter* p);
    void applyBrush(QPainter* p);
    TFont* FFont;
    TPen* FPen;
    TBrush* FBrush;
    HDC FDC = nullptr;
    std::unique_ptr<QPainter> FOwnPainter;
    std::unique_ptr<TDeviceContext> FOwnDC;
    TPoint FPenPos;
};

class TGraphic : public TPersistent {
    Q_OBJECT
public:
    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int) {}
    virtual void SetHeight(int) {}
    bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool v) { FTransparent = v; Changed(); }
    virtual void LoadFromFile(const String& FileName) = 0;
    virtual void SaveToFile(const String& FileName) = 0;
    // The picture as a straight-alpha 32-bit image (what canvases draw).
    virtual QImage ToImage() const = 0;
    virtual void Draw(TCanvas* canvas, const TRect& r);
    TNotifyEvent OnChange;
protected:
    void Changed() { if (OnChange) OnChange(this); }
    bool FTransparent = false;
};

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };

class TBitmapCanvas;
class TBitmap : public TGraphic {
    Q_OBJECT
public:
    TBitmap();
    TBitmap(int w, int h);
    ~TBitmap() override;
    bool Empty() const override { return FImage.isNull() || FImage.width() == 0 || FImage.height() == 0; }
    int Width() const override { return FImage.width(); }
    int Height() const override { return FImage.height(); }
    void SetWidth(int v) override { SetSize(v, Height()); }
    void SetHeight(int v) override { SetSize(Width(), v); }
    void SetSize(int w, int h);
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat v);
    TCanvas* Canvas();
    // Row y, top row first: pf24bit rows are B,G,R bytes; pf32bit rows are 0xAARRGGBB words
    // (little-endian B,G,R,A bytes), straight alpha; rows are padded to 4 bytes.
    unsigned char* ScanLine(int y);
    TColor TransparentColor() const;
    void SetTransparentColor(TColor c);
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode m) { FTransparentMode = m; }
    void LoadFromFile(const String& FileName) override;
    void SaveToFile(const String& FileName) override;
    void Assign(TPersistent* Source) override;
    QImage ToImage() const override;
    void Draw(TCanvas* canvas, const TRect& r) override;
    // Direct access to the pixels; ends any drawing on the bitmap's canvas first.
    QImage& Image();
    void SetImage(const QImage& img);
    void Dormant() {}
    void FreeImage() {}
private:
    QImage::Format qtFormat() const;
    QImage FImage;
    friend class TBitmapCanvas;
    TPixelFormat FPixelFormat = pfDevice;
    TBitmapCanvas* FCanvas = nullptr;
    TColor FTransparentColor = clDefault;
    TTransparentMode FTransparentMode = tmAuto;
};

class TIcon : public TGraphic {
    Q_OBJECT
public:
    bool Empty() const override { return FImage.isNull(); }
    int Width() const override { return FImage.width(); }
    int Height() const override { return FImage.height(); }
    void LoadFromFile(const String& FileName) override;
    void SaveToFile(const String& FileName) override;
    void Assign(TPersistent* Source) override;
    QImage ToImage() const override { return FImage; }
    void SetImage(const QImage& img) { FImage = img.convertToFormat(QImage::Format_ARGB32); Changed(); }
private:
    QImage FImage;
};

// Holds one picture of any kind; LoadFromFile picks the kind by extension (.bmp, .jpg/.jpeg, .png, .ico).
class TPicture : public TPersistent {
    Q_OBJECT
public:
    ~TPicture() override;
    TGraphic* Graphic() const { return FGraphic; }
    // Takes a copy of v (nullptr clears).
    void SetGraphic(TGraphic* v);
    TBitmap* Bitmap();
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }
    void LoadFromFile(const String& FileName);
    void SaveToFile(const String& FileName);
    void Assign(TPersistent* Source) override;
    TNotifyEvent OnChange;
private:
    void take(TGraphic* g);
    TGraphic* FGraphic = nullptr;
};

// Raised when a picture file cannot be read or written.
#include "platform/rtl/SysUtils.h"
class EInvalidGraphic : public Exception { using Exception::Exception; };
