#include "Components/transcode/core/FormatConverter.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "platform/gui/core/Graphics.h"
#include "platform/rtl/SysUtils.h"
#include <QImage>
#include <algorithm>
#include <cstring>

namespace {
// The bitmap format -> its bits per pixel and the RGB side's pixel format, in the byte order of
// the bitmap's rows. An 8-bit pixel is a direct colour of 3 bits red (lowest), 3 bits green and
// 2 bits blue (BGR8): its 256 values are the colour table of an indexed picture. The 15- and
// 16-bit rows also keep red in the lowest bits (BGR555, BGR565); Qt's 16-bit pictures keep it in
// the highest, so red and blue change places between the rows and the bitmap.
struct TBitmapFormat {
    TPixelFormat Format;
    int Bits;
    AVPixelFormat PixFmt;
    QImage::Format QtFormat;
};
const TBitmapFormat BitmapFormats[] = {
    {pf8bit, 8, AV_PIX_FMT_BGR8, QImage::Format_Indexed8},
    {pf15bit, 16, AV_PIX_FMT_BGR555LE, QImage::Format_RGB555},
    {pf16bit, 16, AV_PIX_FMT_BGR565LE, QImage::Format_RGB16},
    {pf24bit, 24, AV_PIX_FMT_BGR24, QImage::Format_BGR888},
    {pf32bit, 32, AV_PIX_FMT_BGRA, QImage::Format_ARGB32},
};

const TBitmapFormat* FindFormat(TPixelFormat AFormat)
{
    for (const TBitmapFormat& f : BitmapFormats)
        if (f.Format == AFormat)
            return &f;
    return nullptr;
}

QImage::Format QtFormatOf(TPixelFormat AFormat) { return FindFormat(AFormat)->QtFormat; }

// The colour of each 3:3:2 value, every channel stretched to 0..255.
const QList<QRgb>& Bgr8Colours()
{
    static const QList<QRgb> table = [] {
        QList<QRgb> t;
        for (int v = 0; v < 256; ++v)
            t << qRgb(((v & 7) * 255 + 3) / 7, (((v >> 3) & 7) * 255 + 3) / 7, (v >> 6) * 85);
        return t;
    }();
    return table;
}

// A colour to its 3:3:2 value: the top bits of each channel.
uint8_t Bgr8Of(QRgb c) { return uint8_t((qBlue(c) >> 6) << 6 | (qGreen(c) >> 5) << 3 | (qRed(c) >> 5)); }

// One row of 16-bit pixels with red and blue exchanged (5 bits each; green keeps its place).
void SwapRedBlue16(const uint8_t* AFrom, uint8_t* ATo, int APixels, bool AFifteen)
{
    for (int x = 0; x < APixels; ++x) {
        uint16_t v;
        std::memcpy(&v, AFrom + 2 * x, 2);
        v = AFifteen ? uint16_t((v & 0x1f) << 10 | (v & 0x3e0) | (v >> 10 & 0x1f))
                     : uint16_t((v & 0x1f) << 11 | (v & 0x7e0) | (v >> 11));
        std::memcpy(ATo + 2 * x, &v, 2);
    }
}
} // namespace

TFormatConverter::TFormatConverter() : FBitmap(new TBitmap())
{
    FBitmap->Canvas()->Brush()->SetStyle(bsClear);
    ResetFormat();
}

TFormatConverter::~TFormatConverter() = default;

void TFormatConverter::ResetFormat()
{
    FDIB = TDIBInfo();
    FRGBPicture = TPictureRef();
    FRGBPictureRef = TPictureRef();
    FWidth = FHeight = 0;
    const TBitmapFormat* f = FindFormat(FBMPPixFmt);
    FBitsPixel = f->Bits;
    FAVPixFmt = f->PixFmt;
    FBitmap->SetPixelFormat(FBitsPixel == 32 ? pf32bit : pf24bit);
}

void TFormatConverter::SetBitsPixel(int v)
{
    switch (v) {
    case 8: SetBMPPixFmt(pf8bit); break;
    case 15: SetBMPPixFmt(pf15bit); break;
    case 16: SetBMPPixFmt(pf16bit); break;
    case 24: SetBMPPixFmt(pf24bit); break;
    case 32: SetBMPPixFmt(pf32bit); break;
    default: throw Exception(QStringLiteral("Invalid BitsPixel %1").arg(v));
    }
}

void TFormatConverter::SetBMPPixFmt(TPixelFormat v)
{
    if (!FindFormat(v))
        throw Exception(QStringLiteral("Invalid BMPPixFmt %1").arg(int(v)));
    if (v == FBMPPixFmt)
        return;
    FBMPPixFmt = v;
    ResetFormat();
}

bool TFormatConverter::EnsureRGB(int AWidth, int AHeight)
{
    int row = RowBytes(AWidth);
    int size = row * AHeight;
    if (size > FRGBBufSize) {
        FRGBBuffer.reset();
        FRGBBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(size_t(size) + 64)));
        FRGBBufSize = FRGBBuffer ? size : 0;
        if (!FRGBBuffer)
            return false;
    }
    FRGBPicture = TPictureRef();
    FRGBPicture.data[0] = FRGBBuffer.get();
    FRGBPicture.linesize[0] = row;
    FWidth = AWidth;
    FHeight = AHeight;
    return true;
}

