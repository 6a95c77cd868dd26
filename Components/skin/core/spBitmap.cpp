/*
 * Holds a 32-bit ARGB picture in one unpadded block of memory and draws, stretches and tiles it
 * onto other such bitmaps or onto device contexts. Drawing ends in drawToBitmap, where the mode
 * from drawMode picks a row routine of Kernels() for copying, keying or blending; drawToDC first
 * looks for a bitmap behind the context and otherwise goes through a temporary bitmap and the
 * painter. The canvas is a view of the same memory, so code that replaces the memory has to
 * release the canvas first. A process-wide list of living bitmaps leads from a device context back
 * to its bitmap. Links name a rectangle of a bitmap for later drawing and are stored apart from
 * its pixels.
 */
#include "Components/skin/core/spBitmap.h"
#include "platform/gui/core/Clipbrd.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using sppix::Kernels;
using Pixel = sppix::Pixel;

namespace {

// Rectangles that only touch share nothing: {0,0,10,10} and {10,0,20,10} give Left 10 and Right
// 10. The result is then the all-zero rectangle and not an inverted one, so a loop from Top to
// Bottom simply does not run.
TRect intersect(const TRect& a, const TRect& b)
{
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return TRect{};
    return r;
}

// Inverted rectangles count as empty too, which keeps negative sizes out of the drawing loops.
bool isEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

std::vector<TspBitmap*>& registry()
{
    // A function-local static is built on first use, here by the first bitmap's constructor. It is
    // therefore destroyed after a static bitmap, whose destructor still needs the list.
    static std::vector<TspBitmap*> list;
    return list;
}

// The painter's translation: logical (0, 0) lands on this device pixel.
TPoint deviceOffset(HDC dc)
{
    // Tile calls this without checking its context, so a null one has to give (0, 0) here.
    if (!dc || !dc->Painter)
        return TPoint{};
    const QTransform t = dc->Painter->transform();
    return Point(int(t.dx()), int(t.dy()));
}

// Takes the four bytes in the machine's own order, matching how the save methods write them.
qint32 readInt(TStream* s)
{
    qint32 v = 0;
    s->ReadBuffer(&v, 4);
    return v;
}

// Reads a name stored as an int32 character count and UTF-16 characters, checking the count
// against the bytes left so that a damaged stream cannot ask for gigabytes.
String readName(TStream* s)
{
    const qint32 n = readInt(s);
    const Int64 left = s->Size() - s->Position();
    if (n < 0 || Int64(n) * 2 > left)
        throw EReadError(QStringLiteral("Stream read error"));
    QString name(n, QChar());
    s->ReadBuffer(name.data(), Int64(n) * 2);
    return name;
}

// The counterpart of readName: the count is in UTF-16 units, so a character outside the basic
// plane counts as two and the byte length is always twice the count.
void writeName(TStream* s, const String& name)
{
    const qint32 n = qint32(name.size());
    s->WriteBuffer(&n, 4);
    s->WriteBuffer(name.constData(), Int64(n) * 2);
}

} // namespace

// ---- canvas over the bitmap's memory ----

class TspBitmap::Canvas_ : public TCanvas {
public:
    // The canvas keeps a bare pointer to its bitmap, which owns it and deletes it in its
    // destructor, so the pointer stays valid for the canvas's whole life.
    explicit Canvas_(TspBitmap* b) : FBitmap(b) {}
    void release()
    {
        // Both ends of the tie go together: the handle looks into pixels that are about to be
        // freed, and a leftover FDC would let FromDC match a context that no longer exists. The
        // canvas object itself stays and can get a new handle over new memory.
        FreeOwnHandle();
        FBitmap->FDC = nullptr;
    }

protected:
    void CreateHandle() override
    {
        // An empty bitmap has no memory to view, so no handle is set and FDC is left alone.
        if (FBitmap->Empty())
            return;
        // RGB32 so that text and shapes put their colour (and glyph coverage) into the colour
        // channels, as drawing on a device-independent section does.
        FView = QImage(reinterpret_cast<uchar*>(FBitmap->Bits()), FBitmap->Width(), FBitmap->Height(),
                       FBitmap->Width() * 4, QImage::Format_RGB32);
        // The handle refers to FView, which is a member for that reason: it has to live as long as
        // the handle does. Storing the handle in FDC is what makes FromDC find this bitmap.
        SetOwnHandle(&FView);
        FBitmap->FDC = Handle();
    }

private:
    TspBitmap* FBitmap;
    QImage FView;
};

// ---- TspBitmap ----

TspBitmap::TspBitmap() { registry().push_back(this); }

// The canvas is released while the pixels still exist, since the members, FBits among them, are
// destroyed only after this body has run.
TspBitmap::~TspBitmap()
{
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
    releaseCanvas();
    delete FCanvas;
}

void TspBitmap::releaseCanvas()
{
    if (FCanvas)
        FCanvas->release();
}

// The sign of a side is dropped, so -10 means 10. A zero side or the present size changes nothing
// and keeps the old pixels; a real change gives memory filled with zeros. Code that needs a blank
// bitmap therefore cannot rely on this call alone and has to use Clear.
void TspBitmap::SetSize(int AWidth, int AHeight)
{
    AWidth = std::abs(AWidth);
    AHeight = std::abs(AHeight);
    if (AWidth == 0 || AHeight == 0 || (AWidth == FWidth && AHeight == FHeight))
        return;
    // The canvas views FBits, so it has to let go before the memory is freed.
    releaseCanvas();
    FBits.reset();
    // The size is zeroed before the allocation and set again only after it, so a failure leaves a
    // 0 by 0 bitmap and not a size without memory behind it.
    FWidth = FHeight = 0;
    const std::size_t n = std::size_t(AWidth) * std::size_t(AHeight);
    FBits.reset(new (std::nothrow) Pixel[n]());
    if (!FBits)
        throw Exception(QStringLiteral("Can't allocate the DIB handle"));
    FWidth = AWidth;
    FHeight = AHeight;
}

