/*
 * Decodes BMP, JPEG and cursor bytes into bitmaps or images, and writes bitmaps back as BMP. BMP
 * files and the non-PNG cursor images go through one DIB decoder, while an animated cursor is
 * first split into frames that are then read like single cursor files. The picture's size is taken
 * from its header and passed through checkSize before pixel memory is allocated, so an oversized
 * header fails early. When the caller supplies a budget object, that object keeps a running total
 * across calls, so the order of loading decides which picture exceeds it. Malformed data ends in
 * an exception, and a target TBitmap is assigned only after decoding succeeds.
 */
#include "Components/skin/core/spBmp.h"
#include "Components/skin/core/spCoreUtils.h"
#include "platform/gui/core/Jpeg.h"
#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QtEndian>
#include <cstring>
#include <algorithm>
#include <functional>

namespace {
// Does not return, so the checks below can go on to use the values they have just tested.
[[noreturn]] void damaged(const char* what)
{
    throw EInvalidGraphic(QStringLiteral("Bitmap image is not valid: %1").arg(QLatin1String(what)));
}

// These read byte by byte position without needing alignment, which matters because headers may
// start at any offset in the data. The caller must have checked that the bytes exist.
quint32 u32(const uchar* p) { return qFromLittleEndian<quint32>(p); }
qint32 s32(const uchar* p) { return qFromLittleEndian<qint32>(p); }
quint16 u16(const uchar* p) { return qFromLittleEndian<quint16>(p); }

// Zero sides pass, since an empty picture is valid for some callers. Both sides are bounded before
// the product is formed, and the budget is charged only for a size within the limits. A null
// budget means no accounting.
void checkSize(qint64 w, qint64 h, TSpPictureBudget* budget = nullptr, int copies = 1)
{
    if (w < 0 || h < 0 || w > kSpMaxPictureSide || h > kSpMaxPictureSide || w * h > kSpMaxPicturePixels)
        damaged("picture size out of range");
    if (budget)
        budget->Charge(w, h, copies);
}

// Rounds up, so 1 byte reports as 1 MiB and 1048577 bytes as 2 MiB; used for messages, not for the
// accounting itself.
qint64 mib(qint64 bytes) { return (bytes + (qint64(1) << 20) - 1) >> 20; }

void setBitmap(TBitmap* b, const QImage& img, TPixelFormat pf)
{
    // An empty picture clears the target but still sets the pixel format, so the depth read from
    // the file is kept.
    if (img.isNull() || img.width() == 0 || img.height() == 0) {
        b->Assign(nullptr);
        b->SetPixelFormat(pf);
        return;
    }
    b->SetImage(img);
    b->SetPixelFormat(pf);
}

// The mask's lowest set bit and its width, to scale a channel to 0..255.
struct Channel {
    // For the mask 0x7C00 the constructor finds shift 10 and bits 5. A zero mask must skip the
    // loops, because the first one would never meet a set bit.
    quint32 mask = 0;
    int shift = 0, bits = 0;
    explicit Channel(quint32 m = 0) : mask(m)
    {
        if (!m)
            return;
        while (!(m & 1)) { m >>= 1; ++shift; }
        while (m & 1) { m >>= 1; ++bits; }
    }
    // Returns -1 for an absent channel, which lets the caller tell missing alpha from alpha 0.
    // Otherwise it scales with rounding: a 5-bit value of 16 gives (16 * 255 + 15) / 31 = 132.
    int get(quint32 v) const
    {
        if (!mask)
            return -1;
        const quint32 x = (v & mask) >> shift;
        // A 32-bit wide mask is handled apart because shifting a 32-bit value by 32 is undefined.
        const quint32 max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
        return int((quint64(x) * 255 + max / 2) / max);
    }
};

// A DIB (info header, palette, rows) at p with `avail` bytes. `pixelOffset` is where the rows
// start (relative to p), or -1 right after the palette. With `andMask` (a cursor) the height in
// the header counts both the colour rows and the 1-bit mask rows below them. Returns the number
// of bytes the rows end at, relative to p.
qint64 readDib(const uchar* p, qint64 avail, qint64 pixelOffset, QImage& out, TPixelFormat& pf, bool andMask,
               TSpPictureBudget* budget, int copies)
{
    // The size field needs 4 bytes, and the whole header must be present before its other fields
    // are read.
    if (avail < 4)
        damaged("truncated header");
    const quint32 hsize = u32(p);
    if (hsize != 40 && hsize != 108 && hsize != 124 && hsize != 52 && hsize != 56)
        damaged("unknown header");
    if (avail < hsize)
        damaged("truncated header");
    const qint32 w = s32(p + 4);
    qint32 hRaw = s32(p + 8);
    const int bpp = u16(p + 14);
    const quint32 compression = u32(p + 16);
    quint32 colorsUsed = u32(p + 32);
    // A negative height means rows stored from the top. It is widened to 64 bits before negation,
    // since the smallest 32-bit value has no positive counterpart.
    bool topDown = hRaw < 0;
    qint64 h = topDown ? -qint64(hRaw) : hRaw;
    // A 32 x 32 cursor has 64 in its height field. Its rows are read from the bottom up whatever
    // the sign was.
    if (andMask) {
        h /= 2;
        topDown = false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        damaged("unsupported bit count");
    // Only uncompressed rows (0) and explicit channel masks (3) are accepted, the latter just for
    // 16 and 32 bits.
    if (compression != 0 && !(compression == 3 && (bpp == 16 || bpp == 32)))
        damaged("unsupported compression");
    // A cursor's picture is converted to 32 bits with alpha once decoded: two copies at once.
    checkSize(w, h, budget, andMask ? copies + 1 : copies);
    qint64 pos = hsize;
    quint32 masks[4] = {0, 0, 0, 0};
    if (compression == 3) {
        // Headers of 52 bytes or more hold the masks at offset 40, with an alpha mask from 56
        // bytes on. After a 40-byte header three masks follow as separate data, so pos must step
        // over them to reach the rows; alpha then stays 0 and the pixels come out opaque.
        if (hsize >= 52) {
            for (int i = 0; i < (hsize >= 56 ? 4 : 3); ++i)
                masks[i] = u32(p + 40 + 4 * i);
        } else {
            if (avail < pos + 12)
                damaged("truncated masks");
            for (int i = 0; i < 3; ++i)
                masks[i] = u32(p + pos + 4 * i);
            pos += 12;
        }
        if (!masks[0] || !masks[1] || !masks[2])
            damaged("empty bit mask");
    }
    QList<QRgb> palette;
    if (bpp <= 8) {
        const quint32 maxColors = 1u << bpp;
        // Zero stands for a full table. A count above the depth's maximum is kept, because the
        // entries still occupy space before the rows: a 4-bit picture with 20 colours must skip 80
        // bytes, not 64.
        if (colorsUsed == 0 || colorsUsed > maxColors)
            colorsUsed = colorsUsed > maxColors ? colorsUsed : maxColors;
        if (colorsUsed > 256)
            damaged("palette too large");
        if (avail < pos + qint64(colorsUsed) * 4)
            damaged("truncated palette");
        // Entries are stored as blue, green, red and an unused byte.
        for (quint32 i = 0; i < colorsUsed; ++i) {
            const uchar* e = p + pos + 4 * i;
            palette.append(qRgb(e[2], e[1], e[0]));
        }
        pos += qint64(colorsUsed) * 4;
    }
    // An explicit offset replaces the computed position and may leave a gap after the palette, but
    // may not point back into the header or palette unless the picture is empty.
    if (pixelOffset >= 0) {
        if (pixelOffset < pos && !(w == 0 || h == 0))
            damaged("pixel offset inside the header");
        pos = pixelOffset;
    }
    // Rows are padded to 4 bytes: 5 pixels of 24 bits use 15 bytes and give a stride of 16. The
    // mask rows are padded the same way at 1 bit per pixel.
    const qint64 stride = ((qint64(w) * bpp + 31) / 32) * 4;
    const qint64 maskStride = andMask ? ((qint64(w) + 31) / 32) * 4 : 0;
    // Checking the end of both the colour and mask rows here is what lets the loops below read
    // without further bounds checks.
    const qint64 end = pos + stride * h + maskStride * h;
    if (pos < 0 || end > avail)
        damaged("truncated pixel data");
    // An empty picture returns a null image, yet still reports a depth and an end position so that
    // the caller can move past it.
    if (w == 0 || h == 0) {
        out = QImage();
        pf = bpp == 32 ? pf32bit : (bpp <= 8 ? (bpp == 1 ? pf1bit : bpp == 4 ? pf4bit : pf8bit) : pf24bit);
        return end;
    }
    const uchar* rows = p + pos;
    // Maps a picture row, counted from the top, to its stored row: with 3 rows stored bottom-up, y
    // = 0 reads stored row 2.
    auto srcRow = [&](int y) { return rows + (topDown ? y : (h - 1 - y)) * stride; };
    // BGR888 has the file's byte order, so rows are copied whole. Copying goes row by row because
    // the order of rows may be reversed.
    if (bpp == 24) {
        out = QImage(w, int(h), QImage::Format_BGR888);
        for (int y = 0; y < h; ++y)
            std::memcpy(out.scanLine(y), srcRow(y), size_t(w) * 3);
        pf = pf24bit;
    } else if (bpp == 32 && compression == 0) {
        // The fourth byte is taken over as alpha unchanged, even if it is zero throughout.
        out = QImage(w, int(h), QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            std::memcpy(out.scanLine(y), srcRow(y), size_t(w) * 4);
        pf = pf32bit;
    } else if (bpp == 32 || bpp == 16) {
        // Uncompressed 32-bit data was taken by the branch above, so compression 0 here means 16
        // bits with the 5-5-5 layout.
        const bool rgb555 = compression == 0;
        const Channel r(rgb555 ? 0x7C00 : masks[0]), g(rgb555 ? 0x03E0 : masks[1]), b(rgb555 ? 0x001F : masks[2]);
        // For 16 bits an alpha mask is ignored, as the result is a 24-bit image.
        const Channel a(bpp == 32 ? masks[3] : 0);
        out = QImage(w, int(h), bpp == 32 ? QImage::Format_ARGB32 : QImage::Format_BGR888);
        for (int y = 0; y < h; ++y) {
            const uchar* s = srcRow(y);
            uchar* d = out.scanLine(y);
            for (int x = 0; x < w; ++x) {
                const quint32 v = bpp == 32 ? u32(s + 4 * x) : u16(s + 2 * x);
                if (bpp == 32) {
                    const int av = a.get(v);
                    reinterpret_cast<QRgb*>(d)[x] = qRgba(r.get(v), g.get(v), b.get(v), av < 0 ? 255 : av);
                } else {
                    d[3 * x] = uchar(b.get(v));
                    d[3 * x + 1] = uchar(g.get(v));
                    d[3 * x + 2] = uchar(r.get(v));
                }
            }
        }
        pf = bpp == 32 ? pf32bit : pf24bit;
    } else {
        out = QImage(w, int(h), QImage::Format_RGB32);
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 reads byte 1 with shift 8
        // - 4 * 2 = 0, the low half.
        const int perByte = 8 / bpp;
        const int mask = (1 << bpp) - 1;
        for (int y = 0; y < h; ++y) {
            const uchar* s = srcRow(y);
            auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int byte = s[x / perByte];
                const int shift = 8 - bpp * (x % perByte + 1);
                const int idx = (byte >> shift) & mask;
                // The palette may be shorter than the depth allows, so an index past its end
                // becomes black instead of reading outside it.
                d[x] = idx < palette.size() ? palette[idx] : qRgb(0, 0, 0);
            }
        }
        pf = bpp == 1 ? pf1bit : bpp == 4 ? pf4bit : pf8bit;
    }
    if (andMask) {
        // The AND mask: a set bit is a transparent pixel; 32-bit images carry their own alpha.
        out = out.convertToFormat(QImage::Format_ARGB32);
        // If every alpha value of a 32-bit cursor is zero, it would be invisible; in that case the
        // mask decides, as it does for lower depths.
        bool anyAlpha = false;
        if (bpp == 32)
            for (int y = 0; y < h && !anyAlpha; ++y)
                for (int x = 0; x < w; ++x)
                    if (qAlpha(out.pixel(x, y))) { anyAlpha = true; break; }
        // The mask follows directly after the colour rows, also bottom-up, with 8 pixels per byte
        // and the leftmost in the top bit.
        const uchar* m = rows + stride * h;
        for (int y = 0; y < h; ++y) {
            const uchar* s = m + (h - 1 - y) * maskStride;
            auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const bool transparent = (s[x / 8] >> (7 - x % 8)) & 1;
                if (bpp == 32 && anyAlpha)
                    continue;
                // Masked pixels lose their colour as well as their alpha; the others are forced
                // opaque.
                d[x] = transparent ? qRgba(0, 0, 0, 0) : (d[x] | 0xFF000000u);
            }
        }
    }
    return end;
}

// Both write in place, so the array must already be large enough.
void put16(QByteArray& b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); }
void put32(QByteArray& b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }
}  // namespace