bool TFormatConverter::PictureToRGB(const uint8_t* const AData[4], const int ALineSize[4], int APixFmt,
                                    bool ACopyToBitmap, int AHeight, int AWidth)
{
    if (FBitmap->Width() != AWidth || FBitmap->Height() != AHeight)
        FBitmap->SetSize(AWidth, AHeight);
    // The caller's picture serves as it is when it already has the bitmap's layout.
    if (APixFmt == FAVPixFmt && AWidth % 2 == 0 && AHeight % 2 == 0 && ALineSize[0] == RowBytes(AWidth)) {
        FRGBPictureRef = TPictureRef();
        FRGBPictureRef.data[0] = const_cast<uint8_t*>(AData[0]);
        FRGBPictureRef.linesize[0] = ALineSize[0];
        FWidth = AWidth;
        FHeight = AHeight;
    } else {
        if (!EnsureRGB(AWidth, AHeight)) {
            FLastErrMsg = QStringLiteral("Out of memory");
            return false;
        }
        // The cached context is freed by the call when it does not fit: it gives back the one to keep.
        FtoRGB_convert_ctx.reset(ff::sws_getCachedContext(FtoRGB_convert_ctx.release(), AWidth, AHeight, AVPixelFormat(APixFmt),
                                                          AWidth, AHeight, FAVPixFmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!FtoRGB_convert_ctx) {
            FLastErrMsg = QStringLiteral("Cannot initialize the toRGB conversion context");
            return false;
        }
        ff::sws_scale(FtoRGB_convert_ctx.get(), AData, ALineSize, 0, AHeight, FRGBPicture.data, FRGBPicture.linesize);
        FRGBPictureRef = FRGBPicture;
    }
    FDIB.Type = 0;
    FDIB.Width = AWidth;
    FDIB.Height = AHeight;
    FDIB.WidthBytes = FRGBPictureRef.linesize[0];
    FDIB.Planes = 1;
    FDIB.BitsPixel = FBitsPixel;
    FDIB.Bits = FRGBPictureRef.data[0];
    if (ACopyToBitmap)
        RGBToBitmap();
    return true;
}

void TFormatConverter::RGBToBitmap()
{
    if (!FRGBPictureRef.data[0])
        throw Exception("Assertion failed: no RGB picture");
    const int line = FRGBPictureRef.linesize[0];
    if (FBitsPixel == 24 || FBitsPixel == 32) {
        for (int y = 0; y < FHeight; ++y)
            std::memcpy(FBitmap->ScanLine(y), FRGBPictureRef.data[0] + size_t(y) * size_t(line),
                        size_t(std::min(line, FWidth * FBitsPixel / 8)));
        FBitmap->Image();   // the pixels changed behind the canvas
        return;
    }
    // Depths the bitmap keeps in another layout go through a picture of their own.
    if (FBMPPixFmt == pf8bit) {
        QImage img(FRGBPictureRef.data[0], FWidth, FHeight, line, QtFormatOf(FBMPPixFmt));
        img.setColorTable(Bgr8Colours());
        FBitmap->SetImage(img.copy());
        return;
    }
    QImage img(FWidth, FHeight, QtFormatOf(FBMPPixFmt));
    for (int y = 0; y < FHeight; ++y)
        SwapRedBlue16(FRGBPictureRef.data[0] + size_t(y) * size_t(line), img.scanLine(y), std::min(FWidth, line / 2),
                      FBMPPixFmt == pf15bit);
    FBitmap->SetImage(img);
}

void TFormatConverter::BitmapToRGB()
{
    if (!FRGBPictureRef.data[0])
        throw Exception("Assertion failed: no RGB picture");
    const int line = FRGBPictureRef.linesize[0];
    if (FBitsPixel == 24 || FBitsPixel == 32) {
        for (int y = 0; y < FHeight && y < FBitmap->Height(); ++y)
            std::memcpy(FRGBPictureRef.data[0] + size_t(y) * size_t(line), FBitmap->ScanLine(y),
                        size_t(std::min(line, FWidth * FBitsPixel / 8)));
        return;
    }
    if (FBMPPixFmt == pf8bit) {
        const QImage img = FBitmap->ToImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < FHeight && y < img.height(); ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            uint8_t* to = FRGBPictureRef.data[0] + size_t(y) * size_t(line);
            for (int x = 0; x < FWidth && x < img.width() && x < line; ++x)
                to[x] = Bgr8Of(from[x]);
        }
        return;
    }
    const QImage img = FBitmap->ToImage().convertToFormat(QtFormatOf(FBMPPixFmt));
    for (int y = 0; y < FHeight && y < img.height(); ++y)
        SwapRedBlue16(img.constScanLine(y), FRGBPictureRef.data[0] + size_t(y) * size_t(line),
                      std::min({FWidth, img.width(), line / 2}), FBMPPixFmt == pf15bit);
}

bool TFormatConverter::RGBToPicture(uint8_t* const AData[4], const int ALineSize[4], int APixFmt, int AHeight, int AWidth)
{
    FfromRGB_convert_ctx.reset(ff::sws_getCachedContext(FfromRGB_convert_ctx.release(), AWidth, AHeight, FAVPixFmt, AWidth,
                                                        AHeight, AVPixelFormat(APixFmt), SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!FfromRGB_convert_ctx) {
        FLastErrMsg = QStringLiteral("Cannot initialize the fromRGB conversion context");
        return false;
    }
    ff::sws_scale(FfromRGB_convert_ctx.get(), FRGBPictureRef.data, FRGBPictureRef.linesize, 0, AHeight, AData, ALineSize);
    return true;
}