// Outside the bitmap the result is 0, a fully transparent black; CheckingMasked relies on this
// when a link's rectangle reaches past its image.
TspBitmap::Pixel TspBitmap::PixelAt(int X, int Y) const
{
    if (Empty() || X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
        return 0;
    return ScanLine(Y)[X];
}

void TspBitmap::SetPixel(int X, int Y, Pixel Value)
{
    if (!Empty() && X >= 0 && Y >= 0 && X < FWidth && Y < FHeight)
        ScanLine(Y)[X] = Value;
}

// The image wraps FBits without copying, so it must not be used after this bitmap is resized,
// emptied or destroyed.
QImage TspBitmap::Image() const
{
    if (Empty())
        return QImage();
    return QImage(reinterpret_cast<uchar*>(FBits.get()), FWidth, FHeight, FWidth * 4, QImage::Format_ARGB32);
}

// Created on first use and owned by the bitmap. The same canvas object survives a change of size;
// only its handle is renewed.
TCanvas* TspBitmap::Canvas()
{
    if (!FCanvas)
        FCanvas = new Canvas_(this);
    return FCanvas;
}

TspBitmap* TspBitmap::FromDC(HDC DC)
{
    // A bitmap whose canvas was released has a null FDC, so a null context would match it by
    // mistake without this check.
    if (!DC)
        return nullptr;
    for (TspBitmap* b : registry())
        if (b->FDC == DC)
            return b;
    return nullptr;
}

void TspBitmap::Clear(Pixel Color)
{
    // The rows follow each other without padding, so the whole bitmap can be filled as one long
    // line.
    if (!Empty())
        Kernels().FillLine(FBits.get(), FWidth * FHeight, Color);
}

void TspBitmap::Assign(TPersistent* Source)
{
    if (auto* b = qobject_cast<TspBitmap*>(Source)) {
        if (b == this)
            return;
        // SetSize ignores a zero size, so an empty source has to be handled by freeing the memory
        // here. The name and the two drawing flags keep their values in this case.
        if (b->Empty()) {
            releaseCanvas();
            FBits.reset();
            FWidth = FHeight = 0;
            return;
        }
        SetSize(b->Width(), b->Height());
        std::memcpy(FBits.get(), b->Bits(), std::size_t(FWidth) * FHeight * 4);
        FName = b->FName;
        FTransparent = b->FTransparent;
        FAlphaBlend = b->FAlphaBlend;
        return;
    }
    // A picture hands the work on to the graphic it holds; one without a graphic leaves this
    // bitmap as it was.
    if (auto* pic = qobject_cast<TPicture*>(Source)) {
        if (pic->Graphic())
            Assign(pic->Graphic());
        return;
    }
    // The bitmap class is tested before TGraphic, from which it descends, as it needs its own
    // handling of alpha.
    if (auto* bmp = qobject_cast<TBitmap*>(Source)) {
        SetSize(bmp->Width(), bmp->Height());
        if (bmp->Empty())
            return;
        const QImage img = bmp->ToImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < FHeight; ++y)
            std::memcpy(ScanLine(y), img.constScanLine(y), std::size_t(FWidth) * 4);
        // Only a 32-bit source can carry alpha worth keeping, so it is searched for partial values
        // to decide on blending. The other formats become fully opaque.
        if (bmp->PixelFormat() == pf32bit)
            CheckingAlphaBlend();
        else
            SetAlpha(255);
        return;
    }
    if (auto* g = qobject_cast<TGraphic*>(Source)) {
        SetSize(g->Width(), g->Height());
        if (!g->Empty()) {
            DrawGraphic(g, TRect{0, 0, FWidth, FHeight});
            SetAlpha(255);
        }
        return;
    }
    TPersistent::Assign(Source);
}

// The target's own pixels are copied into a temporary bitmap, this bitmap is drawn over them in
// its usual mode, and the result goes back. Keyed or translucent places thus show what the target
// held, computed by the same row routines as any other draw.
void TspBitmap::AssignTo(TPersistent* Dest)
{
    if (auto* clipboard = qobject_cast<TClipboard*>(Dest)) {
        // The clipboard receives the bitmap a class-library bitmap would be given.
        TBitmap b;
        AssignTo(&b);
        clipboard->Assign(&b);
        return;
    }
    TBitmap* target = qobject_cast<TBitmap*>(Dest);
    if (auto* pic = qobject_cast<TPicture*>(Dest))
        target = pic->Bitmap();
    if (!target) {
        TPersistent::AssignTo(Dest);
        return;
    }
    // The row copies below move four bytes a pixel, so the format has to be set before the image
    // is touched.
    target->SetPixelFormat(pf32bit);
    target->SetSize(FWidth, FHeight);
    if (Empty())
        return;
    QImage& img = target->Image();
    TspBitmap tmp;
    tmp.SetSize(FWidth, FHeight);
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(tmp.ScanLine(y), img.constScanLine(y), std::size_t(FWidth) * 4);
    drawToBitmap(&tmp, TRect{0, 0, FWidth, FHeight}, TRect{0, 0, FWidth, FHeight});
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(img.scanLine(y), tmp.ScanLine(y), std::size_t(FWidth) * 4);
}

void TspBitmap::LoadFromResource(const String&, const String&) {}

void TspBitmap::LoadFromStream(TStream* Stream)
{
    // Everything is read and checked before the bitmap changes.
    const String name = readName(Stream);
    const qint32 w = readInt(Stream);
    const qint32 h = readInt(Stream);
    const Int64 aw = std::abs(Int64(w)), ah = std::abs(Int64(h));
    const Int64 left = Stream->Size() - Stream->Position();
    // Checked before allocating: a 10 by 10 picture needs 400 bytes, and with fewer left in the
    // stream the header is rejected.
    if (aw * ah * 4 > left)
        throw EReadError(QStringLiteral("Stream read error"));
    std::vector<Pixel> pixels(static_cast<std::size_t>(aw * ah));
    if (!pixels.empty())
        Stream->ReadBuffer(pixels.data(), aw * ah * 4);
    FName = name;
    if (aw == 0 || ah == 0)
        return;
    SetSize(int(aw), int(ah));
    std::memcpy(FBits.get(), pixels.data(), pixels.size() * 4);
    // A negative stored height marks rows kept bottom row first. SetSize dropped the sign, so the
    // rows are put in top-down order here.
    if (h < 0)
        FlipVert();
}