// Counts 4 bytes per pixel for each copy whatever the file's depth: 1024 x 1024 with 2 copies
// takes 8 MiB. Negative sides count as zero and fewer than one copy as one. The caller has to
// bound the sides first, as checkSize does, to keep the product within 64 bits.
void TSpPictureBudget::Charge(qint64 Width, qint64 Height, int Copies)
{
    const qint64 bytes = qMax<qint64>(Width, 0) * qMax<qint64>(Height, 0) * 4 * qMax(Copies, 1);
    // Comparing with the remainder avoids overflowing the sum. On a throw FUsed is unchanged, so a
    // smaller picture can still fit afterwards.
    if (bytes > FTotal - FUsed)
        throw ESpPictureBudgetError(QStringLiteral("a %1 x %2 picture passes the skin's budget of %3 MiB "
                                                   "(%4 MiB taken before it)")
                                        .arg(Width)
                                        .arg(Height)
                                        .arg(mib(FTotal))
                                        .arg(mib(FUsed)));
    FUsed += bytes;
}

// For memory that is not a picture's pixels; What names it in the message. A negative count
// charges nothing.
void TSpPictureBudget::ChargeBytes(qint64 Bytes, const QString& What)
{
    if (Bytes > FTotal - FUsed)
        throw ESpPictureBudgetError(QStringLiteral("%1 of %2 MiB passes the skin's budget of %3 MiB "
                                                   "(%4 MiB taken before it)")
                                        .arg(What)
                                        .arg(mib(qMax<qint64>(Bytes, 0)))
                                        .arg(mib(FTotal))
                                        .arg(mib(FUsed)));
    FUsed += qMax<qint64>(Bytes, 0);
}

