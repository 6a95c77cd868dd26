#pragma once
// The skin's picture files: BMP read and written by our own code (1, 4, 8 bit with a palette,
// 16, 24 and 32 bit, BI_RGB and BI_BITFIELDS, info headers of 40, 108 and 124 bytes, bottom-up
// and top-down rows), JPEG through the platform's libjpeg picture, and ".cur" cursor files.
// Every size read from the bytes is checked against the bytes there are, and a picture is at most
// 16384 pixels a side and 2^26 pixels: anything else raises EInvalidGraphic with nothing changed.
#include "platform/gui/core/Graphics.h"
#include <QByteArray>
#include <QImage>
#include <QList>

constexpr int kSpMaxPictureSide = 16384;
constexpr qint64 kSpMaxPicturePixels = qint64(1) << 26;
// What loading one skin may hold in memory at once: the inflated image, every decoded picture and
// cursor, and the copies made of them (a decoder's own picture before it is converted, the 32-bit
// copies the frame's painters make of the frame pictures). Pixels count at the 4 bytes they may
// take. A skin we ship costs about 4 MiB; a 1-bit picture of 8 KB in a file can cost 250 MiB.
constexpr qint64 kSpMaxSkinLoadBytes = qint64(64) << 20;

// A picture that would take the skin past its budget.
class ESpPictureBudgetError : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};

// What one skin load has taken: each decoder charges a picture (and the copies made of it) before
// it allocates it, and a picture that would pass the budget raises ESpPictureBudgetError instead.
class TSpPictureBudget {
public:
    explicit TSpPictureBudget(qint64 Bytes = kSpMaxSkinLoadBytes) : FTotal(Bytes) {}
    // A picture of Width x Height held Copies times at 4 bytes a pixel.
    void Charge(qint64 Width, qint64 Height, int Copies = 1);
    // Bytes held for the load that are no picture (the inflated image).
    void ChargeBytes(qint64 Bytes, const QString& What);
    qint64 Used() const { return FUsed; }
    qint64 Total() const { return FTotal; }
    qint64 Left() const { return FTotal - FUsed; }

private:
    qint64 FTotal, FUsed = 0;
};

// One BMP file from Data at Pos into Bitmap; Pos moves past the file (its size field when that
// is plausible, else the end of its pixel rows). A 0 x 0 BMP gives an empty bitmap. The bitmap
// keeps the file's depth: pf1bit, pf4bit, pf8bit (pixels held as 32-bit colours), pf24bit, or
// pf32bit with the fourth byte as straight alpha.
// Copies: how many times the picture will be held (the frame pictures also as the painters' 32-bit
// copies), charged to Budget with the picture.
void SpReadBmp(const QByteArray& Data, qsizetype& Pos, TBitmap* Bitmap, TSpPictureBudget* Budget = nullptr,
               int Copies = 1);
// A complete BMP file of Bitmap at its depth (pf1/4/8bit with a palette built from the pixels,
// falling back to 24 bit when they hold too many colours; pf32bit with alpha; any other 24 bit).
// An empty bitmap gives a 0 x 0 file.
QByteArray SpWriteBmp(TBitmap* Bitmap);
// A JPEG file's bytes decoded into Bitmap (24 bit); the size in the frame header is checked first.
// The decoder's own picture is charged as one more copy: it is converted after decoding.
void SpDecodeJpeg(const QByteArray& Data, TBitmap* Bitmap, TSpPictureBudget* Budget = nullptr, int Copies = 1);
// A picture file by its signature: "BM" a BMP, FF D8 FF a JPEG; neither: JPEG when the name says
// so (IsJpegFileName), else BMP.
void SpDecodePictureFile(const QByteArray& Data, const String& FileName, TBitmap* Bitmap,
                         TSpPictureBudget* Budget = nullptr, int Copies = 1);

// A ".cur" file: the first image of the icon container, with its hotspot. Its picture is charged
// twice: it is decoded, then converted to 32 bits with alpha.
struct TSpCursorImage {
    QImage Image;  // ARGB32
    int HotX = 0, HotY = 0;
};
TSpCursorImage SpReadCursor(const QByteArray& Data, TSpPictureBudget* Budget = nullptr);
// An animated cursor (".ani") step by step: the picture each step shows and how long, in
// milliseconds (the file counts sixtieths of a second; a step of 0 lasts one). A plain cursor
// file gives one step of 0 ms.
struct TSpCursorAnimation {
    QList<TSpCursorImage> Steps;
    QList<int> Ms;
};
TSpCursorAnimation SpReadCursorAnimation(const QByteArray& Data, TSpPictureBudget* Budget = nullptr);