// Written in the order LoadFromStream reads: name, width, height, pixels. The height is never
// negative, so a reload does not flip the picture, and the transparency and blending flags are not
// stored.
void TspBitmap::SaveToStream(TStream* Stream)
{
    writeName(Stream, FName);
    const qint32 w = FWidth, h = FHeight;
    Stream->WriteBuffer(&w, 4);
    Stream->WriteBuffer(&h, 4);
    if (!Empty())
        Stream->WriteBuffer(FBits.get(), Int64(FWidth) * FHeight * 4);
}

// Reads a picture of palette indices: header, rows that may be run-length packed, and a palette in
// the last 768 bytes. Everything is decoded into local buffers, and SetSize comes last, so a
// damaged stream throws with the bitmap unchanged. An unaccepted first byte returns quietly, with
// the 128 header bytes already consumed.
void TspBitmap::LoadFromPcxStream(TStream* Stream)
{
    unsigned char hdr[128];
    const Int64 start = Stream->Position();
    const Int64 total = Stream->Size();
    if (total - start < 128 + 769)
        throw EReadError(QStringLiteral("Stream read error"));
    Stream->ReadBuffer(hdr, 128);
    if (hdr[0] != 10 && hdr[0] != 205)
        return;
    // The header stores 16-bit numbers low byte first. The corner coordinates are inclusive, hence
    // the + 1: columns 0 to 319 make a width of 320.
    auto u16 = [&](int o) { return int(hdr[o] | (hdr[o + 1] << 8)); };
    const int w = u16(8) - u16(4) + 1, h = u16(10) - u16(6) + 1;
    const int planes = std::max(1, int(hdr[65]));
    const int bytesPerLine = u16(66);
    if (w <= 0 || h <= 0 || bytesPerLine <= 0)
        throw EReadError(QStringLiteral("Stream read error"));
    const int lineBytes = bytesPerLine * planes;
    const Int64 dataLen = total - Stream->Position() - 768;
    // The header is checked before anything is allocated: a picture's side and size have their
    // limits, and the data must be able to hold every row (a run gives at most 63 bytes of a row
    // for two bytes of data; plain data gives a byte for a byte).
    constexpr Int64 kMaxSide = 16384, kMaxPixels = Int64(1) << 26;
    // The least data a row can take. With 100 bytes a row, packed data needs (100 + 62) / 63 = 2
    // runs, or 4 bytes; for very short rows the plain length is smaller, hence the min.
    const Int64 rowData = hdr[2] == 1 ? std::min<Int64>(lineBytes, 2 * ((Int64(lineBytes) + 62) / 63)) : lineBytes;
    if (w > kMaxSide || h > kMaxSide || Int64(w) * h > kMaxPixels || rowData * h > dataLen)
        throw EReadError(QStringLiteral("Stream read error"));
    std::vector<unsigned char> data(static_cast<std::size_t>(std::max<Int64>(0, dataLen)));
    if (!data.empty())
        Stream->ReadBuffer(data.data(), Int64(data.size()));
    unsigned char pal[768];
    Stream->ReadBuffer(pal, 768);
    std::vector<Pixel> pixels(static_cast<std::size_t>(w) * h);
    std::vector<unsigned char> line(static_cast<std::size_t>(lineBytes));
    std::size_t pos = 0;
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < lineBytes) {
            if (pos >= data.size())
                throw EReadError(QStringLiteral("Stream read error"));
            unsigned char b = data[pos++];
            int run = 1;
            // A byte with both top bits set is a count in its low six bits, followed by the value:
            // 197 then 9 gives five nines. A count of 0 adds nothing to the row, but the data
            // position still moves on, so the loop ends.
            if (hdr[2] == 1 && b >= 192) {
                run = b & 63;
                if (pos >= data.size())
                    throw EReadError(QStringLiteral("Stream read error"));
                b = data[pos++];
            }
            // A run never spills into the next row.
            run = std::min(run, lineBytes - x);
            std::fill_n(line.begin() + x, run, b);
            x += run;
        }
        // Palette entries are three bytes, red first, and become opaque pixels. Bytes of the row
        // beyond the width are padding or further planes and are passed over.
        for (int i = 0; i < w && i < lineBytes; ++i) {
            const unsigned char* c = pal + 3 * line[std::size_t(i)];
            pixels[std::size_t(y) * w + i] = 0xFF000000u | (Pixel(c[0]) << 16) | (Pixel(c[1]) << 8) | c[2];
        }
    }
    SetSize(w, h);
    std::memcpy(FBits.get(), pixels.data(), pixels.size() * 4);
}

// Only alpha from 1 to 254 asks for blending. A picture with nothing but 0 and 255 leaves the flag
// off, and the search stops at the first partial value.
void TspBitmap::CheckingAlphaBlend()
{
    FAlphaBlend = false;
    if (Empty())
        return;
    const Pixel* p = FBits.get();
    for (std::size_t i = 0, n = std::size_t(FWidth) * FHeight; i < n; ++i) {
        const Pixel a = p[i] >> 24;
        if (a != 0 && a != 255) {
            FAlphaBlend = true;
            return;
        }
    }
}