// Reads one BMP starting at Pos and moves Pos past it, so pictures stored one after another can be
// read in turn. On failure Pos and Bitmap stay as they were, though the budget may already be
// charged.
void SpReadBmp(const QByteArray& Data, qsizetype& Pos, TBitmap* Bitmap, TSpPictureBudget* Budget, int Copies)
{
    if (Pos < 0 || Data.size() - Pos < 14)
        damaged("truncated file header");
    const auto* p = reinterpret_cast<const uchar*>(Data.constData()) + Pos;
    const qint64 avail = Data.size() - Pos;
    if (p[0] != 'B' || p[1] != 'M')
        damaged("no BMP signature");
    const quint32 fileSize = u32(p + 2);
    const quint32 offBits = u32(p + 10);
    if (offBits > avail)
        damaged("pixel offset past the end");
    QImage img;
    TPixelFormat pf = pf24bit;
    // The DIB starts after the 14-byte file header, so length and offset are both shifted: an
    // offset of 54 becomes 40, right after a plain header. An offset below 14 turns negative,
    // which readDib takes as rows following the palette.
    const qint64 end = 14 + readDib(p + 14, avail - 14, qint64(offBits) - 14, img, pf, false, Budget, Copies);
    // The file's own size when it covers the rows and lies within the data; else the rows' end.
    const qint64 used = (fileSize >= end && fileSize <= avail) ? qint64(fileSize) : end;
    setBitmap(Bitmap, img, pf);
    Pos += used;
}

