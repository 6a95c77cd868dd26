// The picture converter: pictures of another layout scaled into the bitmap at each bit depth and
// back, a size change renewing its cached scaler, a picture already in the bitmap's layout used
// as it is, and the depths it refuses.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FormatConverter.h"
#include "platform/gui/core/Graphics.h"
#include "platform/rtl/SysUtils.h"
#include <QColor>
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {
// A solid RGB24 picture of W x H.
struct RgbPicture {
    int W, H;
    std::vector<uint8_t> Pixels;
    uint8_t* Data[4] = {};
    int LineSize[4] = {};
    RgbPicture(int w, int h, QRgb c) : W(w), H(h), Pixels(size_t(w) * size_t(h) * 3)
    {
        for (size_t i = 0; i < Pixels.size(); i += 3) {
            Pixels[i] = uint8_t(qRed(c));
            Pixels[i + 1] = uint8_t(qGreen(c));
            Pixels[i + 2] = uint8_t(qBlue(c));
        }
        Data[0] = Pixels.data();
        LineSize[0] = w * 3;
    }
    QRgb At(int x, int y) const
    {
        const uint8_t* p = Pixels.data() + size_t(y) * size_t(LineSize[0]) + size_t(x) * 3;
        return qRgb(p[0], p[1], p[2]);
    }
};

bool Near(QRgb a, QRgb b, int Tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= Tolerance && std::abs(qGreen(a) - qGreen(b)) <= Tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= Tolerance;
}

std::string Hex(QRgb c) { return QStringLiteral("#%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0')).toStdString(); }
}  // namespace

TEST(FormatConverterTest, PicturesGoToTheBitmapAndBackAtEachDepth)
{
    ASSERT_TRUE(tc::LoadLibraries());
    constexpr QRgb colour = qRgb(200, 40, 90);
    struct Case {
        int bits;
        QRgb inBitmap;  // the colour the bitmap shows
        QRgb back;      // the colour back in an RGB24 picture
        int tolerance;
    };
    const Case cases[] = {
        {24, colour, colour, 2},
        {32, colour, colour, 2},
        {16, colour, colour, 8},  // 5-6-5 bits per channel
        {15, colour, colour, 8},
        {8, colour, colour, 36},  // 3-3-2 bits per channel: a colour, within a step of 3 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        TFormatConverter conv;
        conv.SetBitsPixel(c.bits);
        // Two sizes one after the other: the second renews the cached scaler.
        for (const QSize size : {QSize(8, 6), QSize(11, 5)}) {
            SCOPED_TRACE(size.width());
            RgbPicture in(size.width(), size.height(), colour);
            ASSERT_TRUE(conv.PictureToRGB(in.Data, in.LineSize, AV_PIX_FMT_RGB24, true, in.H, in.W)) << conv.LastErrMsg().toStdString();
            ASSERT_EQ(conv.Bitmap()->Width(), in.W);
            ASSERT_EQ(conv.Bitmap()->Height(), in.H);
            EXPECT_EQ(conv.DIB().Width, in.W);
            EXPECT_EQ(conv.DIB().BitsPixel, c.bits == 15 ? 16 : c.bits);
            const QImage shown = conv.Bitmap()->ToImage();
            // The first pixel and one inside the picture (the scaler's own rounding at the right edge of
            // an odd width is not the converter's business).
            for (const QPoint p : {QPoint(0, 0), QPoint(in.W / 2, in.H - 1)})
                EXPECT_PRED3(Near, shown.pixel(p), c.inBitmap, c.tolerance)
                    << Hex(shown.pixel(p)) << " at " << p.x() << "," << p.y();

            RgbPicture out(in.W, in.H, qRgb(0, 0, 0));
            ASSERT_TRUE(conv.RGBToPicture(out.Data, out.LineSize, AV_PIX_FMT_RGB24, out.H, out.W));
            EXPECT_PRED3(Near, out.At(0, 0), c.back, c.tolerance) << Hex(out.At(0, 0));
            EXPECT_PRED3(Near, out.At(out.W / 2, out.H - 1), c.back, c.tolerance) << Hex(out.At(out.W / 2, out.H - 1));
        }
    }
}

TEST(FormatConverterTest, APictureInTheBitmapsLayoutIsUsedAsItIs)
{
    ASSERT_TRUE(tc::LoadLibraries());
    TFormatConverter conv;
    ASSERT_EQ(conv.AVPixFmt(), AV_PIX_FMT_BGR24);
    // 8 x 6 BGR24 rows of 24 bytes (a multiple of 4): the rows the bitmap has.
    RgbPicture in(8, 6, qRgb(10, 20, 30));
    ASSERT_TRUE(conv.PictureToRGB(in.Data, in.LineSize, AV_PIX_FMT_BGR24, true, in.H, in.W));
    EXPECT_EQ(conv.DIB().Bits, in.Pixels.data());
    // Stored as B, G, R: the same bytes read the other way round.
    EXPECT_PRED3(Near, conv.Bitmap()->ToImage().pixel(0, 0), qRgb(30, 20, 10), 0);
    // An odd size goes through the scaler into the converter's own buffer.
    RgbPicture odd(7, 6, qRgb(10, 20, 30));
    ASSERT_TRUE(conv.PictureToRGB(odd.Data, odd.LineSize, AV_PIX_FMT_BGR24, true, odd.H, odd.W));
    EXPECT_NE(conv.DIB().Bits, odd.Pixels.data());
    EXPECT_PRED3(Near, conv.Bitmap()->ToImage().pixel(6, 5), qRgb(30, 20, 10), 2);
}

// The bitmap format decides the depth, the RGB side's pixel format and the length of its rows: a
// 15-bit row takes two bytes a pixel, as a 16-bit one does.
TEST(FormatConverterTest, TheBitmapFormatDecidesDepthAndRows)
{
    ASSERT_TRUE(tc::LoadLibraries());
    struct Case { TPixelFormat Format; int Bits; AVPixelFormat PixFmt; int Tolerance; };
    const Case cases[] = {
        {pf8bit, 8, AV_PIX_FMT_BGR8, 85},        // 3-3-2 bits, dithered: a step of 2 bits
        {pf15bit, 16, AV_PIX_FMT_BGR555LE, 16},  // the scaler dithers
        {pf16bit, 16, AV_PIX_FMT_BGR565LE, 16},
        {pf24bit, 24, AV_PIX_FMT_BGR24, 2},
        {pf32bit, 32, AV_PIX_FMT_BGRA, 2},
    };
    // 64 x 4: red on the left half, blue on the right.
    RgbPicture in(64, 4, qRgb(220, 30, 30));
    for (int y = 0; y < in.H; ++y)
        for (int x = in.W / 2; x < in.W; ++x) {
            uint8_t* p = in.Pixels.data() + size_t(y) * size_t(in.LineSize[0]) + size_t(x) * 3;
            p[0] = 30, p[1] = 30, p[2] = 220;
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Format));
        TFormatConverter conv;
        conv.SetBMPPixFmt(c.Format);
        EXPECT_EQ(conv.BMPPixFmt(), c.Format);
        EXPECT_EQ(conv.BitsPixel(), c.Bits);
        EXPECT_EQ(conv.AVPixFmt(), c.PixFmt);
        ASSERT_TRUE(conv.PictureToRGB(in.Data, in.LineSize, AV_PIX_FMT_RGB24, true, in.H, in.W)) << conv.LastErrMsg().toStdString();
        EXPECT_EQ(conv.DIB().BitsPixel, c.Bits);
        EXPECT_EQ(conv.DIB().WidthBytes, in.W * c.Bits / 8);
        if (c.Tolerance < 0)
            continue;
        // Every row ends blue and starts red.
        const QImage shown = conv.Bitmap()->ToImage();
        for (int y = 0; y < in.H; ++y) {
            EXPECT_PRED3(Near, shown.pixel(in.W - 1, y), qRgb(30, 30, 220), c.Tolerance) << Hex(shown.pixel(in.W - 1, y)) << " row " << y;
            EXPECT_PRED3(Near, shown.pixel(0, y), qRgb(220, 30, 30), c.Tolerance) << Hex(shown.pixel(0, y)) << " row " << y;
        }
    }
    // The depth chooses the format back; 15 bits are 16 bits a pixel.
    TFormatConverter conv;
    conv.SetBitsPixel(15);
    EXPECT_EQ(conv.BMPPixFmt(), pf15bit);
    EXPECT_EQ(conv.BitsPixel(), 16);
    conv.SetBitsPixel(16);
    EXPECT_EQ(conv.BMPPixFmt(), pf16bit);
    for (TPixelFormat f : {pfDevice, pf1bit, pf4bit, pfCustom}) {
        try {
            conv.SetBMPPixFmt(f);
            ADD_FAILURE() << int(f) << " was taken";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid BMPPixFmt %1").arg(int(f)));
        }
    }
    EXPECT_EQ(conv.BMPPixFmt(), pf16bit);
}