// Turns pixels near Color into the key value. Each channel may differ by at most 5, so a channel
// of 100 matches 95 to 105. Color is read in the pixel's channel order, red in bits 16 to 23. The
// matched pixels lose their own colour for good.
void TspBitmap::CheckingTransparent(TColor Color)
{
    FTransparent = false;
    if (Empty())
        return;
    const int cr = (Color >> 16) & 0xFF, cg = (Color >> 8) & 0xFF, cb = Color & 0xFF;
    Pixel* p = FBits.get();
    for (std::size_t i = 0, n = std::size_t(FWidth) * FHeight; i < n; ++i) {
        const int r = (p[i] >> 16) & 0xFF, g = (p[i] >> 8) & 0xFF, b = p[i] & 0xFF;
        if (std::abs(r - cr) < 6 && std::abs(g - cg) < 6 && std::abs(b - cb) < 6) {
            p[i] = 0x007F007F;
            FTransparent = true;
        }
    }
}

void TspBitmap::SetAlpha(std::uint8_t Alpha)
{
    if (!Empty())
        Kernels().SetAlphaLine(FBits.get(), FWidth * FHeight, Alpha);
}

void TspBitmap::SetAlpha(std::uint8_t Alpha, const TRect& R)
{
    if (Empty() || R.Width() == 0 || R.Height() == 0)
        return;
    // Cutting to the bitmap lets R reach over the edges; without an overlap the zero rectangle
    // makes the loop run no times.
    const TRect r = intersect(R, TRect{0, 0, FWidth, FHeight});
    for (int y = r.Top; y < r.Bottom; ++y)
        Kernels().SetAlphaLine(ScanLine(y) + r.Left, r.Width(), Alpha);
}

// Pixels with alpha 0 are skipped, which also keeps the key value written by CheckingTransparent
// from being recoloured and so no longer recognised. The alpha of the others is put back here, so
// f need only return a colour.
template <typename F>
void TspBitmap::forEachVisiblePixel(F f)
{
    if (Empty())
        return;
    Pixel* p = FBits.get();
    for (std::size_t i = 0, n = std::size_t(FWidth) * FHeight; i < n; ++i)
        if (p[i] >> 24)
            p[i] = (p[i] & 0xFF000000u) | (f(p[i]) & 0xFFFFFF);
}

void TspBitmap::ChangeBitmapBrightness(int DeltaBrightness)
{
    if (DeltaBrightness == 0)
        return;
    forEachVisiblePixel([DeltaBrightness](Pixel p) {
        // Each channel is held within 0 to 255 before it is shifted into place: 240 + 30 gives
        // 255, where an unclamped 270 would spill into the next channel.
        auto ch = [&](int sh) { return Pixel(std::clamp(int((p >> sh) & 0xFF) + DeltaBrightness, 0, 255)) << sh; };
        return ch(16) | ch(8) | ch(0);
    });
}

