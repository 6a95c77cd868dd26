/*
 * Converts between PNG bytes and a QImage through libpng, working on memory buffers; the file
 * methods wrap the byte methods. Small callbacks stand in for libpng's file access, reading from
 * or appending to a QByteArray. libpng reports errors by a long jump, which the load and save
 * methods turn into EInvalidGraphic after freeing the libpng structures. A load replaces the held
 * picture and signals the change once decoding has succeeded.
 */
#include "platform/gui/core/PngImage.h"
#include <QFile>
#include <csetjmp>
#include <cstring>
#include <png.h>
#include <vector>

namespace {
struct ReadState {
    const QByteArray* data;
    qsizetype pos = 0;
};

// Delivers exactly len bytes or fails: with 100 bytes of data and pos at 96, a request for 8 would
// end at 104, so png_error jumps back to the setjmp in LoadFromBytes and nothing is copied.
void readBytes(png_structp png, png_bytep out, png_size_t len)
{
    auto* st = static_cast<ReadState*>(png_get_io_ptr(png));
    if (st->pos + qsizetype(len) > st->data->size())
        png_error(png, "unexpected end of data");
    std::memcpy(out, st->data->constData() + st->pos, len);
    st->pos += qsizetype(len);
}

void writeBytes(png_structp png, png_bytep in, png_size_t len)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(in), qsizetype(len));
}
// Passed because libpng, given a null flush function, would use its default, which treats the io
// pointer as a FILE*.
void flushNothing(png_structp) {}
}  // namespace

void TPngImage::LoadFromFile(const String& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\"").arg(FileName));
    LoadFromBytes(f.readAll());
}

void TPngImage::SaveToFile(const String& FileName)
{
    // Encoding comes before opening, since WriteOnly truncates: an encoding error leaves an
    // existing file as it was.
    const QByteArray data = SaveToBytes();
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\"").arg(FileName));
}

void TPngImage::LoadFromBytes(const QByteArray& data)
{
    // This only peeks at the signature; reading still starts at position 0, so libpng gets these 8
    // bytes again.
    if (data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data.constData()), 0, 8) != 0)
        throw EInvalidGraphic(QStringLiteral("Not a PNG image"));
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw EInvalidGraphic(QStringLiteral("PNG: out of memory"));
    }
    ReadState st{&data};
    QImage img;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw EInvalidGraphic(QStringLiteral("PNG image is damaged"));
    }
    png_set_read_fn(png, &st, readBytes);
    png_read_info(png, info);
    // Everything becomes 8-bit B,G,R,A: the byte order of a little-endian 0xAARRGGBB word.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // The filler goes to pixels without an alpha channel, making them opaque; alpha from the file
    // is kept.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Must follow the transformations above, so that the row layout becomes 4 bytes per pixel, as
    // the QImage rows need.
    png_read_update_info(png, info);
    const int w = int(png_get_image_width(png, info));
    const int h = int(png_get_image_height(png, info));
    img = QImage(w, h, QImage::Format_ARGB32);
    std::vector<png_bytep> rows(static_cast<size_t>(h), nullptr);
    for (int y = 0; y < h; ++y)
        rows[size_t(y)] = img.scanLine(y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    FImage = img;
    Changed();
}

QByteArray TPngImage::SaveToBytes() const
{
    QByteArray out;
    if (FImage.isNull())
        return out;
    const QImage src = FImage.convertToFormat(QImage::Format_ARGB32);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        throw EInvalidGraphic(QStringLiteral("PNG: out of memory"));
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw EInvalidGraphic(QStringLiteral("PNG: cannot encode"));
    }
    png_set_write_fn(png, &out, writeBytes, flushNothing);
    png_set_IHDR(png, info, png_uint_32(src.width()), png_uint_32(src.height()), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Set after the header is written, for the rows alone: half-transparent red 0x80FF0000 lies in
    // little-endian memory as 00 00 FF 80 and is written as FF 00 00 80.
    png_set_bgr(png);
    for (int y = 0; y < src.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(src.constScanLine(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void TPngImage::Assign(TPersistent* Source)
{
    // A null Source fails the cast too and goes to the base class.
    if (auto* g = dynamic_cast<TGraphic*>(Source)) {
        FImage = g->ToImage().convertToFormat(QImage::Format_ARGB32);
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}