// The 15- and 16-bit rows keep red in the lowest bits and blue in the highest: a red picture gives
// rows of 0x001f, a blue one 0x7c00 (15 bits) or 0xf800 (16 bits), and the bitmap shows them as
// they are, there and back.
TEST(FormatConverterTest, SixteenBitRowsHoldRedInTheLowBits)
{
    ASSERT_TRUE(tc::LoadLibraries());
    struct Case { int Bits; QRgb Colour; uint16_t Word; };
    const Case cases[] = {
        {15, qRgb(255, 0, 0), 0x001f}, {15, qRgb(0, 0, 255), 0x7c00},
        {16, qRgb(255, 0, 0), 0x001f}, {16, qRgb(0, 0, 255), 0xf800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 bits, %2").arg(c.Bits).arg(Hex(c.Colour).c_str()).toStdString());
        TFormatConverter conv;
        conv.SetBitsPixel(c.Bits);
        RgbPicture in(8, 4, c.Colour);
        ASSERT_TRUE(conv.PictureToRGB(in.Data, in.LineSize, AV_PIX_FMT_RGB24, true, in.H, in.W)) << conv.LastErrMsg().toStdString();
        uint16_t word = 0;
        std::memcpy(&word, conv.DIB().Bits, 2);
        EXPECT_EQ(word, c.Word) << std::hex << word;
        EXPECT_PRED3(Near, conv.Bitmap()->ToImage().pixel(3, 2), c.Colour, 8) << Hex(conv.Bitmap()->ToImage().pixel(3, 2));
        // The other colour drawn into the bitmap reaches the rows in the same order.
        const QRgb other = c.Colour == qRgb(255, 0, 0) ? qRgb(0, 0, 255) : qRgb(255, 0, 0);
        QImage img = conv.Bitmap()->ToImage();
        img.fill(other);
        conv.Bitmap()->SetImage(img);
        conv.BitmapToRGB();
        std::memcpy(&word, conv.DIB().Bits, 2);
        EXPECT_EQ(word, uint16_t(c.Bits == 15 ? (c.Word == 0x001f ? 0x7c00 : 0x001f) : (c.Word == 0x001f ? 0xf800 : 0x001f)))
            << std::hex << word;
    }
}

// The 8-bit rows are direct colours, 3 bits red (lowest), 3 bits green, 2 bits blue: a picture's
// colours reach the row bytes and the bitmap, and a colour drawn into the bitmap goes back into
// the rows by the top bits of each channel, as a picture hook at 8 bits writes it back.
TEST(FormatConverterTest, EightBitRowsAreThreeThreeTwoColours)
{
    ASSERT_TRUE(tc::LoadLibraries());
    struct Case { const char* Name; QRgb Colour; uint8_t Byte; QRgb Shown; };
    const Case cases[] = {
        {"black", qRgb(0, 0, 0), 0x00, qRgb(0, 0, 0)},
        {"red", qRgb(255, 0, 0), 0x07, qRgb(255, 0, 0)},
        {"green", qRgb(0, 255, 0), 0x38, qRgb(0, 255, 0)},
        {"blue", qRgb(0, 0, 255), 0xC0, qRgb(0, 0, 255)},
        {"white", qRgb(255, 255, 255), 0xFF, qRgb(255, 255, 255)},
        {"half", qRgb(128, 128, 128), 0xA4, qRgb(146, 146, 170)},   // 4, 4 and 2 of 7, 7 and 3
    };
    for (const Case& c : cases) {
        TFormatConverter conv;
        conv.SetBitsPixel(8);
        RgbPicture in(8, 2, c.Colour);
        ASSERT_TRUE(conv.PictureToRGB(in.Data, in.LineSize, AV_PIX_FMT_RGB24, true, in.H, in.W)) << c.Name;
        EXPECT_EQ(int(conv.DIB().Bits[0]), int(c.Byte)) << c.Name;
        EXPECT_EQ(Hex(conv.Bitmap()->ToImage().pixel(3, 1)), Hex(c.Shown)) << c.Name;
        // Back from the bitmap: every other colour drawn over the picture.
        const Case& other = cases[(&c - cases + 1) % std::size(cases)];
        conv.Bitmap()->Canvas()->Brush()->SetColor(TColor(qRed(other.Colour) | qGreen(other.Colour) << 8 | qBlue(other.Colour) << 16));
        conv.Bitmap()->Canvas()->FillRect(Rect(0, 0, in.W, in.H));
        conv.BitmapToRGB();
        for (int y = 0; y < in.H; ++y)
            for (int x = 0; x < in.W; ++x)
                ASSERT_EQ(int(conv.DIB().Bits[size_t(y) * size_t(conv.DIB().WidthBytes) + size_t(x)]), int(other.Byte))
                    << c.Name << " -> " << other.Name << " at " << x << "," << y;
    }
}

TEST(FormatConverterTest, OnlyTheKnownDepthsAreTaken)
{
    TFormatConverter conv;
    for (int bits : {0, 4, 12, 48}) {
        try {
            conv.SetBitsPixel(bits);
            ADD_FAILURE() << bits << " was taken";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid BitsPixel %1").arg(bits));
        }
    }
    EXPECT_EQ(conv.BitsPixel(), 24);
    EXPECT_EQ(conv.AVPixFmt(), AV_PIX_FMT_BGR24);
}