namespace {
// Takes the colour to hue, saturation and lightness, lets change edit them and converts back. The
// result has alpha 0, which forEachVisiblePixel replaces.
Pixel hslChange(Pixel p, const std::function<void(double&, double&, double&)>& change)
{
    double h, s, l;
    RGBToHSL(((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0, h, s, l);
    change(h, s, l);
    int r, g, b;
    HSLToRGB(h, s, l, r, g, b);
    return (Pixel(r) << 16) | (Pixel(g) << 8) | Pixel(b);
}
} // namespace

// 0 to 255 spans the whole colour circle, so both ends are red and 85 is a third of the way,
// green. Saturation and lightness stay, so greys do not change.
void TspBitmap::SetBitmapHue(int Hue)
{
    const double h = std::clamp(Hue, 0, 255) / 255.0;
    forEachVisiblePixel([h](Pixel p) { return hslChange(p, [h](double& H, double&, double&) { H = h; }); });
}

void TspBitmap::ChangeBitmapSat(int DeltaSat)
{
    if (DeltaSat == 0)
        return;
    // Saturation is clamped: wrapping would turn a strongly saturated colour grey.
    forEachVisiblePixel([DeltaSat](Pixel p) {
        return hslChange(p, [DeltaSat](double&, double& S, double&) {
            S = std::clamp(int(std::nearbyint(S * 255)) + DeltaSat, 0, 255) / 255.0;
        });
    });
}

void TspBitmap::ChangeBitmapHue(int DeltaHue)
{
    if (DeltaHue == 0)
        return;
    forEachVisiblePixel([DeltaHue](Pixel p) {
        return hslChange(p, [DeltaHue](double& H, double&, double&) {
            // Hue is a circle, so it wraps in 255 steps where saturation is clamped: 200 + 100
            // becomes 45, and 10 - 20 becomes 245.
            int v = int(std::nearbyint(H * 255)) + DeltaHue;
            if (v >= 256)
                v -= 255;
            if (v < 0)
                v += 255;
            H = v / 255.0;
        });
    });
}

void RGBToHSL(double R, double G, double B, double& H, double& S, double& L)
{
    // Inputs and results lie in 0 to 1. Magenta (1, 0, 1) has a maximum of 1 and a minimum of 0,
    // so L = 0.5 and S = 1; red is tested first, giving H = -1, then -1/6, and the last step lifts
    // it to 5/6.
    const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
    L = (mx + mn) / 2;
    // A grey has no hue, and leaving here also avoids a division by zero below.
    if (mx == mn) {
        S = 0;
        H = 0;
        return;
    }
    const double d = mx - mn;
    S = L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (R == mx)
        H = (G - B) / d;
    else if (G == mx)
        H = 2 + (B - R) / d;
    else
        H = 4 + (R - G) / d;
    H /= 6;
    if (H < 0)
        H += 1;
}

void HSLToRGB(double H, double S, double L, int& R, int& G, int& B)
{
    auto out = [](double v) { return std::clamp(int(std::nearbyint(v * 255)), 0, 255); };
    if (S == 0) {
        R = G = B = out(L);
        return;
    }
    // q and p are the highest and lowest channel values, and each channel reads the same curve a
    // third of the circle apart. For H = 1/3, S = 1, L = 0.5, q is 1 and p is 0: green falls on
    // the plateau, red and blue at the bottom, so the result is (0, 255, 0).
    const double q = L <= 0.5 ? L * (1 + S) : L + S - L * S;
    const double p = 2 * L - q;
    auto ch = [&](double t) {
        // Brings H + 1/3 and H - 1/3 back into one turn; it also makes a hue of 1 equal to 0.
        t = t - std::floor(t);
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    R = out(ch(H + 1.0 / 3));
    G = out(ch(H));
    B = out(ch(H - 1.0 / 3));
}

// ---- drawing ----

void TspBitmap::drawToBitmap(TspBitmap* Dst, const TRect& DstRect, const TRect& SrcRect, bool EvenRounding)
{
    if (!Dst || Empty() || Dst->Empty() || isEmpty(SrcRect) || isEmpty(DstRect))
        return;
    // The destination may reach outside the target and is cut to it, whereas a source rectangle
    // that leaves this bitmap draws nothing at all.
    const TRect clip = intersect(DstRect, TRect{0, 0, Dst->Width(), Dst->Height()});
    if (isEmpty(clip))
        return;
    if (SrcRect.Left < 0 || SrcRect.Top < 0 || SrcRect.Right > FWidth || SrcRect.Bottom > FHeight)
        return;
    const Mode mode = drawMode();
    const auto& k = Kernels();
    auto rowKernel = [&](const Pixel* s, Pixel* d, int n) {
        switch (mode) {
        case Mode::Copy: k.CopyLine(s, d, n); break;
        case Mode::Key: k.KeyLine(s, d, n); break;
        case Mode::Blend: k.BlendLine(s, d, n); break;
        }
    };
    const int sw = SrcRect.Width(), sh = SrcRect.Height(), dw = DstRect.Width(), dh = DstRect.Height();
    if (sw == dw && sh == dh) {
        // Rows in the order that keeps an overlapping copy inside one bitmap right.
        const int dy = SrcRect.Top - DstRect.Top, dx = SrcRect.Left - DstRect.Left;
        // Moving rows 0 to 9 down by 3 gives dy = -3. Row 12 must then take row 9 before row 9
        // itself is overwritten by row 6, so the rows run from the bottom up.
        const bool up = Dst == this && dy < 0;
        for (int i = 0; i < clip.Height(); ++i) {
            const int y = up ? clip.Bottom - 1 - i : clip.Top + i;
            rowKernel(ScanLine(y + dy) + clip.Left + dx, Dst->ScanLine(y) + clip.Left, clip.Width());
        }
        return;
    }
    std::vector<int> cols(static_cast<std::size_t>(dw)), rows(static_cast<std::size_t>(dh));
    auto indices = EvenRounding ? sppix::NearestIndicesEven : sppix::NearestIndices;
    // The tables cover the whole destination, not just the visible part, so cutting at the
    // target's edge does not change which source pixel lands where.
    indices(SrcRect.Left, sw, dw, cols.data());
    indices(SrcRect.Top, sh, dh, rows.data());
    const int cw = clip.Width();
    std::vector<Pixel> buf(static_cast<std::size_t>(cw));
    // Source rows start at 0, so -1 matches none and the first visible row is always fetched.
    int lastRow = -1;
    for (int y = clip.Top; y < clip.Bottom; ++y) {
        const int sy = rows[std::size_t(y - DstRect.Top)];
        Pixel* d = Dst->ScanLine(y) + clip.Left;
        // When enlarging, neighbouring rows often come from the same source row, and a plain copy
        // can repeat the row just written. Keying and blending cannot, as their result depends on
        // what lies below each row.
        if (mode == Mode::Copy && sy == lastRow && Dst != this) {
            std::memcpy(d, Dst->ScanLine(y - 1) + clip.Left, std::size_t(cw) * 4);
            continue;
        }
        // The picked pixels are reused while the source row stays the same. Within one bitmap they
        // are read again, since drawing may have changed that row meanwhile.
        if (sy != lastRow || Dst == this) {
            const Pixel* s = ScanLine(sy);
            for (int x = 0; x < cw; ++x)
                buf[std::size_t(x)] = s[cols[std::size_t(clip.Left - DstRect.Left + x)]];
        }
        lastRow = sy;
        rowKernel(buf.data(), d, cw);
    }
}

void TspBitmap::drawToDC(HDC DC, const TRect& DstRect, const TRect& SrcRect)
{
    if (!DC || Empty() || isEmpty(SrcRect) || isEmpty(DstRect))
        return;
    // A context over one of these bitmaps is bypassed and its memory written directly. The row
    // routines know nothing of the painter, so its translation is added by hand and its clipping
    // has no effect on this path.
    if (TspBitmap* target = FromDC(DC)) {
        const TPoint o = deviceOffset(DC);
        drawToBitmap(target, TRect{DstRect.Left + o.X, DstRect.Top + o.Y, DstRect.Right + o.X, DstRect.Bottom + o.Y},
                     SrcRect);
        return;
    }
    QPainter* p = DC->Painter;
    if (!p)
        return;
    // The destination pixels are read back where the device is an image, so that the blend and
    // the key use this bitmap's own arithmetic; a window cannot be read back and gets the
    // platform's blend of the same straight-alpha picture.
    TspBitmap tmp;
    tmp.SetSize(DstRect.Width(), DstRect.Height());
    // Taken before the flags are changed below, as the choice of path and the handling of the key
    // depend on the original mode.
    const Mode mode = drawMode();
    const bool readBack = mode != Mode::Copy && DC->Device && DC->Device->devType() == QInternal::Image;
    if (readBack) {
        const TPoint o = deviceOffset(DC);
        const QImage back = static_cast<QImage*>(DC->Device)
                                ->copy(DstRect.Left + o.X, DstRect.Top + o.Y, DstRect.Width(), DstRect.Height())
                                .convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < tmp.Height(); ++y)
            std::memcpy(tmp.ScanLine(y), back.constScanLine(y), std::size_t(tmp.Width()) * 4);
    }
    const bool keepBlend = FAlphaBlend, keepKey = FTransparent;
    if (!readBack && mode != Mode::Copy) {
        // Draw the picture with the key turned into alpha 0, blended by the painter.
        FAlphaBlend = FTransparent = false;
        // With both flags off, the scaled pixels reach tmp as they are, and not mixed with its
        // zeros.
        drawToBitmap(&tmp, TRect{0, 0, tmp.Width(), tmp.Height()}, SrcRect);
        FAlphaBlend = keepBlend;
        FTransparent = keepKey;
        if (mode == Mode::Key)
            for (int y = 0; y < tmp.Height(); ++y) {
                Pixel* r = tmp.ScanLine(y);
                // The key colour becomes transparent and the rest fully opaque, so the painter's
                // blend has the same effect as keying.
                for (int x = 0; x < tmp.Width(); ++x)
                    r[x] = (r[x] & 0xFFFFFF) == sppix::KeyColor ? 0 : (r[x] | 0xFF000000u);
            }
        p->save();
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->drawImage(DstRect.Left, DstRect.Top, tmp.Image());
        p->restore();
        return;
    }
    // Here tmp holds either the copied picture or the destination with the picture already merged
    // in. The colours are final, so they are wrapped without alpha and replace what is there.
    drawToBitmap(&tmp, TRect{0, 0, tmp.Width(), tmp.Height()}, SrcRect);
    const QImage colours(reinterpret_cast<const uchar*>(tmp.Bits()), tmp.Width(), tmp.Height(), tmp.Width() * 4,
                         QImage::Format_RGB32);
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(DstRect.Left, DstRect.Top, colours);
    p->restore();
}

// The overloads differ only in what they fill in: without a destination rectangle the source's
// size is used, so nothing is scaled, and without a source rectangle the whole bitmap is drawn. A
// null canvas is ignored.
void TspBitmap::Draw(HDC DC, int X, int Y) { Draw(DC, X, Y, TRect{0, 0, FWidth, FHeight}); }
void TspBitmap::Draw(HDC DC, int X, int Y, const TRect& SrcRect)
{
    drawToDC(DC, TRect{X, Y, X + SrcRect.Width(), Y + SrcRect.Height()}, SrcRect);
}
void TspBitmap::Draw(HDC DC, const TRect& DstRect) { drawToDC(DC, DstRect, TRect{0, 0, FWidth, FHeight}); }
void TspBitmap::Draw(HDC DC, const TRect& DstRect, const TRect& SrcRect) { drawToDC(DC, DstRect, SrcRect); }
void TspBitmap::Draw(TCanvas* Canvas, int X, int Y) { if (Canvas) Draw(Canvas->Handle(), X, Y); }
void TspBitmap::Draw(TCanvas* Canvas, int X, int Y, const TRect& SrcRect)
{
    if (Canvas)
        Draw(Canvas->Handle(), X, Y, SrcRect);
}
void TspBitmap::Draw(TCanvas* Canvas, const TRect& DstRect) { if (Canvas) Draw(Canvas->Handle(), DstRect); }
void TspBitmap::Draw(TCanvas* Canvas, const TRect& DstRect, const TRect& SrcRect)
{
    if (Canvas)
        Draw(Canvas->Handle(), DstRect, SrcRect);
}
void TspBitmap::Draw(TspBitmap* Bitmap, int X, int Y) { Draw(Bitmap, X, Y, TRect{0, 0, FWidth, FHeight}); }
void TspBitmap::Draw(TspBitmap* Bitmap, int X, int Y, const TRect& SrcRect)
{
    drawToBitmap(Bitmap, TRect{X, Y, X + SrcRect.Width(), Y + SrcRect.Height()}, SrcRect);
}
void TspBitmap::Draw(TspBitmap* Bitmap, const TRect& DstRect) { drawToBitmap(Bitmap, DstRect, TRect{0, 0, FWidth, FHeight}); }
void TspBitmap::Draw(TspBitmap* Bitmap, const TRect& DstRect, const TRect& SrcRect) { drawToBitmap(Bitmap, DstRect, SrcRect); }

namespace {
// The tile grid: tiles of SrcRect's size from DstRect's top-left, columns outer; a tile that is
// empty once cut to DstRect ends its column.
template <typename F>
void tileGrid(const TRect& DstRect, const TRect& SrcRect, F drawTile)
{
    const int tw = SrcRect.Width(), th = SrcRect.Height();
    if (tw <= 0 || th <= 0 || isEmpty(DstRect))
        return;
    // Rounded up: tiles 30 wide in 100 give nx = (100 + 29) / 30 = 4, with starts at 0, 30, 60 and
    // 90. The loop's extra step at 120 finds nothing visible and stops at once.
    const int nx = (DstRect.Width() + tw - 1) / tw, ny = (DstRect.Height() + th - 1) / th;
    for (int i = 0; i <= nx; ++i)
        for (int j = 0; j <= ny; ++j) {
            const TRect tile{DstRect.Left + i * tw, DstRect.Top + j * th, DstRect.Left + (i + 1) * tw,
                             DstRect.Top + (j + 1) * th};
            const TRect vis = intersect(tile, DstRect);
            if (isEmpty(vis))
                break;
            // A tile is never cut at its left or top, since the grid starts at DstRect's corner.
            // The source can therefore keep its own corner and shrink to the visible size: the
            // tile at 90 draws only its first 10 columns, unscaled.
            drawTile(tile, vis, TRect{SrcRect.Left, SrcRect.Top, SrcRect.Left + vis.Width(), SrcRect.Top + vis.Height()});
        }
}
} // namespace

void TspBitmap::Tile(HDC DC, const TRect& DstRect, const TRect& SrcRect)
{
    // The bitmap behind the context is looked up once for all tiles, instead of once a tile inside
    // drawToDC.
    TspBitmap* target = FromDC(DC);
    const TPoint o = deviceOffset(DC);
    tileGrid(DstRect, SrcRect, [&](const TRect&, const TRect& vis, const TRect& src) {
        if (target)
            drawToBitmap(target, TRect{vis.Left + o.X, vis.Top + o.Y, vis.Right + o.X, vis.Bottom + o.Y}, src, true);
        else
            drawToDC(DC, vis, src);
    });
}
void TspBitmap::Tile(TCanvas* Canvas, const TRect& DstRect, const TRect& SrcRect)
{
    if (Canvas)
        Tile(Canvas->Handle(), DstRect, SrcRect);
}
void TspBitmap::Tile(TspBitmap* Bitmap, const TRect& DstRect, const TRect& SrcRect)
{
    tileGrid(DstRect, SrcRect, [&](const TRect&, const TRect& vis, const TRect& src) { drawToBitmap(Bitmap, vis, src); });
}

// DstClip chooses tiles and does not cut them: one that touches it is drawn whole, even past
// DstRect, so with 30-wide tiles in a width of 100 the last runs to 120. An empty DstClip means no
// choice, and Tile does the work.
void TspBitmap::TileClip(HDC DC, const TRect& DstRect, const TRect& DstClip, const TRect& SrcRect)
{
    if (isEmpty(DstClip)) {
        Tile(DC, DstRect, SrcRect);
        return;
    }
    tileGrid(DstRect, SrcRect, [&](const TRect& tile, const TRect&, const TRect&) {
        if (!isEmpty(intersect(tile, DstClip)))
            drawToDC(DC, tile, TRect{SrcRect.Left, SrcRect.Top, SrcRect.Right, SrcRect.Bottom});
    });
}
void TspBitmap::TileClip(TCanvas* Canvas, const TRect& DstRect, const TRect& DstClip, const TRect& SrcRect)
{
    if (Canvas)
        TileClip(Canvas->Handle(), DstRect, DstClip, SrcRect);
}
void TspBitmap::TileClip(TspBitmap* Bitmap, const TRect& DstRect, const TRect& DstClip, const TRect& SrcRect)
{
    if (isEmpty(DstClip)) {
        Tile(Bitmap, DstRect, SrcRect);
        return;
    }
    tileGrid(DstRect, SrcRect, [&](const TRect& tile, const TRect&, const TRect&) {
        if (!isEmpty(intersect(tile, DstClip)))
            drawToBitmap(Bitmap, tile, SrcRect);
    });
}

// Puts Bitmap underneath this one: where this pixel is transparent the other shows, where it is
// opaque nothing changes, and between the two they are blended.
void TspBitmap::MergeDraw(TspBitmap* Bitmap, int X, int Y, const TRect& SrcRect)
{
    if (!Bitmap || Bitmap->Empty() || Empty())
        return;
    const TRect src = intersect(SrcRect, TRect{0, 0, Bitmap->Width(), Bitmap->Height()});
    const auto blend = Kernels().BlendPixel;
    for (int y = src.Top; y < src.Bottom; ++y) {
        // Offsets count from the uncut SrcRect, so trimming keeps the alignment: with SrcRect.Left
        // = -2 and X = 5, source column 0 lands in column 7.
        const int dy = Y + y - SrcRect.Top;
        if (dy < 0 || dy >= FHeight)
            continue;
        for (int x = src.Left; x < src.Right; ++x) {
            const int dx = X + x - SrcRect.Left;
            if (dx < 0 || dx >= FWidth)
                continue;
            Pixel& d = ScanLine(dy)[dx];
            const Pixel s = Bitmap->ScanLine(y)[x];
            const Pixel a = d >> 24;
            if (a == 0)
                d = s;
            else if (a != 255)
                d = blend(d, s);
        }
    }
}

void TspBitmap::DrawGraphic(TGraphic* Graphic, const TRect& DstRect)
{
    if (!Graphic || Empty())
        return;
    QImage tmp(FWidth, FHeight, QImage::Format_ARGB32);
    // Magenta marks what the graphic leaves uncovered. After painting, pixels still of that colour
    // are skipped and keep what this bitmap held, which also goes for pure magenta in the graphic
    // itself.
    tmp.fill(QColor(255, 0, 255));
    {
        QPainter p(&tmp);
        p.drawImage(QRect(DstRect.Left, DstRect.Top, DstRect.Width(), DstRect.Height()), Graphic->ToImage());
    }
    for (int y = 0; y < FHeight; ++y) {
        const Pixel* s = reinterpret_cast<const Pixel*>(tmp.constScanLine(y));
        Pixel* d = ScanLine(y);
        for (int x = 0; x < FWidth; ++x)
            if ((s[x] & 0xFFFFFF) != 0xFF00FF)
                d[x] = s[x];
    }
}

void TspBitmap::FillRect(const TRect& R, Pixel Color)
{
    if (Empty())
        return;
    const TRect r = intersect(R, TRect{0, 0, FWidth, FHeight});
    if (isEmpty(r))
        return;
    // With blending on, Color's own alpha decides how much of the old pixels remains; otherwise
    // Color replaces them, alpha included.
    if (FAlphaBlend) {
        std::vector<Pixel> row(static_cast<std::size_t>(r.Width()), Color);
        for (int y = r.Top; y < r.Bottom; ++y)
            Kernels().BlendLine(row.data(), ScanLine(y) + r.Left, r.Width());
        return;
    }
    for (int y = r.Top; y < r.Bottom; ++y)
        Kernels().FillLine(ScanLine(y) + r.Left, r.Width(), Color);
}

void TspBitmap::FlipVert()
{
    if (Empty())
        return;
    std::vector<Pixel> tmp(static_cast<std::size_t>(FWidth));
    // Half the height, rounded down, is enough: with 5 rows, 0 swaps with 4 and 1 with 3, and the
    // middle row stays.
    for (int i = 0; i < FHeight / 2; ++i) {
        Pixel* a = ScanLine(i);
        Pixel* b = ScanLine(FHeight - 1 - i);
        std::memcpy(tmp.data(), a, std::size_t(FWidth) * 4);
        std::memcpy(a, b, std::size_t(FWidth) * 4);
        std::memcpy(b, tmp.data(), std::size_t(FWidth) * 4);
    }
}

// Mirrors the picture and fades it out downwards by lowering alpha; the colours stay. For 100
// rows, D = 3 and alpha 255, row 0 gets 255 / 3 = 85, row 25 gets 128 / 3 = 42, and from row 50 on
// the factor is zero or negative, so alpha is 0.
void TspBitmap::reflect(int D)
{
    if (Empty())
        return;
    FlipVert();
    for (int i = 0; i < FHeight; ++i) {
        const double k = 1.0 - 2.0 * i / FHeight;
        Pixel* row = ScanLine(i);
        for (int x = 0; x < FWidth; ++x) {
            const Pixel a = row[x] >> 24;
            if (!a)
                continue;
            const int na = std::max(0, int(std::nearbyint(k * a)) / D);
            row[x] = (row[x] & 0xFFFFFF) | (Pixel(na) << 24);
        }
    }
}

// The divisor sets how strong the mirror image starts: an opaque pixel begins at 85 here, at 63
// with 4 and at 127 with 2.
void TspBitmap::Reflection() { reflect(3); }
void TspBitmap::Reflection2() { reflect(4); }
void TspBitmap::Reflection3() { reflect(2); }

// The caller receives a new link and has to dispose of it, as the bitmap keeps no record of it.
TspBitmapLink* TspBitmap::GetBitmapLink(const TRect& R)
{
    auto* l = new TspBitmapLink;
    l->SetImage(this);
    l->SetRect(R);
    l->SetName(FName);
    return l;
}

// Reads four whole numbers in the order left, top, right, bottom, so "(1, 2, 30, 40)" gives {1, 2,
// 30, 40}, and further numbers are ignored. Fewer than four, or a word such as in "Left=1", gives
// a link with an empty rectangle and not a null result.
TspBitmapLink* TspBitmap::GetBitmapLink(const String& RectText)
{
    static const QString delims = QStringLiteral(" (),:;=");
    QList<int> values;
    QString token;
    bool ok = true;
    auto flush = [&] {
        // Delimiters in a row, such as a comma and a space, leave an empty token, which must not
        // count as a bad number.
        if (token.isEmpty())
            return;
        bool good = false;
        const int v = token.toInt(&good);
        if (!good)
            ok = false;
        values.append(v);
        token.clear();
    };
    for (QChar c : RectText) {
        if (delims.contains(c))
            flush();
        else
            token += c;
    }
    // The last number may end with the text and not with a delimiter, so it is still waiting here.
    flush();
    TRect r;
    if (ok && values.size() >= 4)
        r = TRect{values[0], values[1], values[2], values[3]};
    return GetBitmapLink(r);
}

// ---- TspBitmapLink ----

bool TspBitmapLink::Assigned() const { return FImage && FRect.Width() * FRect.Height() > 0; }

void TspBitmapLink::Assign(TPersistent* Source)
{
    auto* l = qobject_cast<TspBitmapLink*>(Source);
    if (!l) {
        TPersistent::Assign(Source);
        return;
    }
    // The image is shared, not copied: both links then draw from the same bitmap.
    FImage = l->FImage;
    FRect = l->FRect;
    FName = l->FName;
    FMaskedBorder = l->FMaskedBorder;
    FMaskedAngles = l->FMaskedAngles;
    FMasked = l->FMasked;
}

void TspBitmapLink::Draw(TspBitmap* Bitmap, int X, int Y)
{
    // A link without an image or with an empty rectangle draws nothing, so callers need not test
    // it first.
    if (FImage && !FImage->Empty() && FRect.Width() > 0 && FRect.Height() > 0)
        FImage->Draw(Bitmap, X, Y, FRect);
}

void TspBitmapLink::Draw(TCanvas* Canvas, int X, int Y)
{
    if (FImage && !FImage->Empty() && FRect.Width() > 0 && FRect.Height() > 0)
        FImage->Draw(Canvas, X, Y, FRect);
}

// Records in which zones of the rectangle see-through pixels occur: corners, edges or the middle.
// Margin holds the thickness of each side, not coordinates: in a width of 10, Left 3 and Right 2
// make columns 0 to 2 and 8 to 9 the sides. The flags describe the pixels at the time of the call,
// so a changed image or rectangle needs a new one.
void TspBitmapLink::CheckingMasked(const TRect& Margin)
{
    FMaskedBorder = FMaskedAngles = FMasked = false;
    if (!FImage)
        return;
    const int W = FRect.Width(), H = FRect.Height();
    const bool noMargins = Margin.Left == 0 && Margin.Top == 0 && Margin.Right == 0 && Margin.Bottom == 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Pixel p = FImage->PixelAt(FRect.Left + x, FRect.Top + y);
            // The key value or an alpha below 255 counts as see-through; 0x33333333 is exempt
            // although its alpha is only 0x33.
            if (p == 0x33333333 || !(p == 0x007F007F || (p >> 24) < 255))
                continue;
            if (noMargins) {
                FMasked = true;
                continue;
            }
            const bool left = x < Margin.Left, right = x >= W - Margin.Right;
            const bool top = y < Margin.Top, bottom = y >= H - Margin.Bottom;
            if ((left || right) && (top || bottom))
                FMaskedAngles = true;
            else if (left || right || top || bottom)
                FMaskedBorder = true;
            else
                FMasked = true;
        }
}

// Stores only the name and the rectangle. After loading, the image and the three mask flags still
// have their earlier values.
void TspBitmapLink::SaveToStream(TStream* Stream)
{
    writeName(Stream, FName);
    const qint32 v[4] = {FRect.Left, FRect.Top, FRect.Right, FRect.Bottom};
    Stream->WriteBuffer(v, 16);
}

void TspBitmapLink::LoadFromStream(TStream* Stream)
{
    // Name and rectangle are both read before either is stored, so an exception while reading
    // leaves the link as it was.
    const String name = readName(Stream);
    qint32 v[4];
    Stream->ReadBuffer(v, 16);
    FName = name;
    FRect = TRect{v[0], v[1], v[2], v[3]};
}