// Writes a bottom-up, uncompressed BMP with a 40-byte header. The palette is rebuilt from the
// colours in use, in order of first appearance, rather than taken from the bitmap.
QByteArray SpWriteBmp(TBitmap* Bitmap)
{
    const bool empty = Bitmap->Empty();
    const int w = empty ? 0 : Bitmap->Width(), h = empty ? 0 : Bitmap->Height();
    TPixelFormat pf = Bitmap->PixelFormat();
    // Any format other than 32, 8, 4 or 1 bit is written as 24 bits.
    int bpp = pf == pf32bit ? 32 : pf == pf8bit ? 8 : pf == pf4bit ? 4 : pf == pf1bit ? 1 : 24;
    const QImage& img = Bitmap->Image();
    QList<QRgb> palette;
    QHash<QRgb, int> index;
    if (bpp <= 8 && !empty) {
        const int maxColors = 1 << bpp;
        // Changing bpp to 24 inside also ends this outer loop. The colours gathered so far then go
        // unused, since the palette size is derived from bpp afterwards.
        for (int y = 0; y < h && bpp <= 8; ++y)
            for (int x = 0; x < w; ++x) {
                // Alpha is forced to opaque so that pixels differing only in alpha share an entry;
                // the lookup when writing rows must do the same.
                const QRgb c = img.pixel(x, y) | 0xFF000000u;
                if (!index.contains(c)) {
                    if (palette.size() == maxColors) {
                        bpp = 24;  // too many colours for the depth
                        break;
                    }
                    index.insert(c, int(palette.size()));
                    palette.append(c);
                }
            }
    }
    // An empty low-depth picture gets one black entry, because a colour count of 0 would be read
    // back as a full table.
    if (bpp <= 8 && palette.isEmpty())
        palette.append(qRgb(0, 0, 0));
    const int paletteBytes = bpp <= 8 ? int(palette.size()) * 4 : 0;
    const qint64 stride = ((qint64(w) * bpp + 31) / 32) * 4;
    // An 8-bit picture with 3 colours has its rows at 14 + 40 + 12 = 66.
    const int off = 14 + 40 + paletteBytes;
    // The zero fill matters: it supplies the row padding and the header fields not set below, and
    // the packed pixels are OR-ed into it.
    QByteArray out(off + int(stride * h), '\0');
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, quint32(out.size()));
    put32(out, 10, quint32(off));
    put32(out, 14, 40);
    put32(out, 18, quint32(w));
    put32(out, 22, quint32(h));
    put16(out, 26, 1);
    put16(out, 28, quint16(bpp));
    put32(out, 34, quint32(stride * h));
    put32(out, 38, 2835);
    put32(out, 42, 2835);
    put32(out, 46, bpp <= 8 ? quint32(palette.size()) : 0);
    for (int i = 0; i < paletteBytes / 4; ++i) {
        uchar* e = reinterpret_cast<uchar*>(out.data()) + 54 + 4 * i;
        e[0] = uchar(qBlue(palette[i]));
        e[1] = uchar(qGreen(palette[i]));
        e[2] = uchar(qRed(palette[i]));
    }
    if (empty)
        return out;
    // Converting to the file's byte order up front lets whole rows be copied. Low depths keep the
    // image as it is and look each pixel up.
    const QImage src = bpp == 32 ? img.convertToFormat(QImage::Format_ARGB32)
                     : bpp == 24 ? img.convertToFormat(QImage::Format_BGR888) : img;
    for (int y = 0; y < h; ++y) {
        uchar* d = reinterpret_cast<uchar*>(out.data()) + off + (h - 1 - y) * stride;
        if (bpp == 32)
            std::memcpy(d, src.constScanLine(y), size_t(w) * 4);
        else if (bpp == 24)
            std::memcpy(d, src.constScanLine(y), size_t(w) * 3);
        else {
            const int perByte = 8 / bpp;
            for (int x = 0; x < w; ++x) {
                const int idx = index.value(src.pixel(x, y) | 0xFF000000u);
                // Several pixels share a byte, hence the OR. At 1 bit, x = 9 lands in byte 1 with
                // shift 8 - 2 = 6.
                d[x / perByte] |= uchar(idx << (8 - bpp * (x % perByte + 1)));
            }
        }
    }
    return out;
}

