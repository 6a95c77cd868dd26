/*
 * Turns JPEG data into the picture's image and back, one row at a time. The file methods only wrap
 * the byte methods, so decoding and encoding each have a single path. A libjpeg error in either
 * path jumps out of the library and becomes an EInvalidGraphic, while file trouble raises
 * EFOpenError or EFCreateError.
 */
#include "platform/gui/core/Jpeg.h"
#include <QFile>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {
struct ErrorManager {
    // Must stay the first member: libjpeg hands back a pointer to it, which onError casts to the
    // whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // libjpeg requires that error_exit never returns, so control goes back to the setjmp of the
    // running load or save.
    std::longjmp(err->jump, 1);
}

QByteArray readFile(const String& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\"").arg(name));
    return f.readAll();
}

void writeFile(const String& name, const QByteArray& data)
{
    QFile f(name);
    // A short write counts as failure too, but by then opening has already truncated an existing
    // file.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\"").arg(name));
}
}  // namespace

void TJPEGImage::LoadFromFile(const String& FileName) { LoadFromBytes(readFile(FileName)); }
void TJPEGImage::SaveToFile(const String& FileName) { writeFile(FileName, SaveToBytes()); }

void TJPEGImage::LoadFromBytes(const QByteArray& data)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    QImage img;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw EInvalidGraphic(QStringLiteral("JPEG error: %1").arg(QString::fromLatin1(err.message)));
    }
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from data without copying it, so the array has to outlive the
    // decoding.
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Set between header and start: reading the header resets this field to a default, and
    // starting fixes it.
    cinfo.out_color_space = JCS_EXT_BGR;  // libjpeg-turbo writes the platform's B,G,R order directly
    jpeg_start_decompress(&cinfo);
    img = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_BGR888);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Asks for each row's address because QImage pads rows to 4 bytes: 5 pixels take 15 bytes
        // but the next row starts at 16.
        JSAMPROW row = img.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Replaced only after a complete decode, so a failed load keeps the previous picture.
    FImage = img;
    Changed();
}

QByteArray TJPEGImage::SaveToBytes() const
{
    if (FImage.isNull())
        return {};
    const QImage src = FImage.convertToFormat(QImage::Format_BGR888);
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw EInvalidGraphic(QStringLiteral("JPEG error: %1").arg(QString::fromLatin1(err.message)));
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(src.width());
    cinfo.image_height = JDIMENSION(src.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    // Derives the file's colour space from in_color_space, so it comes after that field and before
    // the grayscale and quality overrides it would reset.
    jpeg_set_defaults(&cinfo);
    if (FGrayscale)
        jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&cinfo, FQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(src.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copies the bytes, since the buffer libjpeg allocated is freed next.
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

void TJPEGImage::Assign(TPersistent* Source)
{
    // Tested before TGraphic, which would match as well but carry over only the pixels, not
    // quality and grayscale.
    if (auto* j = dynamic_cast<TJPEGImage*>(Source)) {
        FImage = j->FImage;
        FQuality = j->FQuality;
        FGrayscale = j->FGrayscale;
        Changed();
        return;
    }
    if (auto* g = dynamic_cast<TGraphic*>(Source)) {
        FImage = g->ToImage().convertToFormat(QImage::Format_BGR888);
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}
