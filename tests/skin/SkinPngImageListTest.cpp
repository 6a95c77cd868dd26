// The PNG image list: items and their placeholders, sizes, and the disabled look of each kind of
// PNG picture (made here with libpng).
#include "Components/skin/spPngImageList.h"
#include <gtest/gtest.h>
#include <png.h>
#include <vector>

namespace {
// libpng's write callback. The io pointer is the QByteArray that makePng hands to
// png_set_write_fn, and libpng delivers the file in several pieces, so each call must append and
// not replace.
void appendBytes(png_structp png, png_bytep in, png_size_t len)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(in), qsizetype(len));
}

// One row of w pixels of the given colour type; Rows holds the raw samples of that type.
QByteArray makePng(int w, int colorType, const std::vector<png_byte>& row, const std::vector<png_color>& palette = {},
                   const std::vector<png_byte>& trnsAlpha = {}, const png_color_16* trnsColor = nullptr)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here. Both structs are created before this point so
    // that the handler can free them; the caller then gets an empty array.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return QByteArray();
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    // The height is 1 and the depth 8 bits, so row must hold w times the channel count in bytes,
    // 12 for three RGBA pixels. libpng gets only a pointer and cannot check the length.
    png_set_IHDR(png, info, png_uint_32(w), 1, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // tRNS has two forms: a list of alphas for the first palette entries, or one colour for grey
    // and RGB pictures. A caller passes at most one of them.
    if (!trnsAlpha.empty() || trnsColor)
        png_set_tRNS(png, info, trnsAlpha.empty() ? nullptr : trnsAlpha.data(), int(trnsAlpha.size()), trnsColor);
    png_write_info(png, info);
    png_write_row(png, const_cast<png_bytep>(row.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Reads only row 0 of the disabled picture, which is enough because makePng writes a single row.
std::vector<int> disabledAlphas(const QByteArray& bytes)
{
    TspPngImage png;
    png.LoadFromBytes(bytes);
    const QImage img = SemiTransparentPng(png);
    std::vector<int> out;
    for (int x = 0; x < img.width(); ++x)
        out.push_back(qAlpha(img.pixel(x, 0)));
    return out;
}
} // namespace

TEST(SkinPngImageList, DisabledLookOfEveryKindOfPicture)
{
    // Colour with alpha: 255 -> 128, 100 -> 50, 0 -> 0; colours kept.
    const QByteArray rgba = makePng(3, PNG_COLOR_TYPE_RGB_ALPHA, {10, 20, 30, 255, 40, 50, 60, 100, 1, 2, 3, 0});
    EXPECT_EQ(disabledAlphas(rgba), (std::vector<int>{128, 50, 0}));
    TspPngImage p;
    p.LoadFromBytes(rgba);
    EXPECT_EQ(p.ColorType(), 6);
    // The mask drops the alpha: 10, 20, 30 come back as 0A, 14, 1E, so the halved alpha has not
    // darkened the colour.
    EXPECT_EQ(SemiTransparentPng(p).pixel(0, 0) & 0xFFFFFF, 0x0A141Eu);

    // Grey with alpha.
    EXPECT_EQ(disabledAlphas(makePng(2, PNG_COLOR_TYPE_GRAY_ALPHA, {90, 255, 90, 100})), (std::vector<int>{128, 50}));

    // True colour with a tRNS colour: opaque -> 128, the transparent colour -> 0.
    png_color_16 key{};
    key.red = 7;
    key.green = 8;
    key.blue = 9;
    EXPECT_EQ(disabledAlphas(makePng(2, PNG_COLOR_TYPE_RGB, {7, 8, 9, 200, 100, 0}, {}, {}, &key)),
              (std::vector<int>{0, 128}));

    // Grey and palette pictures: 127, and 0 for the tRNS colour.
    png_color_16 greyKey{};
    // The match is exact: sample 40 becomes transparent while its neighbour 41 keeps 127.
    greyKey.gray = 40;
    EXPECT_EQ(disabledAlphas(makePng(3, PNG_COLOR_TYPE_GRAY, {40, 41, 200}, {}, {}, &greyKey)),
              (std::vector<int>{0, 127, 127}));
    EXPECT_EQ(disabledAlphas(makePng(2, PNG_COLOR_TYPE_GRAY, {0, 255})), (std::vector<int>{127, 127}));
    const std::vector<png_color> pal{{255, 0, 0}, {0, 255, 0}};
    // The alpha list covers entry 0 only. Entry 1 has no alpha of its own and counts as opaque, so
    // indices 0, 1, 0 give 0, 127, 0.
    EXPECT_EQ(disabledAlphas(makePng(3, PNG_COLOR_TYPE_PALETTE, {0, 1, 0}, pal, {0})), (std::vector<int>{0, 127, 0}));
    EXPECT_EQ(disabledAlphas(makePng(2, PNG_COLOR_TYPE_PALETTE, {0, 1}, pal)), (std::vector<int>{127, 127}));
}

TEST(SkinPngImageList, ItemsKeepPlaceholdersInStep)
{
    TspPngImageList list;
    // The size is set before items are added, because a changed width empties the list.
    list.SetPngWidth(4);
    list.SetPngHeight(1);
    for (int i = 0; i < 3; ++i)
        list.PngImages()->Add();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.PngImages()->Item(0)->Name(), QStringLiteral("PngImage0"));
    EXPECT_EQ(list.PngImages()->Item(2)->Name(), QStringLiteral("PngImage2"));
    // The last item moves from index 1's successor into index 1 and keeps its name; names are not
    // renumbered after a deletion.
    list.PngImages()->Delete(1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.PngImages()->Item(1)->Name(), QStringLiteral("PngImage2"));
    EXPECT_EQ(list.PngImages()->Item(1)->DisplayName(), QStringLiteral("PngImage2"));
    list.SetPngWidth(4);
    EXPECT_EQ(list.PngImages()->Count(), 2) << "the same width keeps the items";
    list.SetPngWidth(5);
    EXPECT_EQ(list.PngImages()->Count(), 0);
    EXPECT_EQ(list.Count(), 0);
}

TEST(SkinPngImageList, DrawsEnabledWithAlphaAndDisabledAtHalf)
{
    TspPngImageList list;
    list.SetPngWidth(2);
    list.SetPngHeight(1);
    auto* item = static_cast<TspPngImageItem*>(list.PngImages()->Add());
    item->PngImage()->LoadFromBytes(makePng(2, PNG_COLOR_TYPE_RGB_ALPHA, {255, 0, 0, 255, 0, 0, 255, 100}));
    for (bool enabled : {true, false}) {
        // A new target for each pass: drawing over the first pass's pixels would mix both alphas,
        // whereas on a transparent target the alpha read back is that of the drawn picture.
        TBitmap target;
        target.SetPixelFormat(pf32bit);
        target.SetSize(2, 1);  // transparent
        list.Draw(target.Canvas(), 0, 0, 0, enabled);
        const QImage img = target.ToImage();
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), enabled ? 255 : 128);
        EXPECT_EQ(qAlpha(img.pixel(1, 0)), enabled ? 100 : 50);
    }
    TBitmap target;
    target.SetPixelFormat(pf32bit);
    target.SetSize(2, 1);
    // The list holds only index 0, so index 5 must draw nothing and leave the target's alpha at 0.
    list.Draw(target.Canvas(), 0, 0, 5, true);  // no such item
    EXPECT_EQ(qAlpha(target.ToImage().pixel(0, 0)), 0);
}