void SpDecodeJpeg(const QByteArray& Data, TBitmap* Bitmap, TSpPictureBudget* Budget, int Copies)
{
    // The frame header's size is checked before libjpeg allocates the picture.
    const auto* p = reinterpret_cast<const uchar*>(Data.constData());
    const qint64 n = Data.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        damaged("no JPEG signature");
    qint64 i = 2;
    bool sized = false;
    // Walks the segments until a frame header gives the size; the pixel data itself is not decoded
    // here.
    while (i + 4 <= n) {
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        const uchar marker = p[i + 1];
        // A repeated 0xFF is fill, so only one byte is skipped. The other markers here stand alone
        // without a length field, and reading one would misplace the scan.
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += marker == 0xFF ? 1 : 2;
            continue;
        }
        // The length is big-endian and includes its own two bytes, so a value below 2 is invalid,
        // and a segment of length 16 advances the scan by 18.
        const int len = (p[i + 2] << 8) | p[i + 3];
        if (len < 2)
            damaged("bad JPEG segment");
        // These are the frame headers; C4, C8 and CC lie in the same range but do not carry a
        // picture size.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // The loop guarantees only 4 bytes, while height and width reach up to byte 8 of the
            // segment.
            if (i + 9 > n)
                damaged("truncated JPEG frame header");
            const int h = (p[i + 5] << 8) | p[i + 6];
            const int w = (p[i + 7] << 8) | p[i + 8];
            if (w == 0 || h == 0)
                damaged("JPEG without size");
            // One copy more than the caller asked for is charged, as the decoded picture is
            // converted to BGR888 at the end.
            checkSize(w, h, Budget, Copies + 1);
            sized = true;
            break;
        }
        i += 2 + len;
    }
    if (!sized)
        damaged("JPEG without frame header");
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(Data);
    setBitmap(Bitmap, jpeg.ToImage().convertToFormat(QImage::Format_BGR888), pf24bit);
}

void SpDecodePictureFile(const QByteArray& Data, const String& FileName, TBitmap* Bitmap, TSpPictureBudget* Budget,
                         int Copies)
{
    // The content outranks the name: BMP data in a file named as a JPEG is read as BMP. The name
    // decides only when neither signature is found, and the chosen decoder then rejects the data.
    const bool bmp = Data.size() >= 2 && Data[0] == 'B' && Data[1] == 'M';
    const bool jpeg = Data.size() >= 3 && uchar(Data[0]) == 0xFF && uchar(Data[1]) == 0xD8 && uchar(Data[2]) == 0xFF;
    if (jpeg || (!bmp && IsJpegFileName(FileName))) {
        SpDecodeJpeg(Data, Bitmap, Budget, Copies);
        return;
    }
    qsizetype pos = 0;
    SpReadBmp(Data, pos, Bitmap, Budget, Copies);
}

namespace {
// An animated cursor's parts. A RIFF "ACON" file: chunks of a 4-byte id and a 4-byte length,
// padded to even lengths; the frames are the "icon" chunks of the "fram" list, "seq " names the
// frame of each step, "rate" the length of each step and the "anih" header the length of a step
// without one (in sixtieths of a second).
struct AnimatedParts {
    QList<QByteArray> Frames;
    QList<quint32> Sequence, Rates;
    quint32 DisplayRate = 0;
};

AnimatedParts animatedParts(const QByteArray& Data)
{
    const auto* p = reinterpret_cast<const uchar*>(Data.constData());
    const qint64 n = Data.size();
    if (n < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "ACON", 4) != 0)
        damaged("not an animated cursor");
    // The RIFF length excludes the first 8 bytes. The smaller of the declared and actual ends is
    // used, so trailing bytes are ignored and a declared length that is too large does no harm by
    // itself.
    const qint64 end = std::min<qint64>(n, 8 + qint64(u32(p + 4)));
    AnimatedParts parts;
    // A remainder of fewer than 4 bytes is dropped.
    auto words = [p](qint64 At, qint64 Len) {
        QList<quint32> w;
        for (qint64 i = 0; i + 4 <= Len; i += 4)
            w.append(u32(p + At + i));
        return w;
    };
    // Walks the chunks between From and To; a "LIST" chunk of kind "fram" gives the frames.
    std::function<void(qint64, qint64, bool)> walk = [&](qint64 from, qint64 to, bool inFrames) {
        // The first usable "seq " and "rate" chunks win, whereas a later "anih" replaces an
        // earlier one. Unknown chunks are stepped over.
        qint64 i = from;
        while (i + 8 <= to) {
            const uchar* c = p + i;
            const qint64 len = u32(c + 4);
            if (len > to - i - 8)
                damaged("animated cursor chunk outside the file");
            if (inFrames && std::memcmp(c, "icon", 4) == 0)
                parts.Frames.append(Data.mid(i + 8, len));
            else if (std::memcmp(c, "seq ", 4) == 0 && len >= 4 && parts.Sequence.isEmpty())
                parts.Sequence = words(i + 8, len);
            else if (std::memcmp(c, "rate", 4) == 0 && len >= 4 && parts.Rates.isEmpty())
                parts.Rates = words(i + 8, len);
            else if (std::memcmp(c, "anih", 4) == 0 && len >= 32)
                parts.DisplayRate = u32(c + 8 + 28);
            else if (std::memcmp(c, "LIST", 4) == 0 && len >= 4 && !inFrames)
                walk(i + 12, i + 8 + len, std::memcmp(c + 8, "fram", 4) == 0);
            // The pad byte is not part of the stored length: a chunk of 5 bytes advances by 8 + 5
            // + 1 = 14.
            i += 8 + len + (len & 1);
        }
    };
    // Starts behind "RIFF", the length and "ACON".
    walk(12, end, false);
    if (parts.Frames.isEmpty())
        damaged("animated cursor without frames");
    return parts;
}

// The frame of step Step: the one the step list names (the frame of the same number without a
// list, the first for a number out of range).
int frameOfStep(const AnimatedParts& Parts, int Step)
{
    // With the sequence 0, 1, 9 and two frames, step 2 falls back to frame 0. The result is a
    // valid index because animatedParts refuses a file without frames.
    const qint64 f = Parts.Sequence.isEmpty() ? Step : qint64(Parts.Sequence.value(Step));
    return f >= 0 && f < Parts.Frames.size() ? int(f) : 0;
}
}  // namespace

namespace {
TSpCursorImage readCursorDirectory(const QByteArray& Data, TSpPictureBudget* Budget);
}

TSpCursorImage SpReadCursor(const QByteArray& Data, TSpPictureBudget* Budget)
{
    // A frame is read as a plain cursor or icon, never as another animated cursor.
    if (!Data.startsWith("RIFF"))
        return readCursorDirectory(Data, Budget);
    // Only the frame of the first step is decoded, so only that one is charged to the budget.
    const AnimatedParts parts = animatedParts(Data);
    return readCursorDirectory(parts.Frames.value(frameOfStep(parts, 0)), Budget);
}

TSpCursorAnimation SpReadCursorAnimation(const QByteArray& Data, TSpPictureBudget* Budget)
{
    TSpCursorAnimation out;
    // A still cursor becomes a single step of 0 ms. Steps of an animated file last at least 16 ms,
    // so 0 marks a picture that does not change.
    if (!Data.startsWith("RIFF")) {
        out.Steps.append(readCursorDirectory(Data, Budget));
        out.Ms.append(0);
        return out;
    }
    const AnimatedParts parts = animatedParts(Data);
    const int steps = parts.Sequence.isEmpty() ? int(parts.Frames.size()) : int(parts.Sequence.size());
    // Each frame is read once, whatever number of steps show it.
    QList<TSpCursorImage> frames(parts.Frames.size());
    // Steps that repeat a frame reuse the decoded image, so the budget is charged once per frame
    // shown; frames no step names are not decoded.
    QList<bool> read(parts.Frames.size(), false);
    for (int i = 0; i < steps; ++i) {
        const int f = frameOfStep(parts, i);
        if (!read[f]) {
            frames[f] = readCursorDirectory(parts.Frames[f], Budget);
            read[f] = true;
        }
        out.Steps.append(frames[f]);
        // The rate list is used only if it has exactly one entry per step; otherwise all steps
        // share the header's rate.
        const quint32 jiffies = parts.Rates.size() == steps ? parts.Rates[i] : parts.DisplayRate;
        // Clamping to 1..3600 comes first, which keeps the product within 32 bits and gives 16 to
        // 60000 ms. A rate of 10 becomes 166 ms.
        out.Ms.append(int(std::clamp<quint32>(jiffies, 1, 60 * 60) * 1000 / 60));
    }
    return out;
}

namespace {
TSpCursorImage readCursorDirectory(const QByteArray& Data, TSpPictureBudget* Budget)
{
    const auto* p = reinterpret_cast<const uchar*>(Data.constData());
    const qint64 n = Data.size();
    // A cursor (type 2) carries its hot spot; an icon (type 1, the frames of some animated
    // cursors) has none and points with its top-left corner.
    if (n < 6 || u16(p) != 0 || (u16(p + 2) != 2 && u16(p + 2) != 1))
        damaged("not a cursor file");
    const bool icon = u16(p + 2) == 1;
    const int count = u16(p + 4);
    if (count < 1 || 6 + qint64(count) * 16 > n)
        damaged("truncated cursor directory");
    // Only the first directory entry is read, even when the file lists several sizes.
    const uchar* e = p + 6;
    TSpCursorImage out;
    out.HotX = icon ? 0 : u16(e + 4);
    out.HotY = icon ? 0 : u16(e + 6);
    const quint32 size = u32(e + 8), offset = u32(e + 12);
    // The offset is tested first so that n - offset cannot go negative. The minimum of 8 bytes
    // covers the signature test below.
    if (offset > n || size > n - offset || size < 8)
        damaged("cursor image outside the file");
    const uchar* img = p + offset;
    if (img[0] == 0x89 && img[1] == 'P' && img[2] == 'N' && img[3] == 'G') {
        // The size from the PNG header, checked before the pixels are allocated.
        const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(img), qsizetype(size));
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer, "PNG");
        // Width and height end at byte 24 of a PNG, so shorter data cannot state a size.
        const QSize pngSize = size < 24 ? QSize() : reader.size();
        if (!pngSize.isValid())
            damaged("cursor PNG not readable");
        // Two copies, for the decoded image and its conversion to ARGB32.
        checkSize(pngSize.width(), pngSize.height(), Budget, 2);
        QImage png;
        // The decoded size must equal the one that was checked and charged.
        if (!reader.read(&png) || png.size() != pngSize)
            damaged("cursor PNG not readable");
        out.Image = png.convertToFormat(QImage::Format_ARGB32);
    } else {
        TPixelFormat pf;
        // There is no file header here, so -1 places the rows right after the palette, and the
        // height covers the mask as well.
        readDib(img, size, -1, out.Image, pf, true, Budget, 1);
        // readDib accepts a zero side and returns a null image, which is not allowed for a cursor.
        if (out.Image.isNull())
            damaged("empty cursor image");
    }
    // The hot spot is a zero-based pixel, so a 32-pixel wide image allows 0 to 31.
    if (out.HotX >= out.Image.width() || out.HotY >= out.Image.height())
        damaged("cursor hotspot outside the image");
    return out;
}
}  // namespace
