// The 32-bit skin bitmap and its pixel kernels: the blend, the colour key, scaling,
// sizing, reflections, links, masks, colour changes and the stream forms.
#include "Components/skin/core/spBitmap.h"
#include "platform/gui/core/Clipbrd.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using sppix::Pixel;

namespace {
// The cast comes before the shift because an alpha of 128 or more moved up by 24 bits does not fit
// a signed int. The parts are not masked, so each must be 0 to 255.
constexpr Pixel argb(int a, int r, int g, int b) { return Pixel(a) << 24 | Pixel(r) << 16 | Pixel(g) << 8 | Pixel(b); }

// SetSize comes first, since Clear can only fill pixels that exist. The caller owns the bitmap.
std::unique_ptr<TspBitmap> filled(int w, int h, Pixel v)
{
    auto b = std::make_unique<TspBitmap>();
    b->SetSize(w, h);
    b->Clear(v);
    return b;
}
} // namespace

TEST(PixelKernels, BlendPixel)
{
    const Pixel red128 = argb(128, 255, 0, 0), blue = argb(255, 0, 0, 255);
    // The integer arithmetic ends one below the exact shares, which are 255 * 128 / 255 = 128 and
    // 255 * 127 / 255 = 127. The drawing tests further down expect the same 127 and 126, so a more
    // exact blend would change them all.
    EXPECT_EQ(sppix::BlendPixelPlain(red128, blue), argb(255, 127, 0, 126));
    EXPECT_EQ(sppix::Kernels().BlendPixel(red128, blue), argb(255, 127, 0, 126)) << "the table holds the blend";
}

TEST(PixelKernels, BlendLineMatchesThePixelKernelAndKeepsTheEnds)
{
    // Alpha 0, 255 and every value between.
    std::vector<Pixel> src, dst;
    // 1031 is four rounds of 256 and 7 more, so each alpha occurs at least four times and the
    // length is not a multiple of 4 or 8.
    for (int i = 0; i < 1031; ++i) {
        src.push_back(argb(i % 256, (i * 7) & 255, (i * 13) & 255, (i * 29) & 255));
        dst.push_back(argb((i * 3) & 255, (i * 11) & 255, (i * 5) & 255, (i * 17) & 255));
    }
    // The line is blended into its destination, so dst has to stay untouched for working out the
    // expected pixels.
    std::vector<Pixel> out = dst;
    sppix::BlendLinePlain(src.data(), out.data(), int(src.size()));
    for (std::size_t i = 0; i < src.size(); ++i) {
        const Pixel a = src[i] >> 24;
        // The two end values are rules of the line, not of the pixel kernel: alpha 0 leaves the
        // destination with its own alpha, and alpha 255 takes the source whole, with no rounding
        // loss.
        const Pixel want = a == 0 ? dst[i] : a == 255 ? src[i] : sppix::BlendPixelPlain(src[i], dst[i]);
        ASSERT_EQ(out[i], want) << "pixel " << i;
    }
}

TEST(PixelKernels, TheTablesBlendLineGivesThePixelKernelsPixels)
{
    // Runs of alpha 0 and 255 (the line's shortcuts), mixed runs, every alpha value, and lengths and
    // starts that leave every kind of head and tail.
    std::vector<Pixel> src, dst;
    // The fixed start makes each run draw the same pixels, so a failure can be repeated. Dropping
    // the low 8 bits leaves 24, so the destination pixels pushed below have alpha 0.
    std::uint32_t seed = 12345;
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    for (int block = 0; block < 64; ++block)
        for (int k = 0; k < 32; ++k) {
            const int kind = block % 4;
            // Blocks of 32 repeat in fours: all 0, all 255, random, and 0 and 255 in turn. The
            // last kind keeps a shortcut for equal runs from applying although every single alpha
            // is an end value.
            const int a = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? int(next() & 255) : (k % 2 ? 255 : 0);
            src.push_back(Pixel(a) << 24 | (next() & 0xFFFFFF));
            dst.push_back(next());
        }
    for (int a = 0; a < 256; ++a) {
        src.push_back(Pixel(a) << 24 | (next() & 0xFFFFFF));
        dst.push_back(next());
    }
    // The short counts lie on both sides of 4, 8, 16 and 32, where a line working in groups
    // changes from its main loop to single pixels. The full 2304 pixels are what reaches the
    // partial alphas.
    for (int count : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, int(src.size())})
        for (int offset : {0, 1, 3, 7}) {
            // Only the full length is affected: from any start other than 0 it would read past the
            // end of src.
            if (offset + count > int(src.size()))
                continue;
            std::vector<Pixel> out = dst;
            sppix::Kernels().BlendLine(src.data() + offset, out.data() + offset, count);
            for (int i = 0; i < int(src.size()); ++i) {
                const auto u = std::size_t(i);
                // The whole buffer is checked, not just the line, so a write before the start or
                // past the count shows up as a changed pixel.
                const bool inside = i >= offset && i < offset + count;
                const Pixel a = src[u] >> 24;
                const Pixel want = !inside || a == 0 ? dst[u] : a == 255 ? src[u] : sppix::BlendPixelPlain(src[u], dst[u]);
                ASSERT_EQ(out[u], want) << count << " pixels from " << offset << ", pixel " << i;
            }
        }
}

TEST(PixelKernels, MaskRowScansFindEveryBlackAndNonBlackPixel)
{
    // Rows of 24- and 32-bit pixels: black runs of every length at every position, non-black
    // pixels with one or two colour bytes 0, and 32-bit black pixels with their unused byte set.
    const std::uint32_t nonBlack[] = {0xFFFFFF, 0x000001, 0x000100, 0x010000, 0x0000FF, 0xFF0000};
    std::uint32_t seed = 99;
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    for (int bpp : {3, 4})
        for (int width : {0, 1, 4, 5, 6, 16, 17, 40, 203}) {
            // Patterns: all black, none black, runs of 7, random, and black runs of 5 or 6 (one vector
            // step of 24-bit pixels, and one more) ending at a pixel whose first byte is 0.
            for (int pattern = 0; pattern < 6; ++pattern) {
                // The extra byte gives even a row of width 0 a buffer. It is not zero and lies
                // right behind the last pixel.
                std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(bpp) + 1, 0xEE);
                std::vector<bool> black(static_cast<std::size_t>(width));
                for (int x = 0; x < width; ++x) {
                    // Patterns 4 and 5 leave one non-black pixel after 5 or 6 black ones: x % 6 <
                    // 5 and x % 7 < 6.
                    const bool b = pattern == 0   ? true
                                   : pattern == 1 ? false
                                   : pattern == 2 ? (x / 7) % 2 == 0
                                   : pattern == 3 ? next() % 3 == 0
                                                  : x % (pattern + 2) < pattern + 1;
                    black[std::size_t(x)] = b;
                    // After the long black runs the closing pixel has just one colour byte set,
                    // and only to 1, so a scan that skips any of the three bytes runs past it.
                    const std::uint32_t c = b ? 0 : pattern >= 4 ? nonBlack[1 + next() % 3] : nonBlack[next() % 6];
                    std::uint8_t* p = row.data() + std::size_t(x) * std::size_t(bpp);
                    p[0] = c & 0xFF;
                    p[1] = (c >> 8) & 0xFF;
                    p[2] = (c >> 16) & 0xFF;
                    // The fourth byte is random on black pixels too, so a scan comparing whole
                    // 32-bit values with 0 would miss them.
                    if (bpp == 4)
                        p[3] = std::uint8_t(next());
                }
                // from also takes the value width, where there is nothing left to look at and the
                // answer has to be width itself.
                for (int from = 0; from <= width; ++from) {
                    // The expected positions come from a plain search, pixel by pixel. When no
                    // such pixel follows, it stops at width, which is what the kernels must return
                    // for "not found".
                    int wantBlack = from, wantOther = from;
                    while (wantBlack < width && !black[std::size_t(wantBlack)])
                        ++wantBlack;
                    while (wantOther < width && black[std::size_t(wantOther)])
                        ++wantOther;
                    ASSERT_EQ(sppix::NextBlack(row.data(), width, bpp, from), wantBlack)
                        << bpp << " bytes, width " << width << ", pattern " << pattern << ", from " << from;
                    ASSERT_EQ(sppix::NextNotBlack(row.data(), width, bpp, from), wantOther)
                        << bpp << " bytes, width " << width << ", pattern " << pattern << ", from " << from;
                }
            }
        }
}

TEST(PixelKernels, ColourKeyIsSkippedAtAnyAlpha)
{
    // The first three pixels are the key colour with alpha 0, 255 and 128. The last has alpha 0
    // but another colour, so it must be drawn: in this mode the colour decides and not the alpha.
    const Pixel src[4] = {0x007F007F, 0xFF7F007F, 0x807F007F, 0x00123456};
    Pixel dst[4] = {1, 2, 3, 4};
    sppix::KeyLine(src, dst, 4);
    EXPECT_EQ(dst[0], 1u);
    EXPECT_EQ(dst[1], 2u);
    EXPECT_EQ(dst[2], 3u);
    EXPECT_EQ(dst[3], 0xFF123456u) << "other pixels are drawn opaque";
}

TEST(PixelKernels, NearestIndicesTruncateOrRoundHalfToEven)
{
    int out[5];
    sppix::NearestIndices(0, 3, 5, out);
    EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{0, 0, 1, 1, 2}));
    // Five positions over the sources 0 to 2 are 0, 0.5, 1, 1.5 and 2. Cutting off gives 0, 0, 1,
    // 1, 2; rounding to even changes only 1.5, since 0.5 goes to 0 either way.
    sppix::NearestIndicesEven(0, 3, 5, out);
    EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{0, 0, 1, 2, 2})) << "0.5 -> 0, 1.5 -> 2";
    // Six columns from 4 on are 4 to 9, with their middle at 6.5, so 6 is expected. One target
    // column leaves no distance between targets to divide by, so it needs a rule of its own.
    sppix::NearestIndices(4, 6, 1, out);
    EXPECT_EQ(out[0], 6) << "a single column takes the middle of the source";
}

TEST(SkinBitmap, SizingRules)
{
    TspBitmap b;
    EXPECT_TRUE(b.Empty());
    // A negative side counts by its size, so -10 makes a width of 10.
    b.SetSize(-10, 5);
    EXPECT_EQ(b.Width(), 10);
    EXPECT_EQ(b.Height(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(b.PixelAt(x, y), 0u) << "a new bitmap is all zero";
    // This pixel marks the old contents and shows whether a later SetSize threw them away.
    b.SetPixel(3, 3, 0xFFFFFFFF);
    b.SetSize(0, 5);
    b.SetSize(10, 5);
    EXPECT_EQ(b.PixelAt(3, 3), 0xFFFFFFFFu) << "zero side and the same size change nothing";
    // A real change of size gives a zeroed bitmap and carries nothing over, although (3, 3) still
    // exists in the 4 x 4 one.
    b.SetSize(4, 4);
    EXPECT_EQ(b.PixelAt(3, 3), 0u);
}

TEST(SkinBitmap, BlendModeDrawing)
{
    auto dst = filled(3, 1, argb(255, 0, 0, 255));
    TspBitmap src;
    src.SetSize(3, 1);
    src.SetPixel(0, 0, argb(0, 255, 255, 255));
    src.SetPixel(1, 0, argb(255, 10, 20, 30));
    src.SetPixel(2, 0, argb(128, 255, 0, 0));
    // The mode belongs to the source. The same Draw copies, skips the key colour or blends,
    // depending on what was set on src.
    src.SetAlphaBlend(true);
    src.Draw(dst.get(), 0, 0);
    EXPECT_EQ(dst->PixelAt(0, 0), argb(255, 0, 0, 255)) << "alpha 0 keeps";
    EXPECT_EQ(dst->PixelAt(1, 0), argb(255, 10, 20, 30)) << "alpha 255 copies";
    EXPECT_EQ(dst->PixelAt(2, 0), argb(255, 127, 0, 126));
}

TEST(SkinBitmap, KeyModeAndScaledCopy)
{
    TspBitmap src;
    src.SetSize(3, 1);
    // The odd alphas 0x11 and 0x22 show which mode ran: key mode replaces them by 0xFF, the plain
    // copy keeps them.
    src.SetPixel(0, 0, 0x11000001);
    src.SetPixel(1, 0, 0xFF7F007F);
    src.SetPixel(2, 0, 0x22000003);
    auto dst = filled(5, 2, 0x55555555);
    src.SetTransparent(true);
    src.Draw(dst.get(), TRect{0, 0, 5, 2}, TRect{0, 0, 3, 1});
    // The five columns take the sources 0, 0, 1, 1, 2. Source 1 is the key colour, so columns 2
    // and 3 keep the 0x55555555 they were filled with.
    const Pixel row[5] = {0xFF000001, 0xFF000001, 0x55555555, 0x55555555, 0xFF000003};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(dst->PixelAt(x, y), row[x]) << x << "," << y;
    src.SetTransparent(false);
    src.Draw(dst.get(), TRect{0, 0, 5, 2}, TRect{0, 0, 3, 1});
    // Without a mode the key colour is a colour like any other and is copied, alpha included.
    // Every pixel is overwritten, so dst needs no clearing after the first drawing.
    const Pixel copied[5] = {0x11000001, 0x11000001, 0xFF7F007F, 0xFF7F007F, 0x22000003};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(dst->PixelAt(x, y), copied[x]) << x << "," << y;
}

TEST(SkinBitmap, DrawingClipsAndRefusesForeignSourceRectangles)
{
    auto src = filled(4, 4, 0xFF010203);
    auto dst = filled(4, 4, 0);
    src->Draw(dst.get(), 2, 2);  // half outside the destination
    EXPECT_EQ(dst->PixelAt(3, 3), 0xFF010203u);
    EXPECT_EQ(dst->PixelAt(1, 1), 0u);
    auto dst2 = filled(4, 4, 0);
    // The two sides are treated differently. A destination that sticks out is clipped, but a
    // source rectangle that leaves its bitmap cancels the whole call: (0, 0) stays 0 although its
    // source (2, 2) exists.
    src->Draw(dst2.get(), TRect{0, 0, 4, 4}, TRect{2, 2, 6, 6});  // source passes its bitmap
    EXPECT_EQ(dst2->PixelAt(0, 0), 0u);
}

TEST(SkinBitmap, DrawingOnAnotherBitmapsCanvasBlendsIntoItsPixels)
{
    auto dst = filled(4, 4, argb(255, 0, 0, 255));
    TspBitmap src;
    src.SetSize(2, 2);
    src.Clear(argb(128, 255, 0, 0));
    src.SetAlphaBlend(true);
    TCanvas* c = dst->Canvas();
    // A bitmap can be found again from the handle of its canvas, which lets a drawing on that
    // canvas reach the pixels directly. Without this the checks below would test another path, so
    // the test stops here if it fails.
    ASSERT_EQ(TspBitmap::FromDC(c->Handle()), dst.get());
    // The origin moves by one, so drawing at (0, 0) has to land on (1, 1) to (2, 2). The second
    // call takes the shift back and leaves the canvas as it was.
    MoveWindowOrg(c->Handle(), 1, 1);
    src.Draw(c, 0, 0);
    MoveWindowOrg(c->Handle(), -1, -1);
    EXPECT_EQ(dst->PixelAt(0, 0), argb(255, 0, 0, 255));
    EXPECT_EQ(dst->PixelAt(1, 1), argb(255, 127, 0, 126)) << "blended with the window origin respected";
    EXPECT_EQ(dst->PixelAt(2, 2), argb(255, 127, 0, 126));
    EXPECT_EQ(dst->PixelAt(3, 3), argb(255, 0, 0, 255));
}

TEST(SkinBitmap, DrawingOnAPlainImageReadsItBack)
{
    // The target is a class-library bitmap, not a TspBitmap, so the blended pixels have to be read
    // from it and written back.
    TBitmap target;
    target.SetPixelFormat(pf32bit);
    target.SetSize(2, 1);
    target.Canvas()->Brush()->SetColor(clBlue);
    target.Canvas()->FillRect(TRect{0, 0, 2, 1});
    TspBitmap src;
    src.SetSize(2, 1);
    src.Clear(argb(128, 255, 0, 0));
    src.SetAlphaBlend(true);
    src.Draw(target.Canvas(), 0, 0);
    const QImage img = target.ToImage();
    // Red 127 and blue 126 are the values the BlendPixel test fixes. Alpha is masked off, so only
    // the colour is compared here.
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0x7F007Eu) << "our own blend arithmetic, not the painter's";
}

TEST(SkinBitmap, TileRepeatsFromTheTopLeftAndCutsTheLastTiles)
{
    TspBitmap src;
    src.SetSize(2, 1);
    src.SetPixel(0, 0, 0xFF000001);
    src.SetPixel(1, 0, 0xFF000002);
    auto dst = filled(5, 2, 0);
    // Two whole tiles fill columns 0 to 3, and the third is cut to its first column, so column 4
    // shows pixel 0 again. The one-row source is repeated for the second row.
    src.Tile(dst.get(), TRect{0, 0, 5, 2}, TRect{0, 0, 2, 1});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(dst->PixelAt(x, y), x % 2 ? 0xFF000002u : 0xFF000001u);
}

TEST(SkinBitmap, MergeDrawPutsTheSourceUnderTheBitmap)
{
    TspBitmap top;
    top.SetSize(3, 1);
    top.SetPixel(0, 0, argb(0, 1, 1, 1));
    top.SetPixel(1, 0, argb(255, 9, 9, 9));
    top.SetPixel(2, 0, argb(128, 255, 0, 0));
    auto under = filled(3, 1, argb(255, 0, 0, 255));
    // The result goes into top, the bitmap the call is made on, and under is only read. That is
    // the reverse of Draw: the argument is the background and the bitmap's own alpha decides how
    // much of it shows through.
    top.MergeDraw(under.get(), 0, 0, TRect{0, 0, 3, 1});
    EXPECT_EQ(top.PixelAt(0, 0), argb(255, 0, 0, 255));
    EXPECT_EQ(top.PixelAt(1, 0), argb(255, 9, 9, 9));
    EXPECT_EQ(top.PixelAt(2, 0), argb(255, 127, 0, 126));
}

TEST(SkinBitmap, ReflectionsFadeToNothingAtHalfHeight)
{
    // d is the number by which each kind of reflection divides the faded alpha.
    struct Case { void (TspBitmap::*fn)(); int d; };
    for (const Case c : {Case{&TspBitmap::Reflection, 3}, Case{&TspBitmap::Reflection2, 4}, Case{&TspBitmap::Reflection3, 2}}) {
        TspBitmap b;
        b.SetSize(1, 10);
        // Red holds the row number, so the flip can be read from the colour independently of the
        // alpha.
        for (int y = 0; y < 10; ++y)
            b.SetPixel(0, y, argb(200, y, 0, 0));
        (b.*c.fn)();
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ((b.PixelAt(0, i) >> 16) & 0xFF, Pixel(9 - i)) << "flipped";
            const double k = 1.0 - 2.0 * i / 10;
            // The faded alpha is rounded first and then divided with the rest cut off; the other
            // order can give other numbers. Row 1 has k = 0.8, so 160, which divided by 3 is 53.
            // From row 6 on k is negative and the result is held at 0.
            const int want = std::max(0, int(std::nearbyint(k * 200)) / c.d);
            EXPECT_EQ(int(b.PixelAt(0, i) >> 24), want) << "row " << i << " D " << c.d;
        }
        EXPECT_EQ(b.PixelAt(0, 0) >> 24, Pixel(200 / c.d));
        EXPECT_EQ(b.PixelAt(0, 5) >> 24, 0u);
    }
}

TEST(SkinBitmap, BitmapLinksFromText)
{
    TspBitmap b;
    b.SetName(QStringLiteral("frame"));
    struct Case { const char* text; TRect want; };
    // Parentheses, blanks and the separators , ; = : are all accepted. Text with a part that is no
    // number, or with too few numbers, gives an all-zero rectangle instead of an error.
    for (const Case& c : {Case{"1,2,3,4", {1, 2, 3, 4}}, Case{"(10; 20 = 30:40)", {10, 20, 30, 40}},
                          Case{"1,2,x,4", {0, 0, 0, 0}}, Case{"1,2,3", {0, 0, 0, 0}}}) {
        std::unique_ptr<TspBitmapLink> l(b.GetBitmapLink(QString::fromLatin1(c.text)));
        EXPECT_EQ(l->Rect(), c.want) << c.text;
        EXPECT_EQ(l->Name(), QStringLiteral("frame"));
        // The link refers to the bitmap itself and holds no copy of it, while the caller owns the
        // link object and has to free it.
        EXPECT_EQ(l->Image(), &b);
    }
}

TEST(SkinBitmap, CheckingMaskedByArea)
{
    TspBitmap b;
    b.SetSize(10, 10);
    b.Clear(0xFFFFFFFF);
    std::unique_ptr<TspBitmapLink> l(b.GetBitmapLink(TRect{0, 0, 10, 10}));
    // Margins of 2 split the 10 x 10 area into four 2 x 2 corners, the strips between them and the
    // 6 x 6 middle. Each part has its own flag.
    l->CheckingMasked(TRect{2, 2, 2, 2});
    EXPECT_FALSE(l->Masked() || l->MaskedAngles() || l->MaskedBorder()) << "opaque everywhere";
    b.SetPixel(0, 0, 0x007F007F);  // key colour in a corner
    l->CheckingMasked(TRect{2, 2, 2, 2});
    EXPECT_TRUE(l->MaskedAngles());
    EXPECT_FALSE(l->MaskedBorder());
    EXPECT_FALSE(l->Masked());
    b.SetPixel(5, 9, 0x80FFFFFF);  // translucent in the bottom strip
    // The middle pixel has alpha 0x33 and would set Masked like any translucent pixel, but this
    // one value is left out of the count.
    b.SetPixel(5, 5, 0x33333333);  // the excluded value
    l->CheckingMasked(TRect{2, 2, 2, 2});
    EXPECT_TRUE(l->MaskedBorder());
    EXPECT_FALSE(l->Masked());
    // Without margins there is no division into parts, so the corner and border pixels set above
    // now count for Masked.
    l->CheckingMasked();
    EXPECT_TRUE(l->Masked()) << "without margins any counting pixel sets Masked";
    // Only columns and rows 8 and 9 of this rectangle exist, and those are opaque. Masked can
    // therefore come only from the part beyond the image.
    std::unique_ptr<TspBitmapLink> outside(b.GetBitmapLink(TRect{8, 8, 12, 12}));
    outside->CheckingMasked();
    EXPECT_TRUE(outside->Masked()) << "pixels outside the image count as 0 (alpha 0)";
}

TEST(SkinBitmap, ColourChanges)
{
    auto b = filled(1, 1, 0);
    // Saturation 0.8 at lightness 0.5: red 0.9, green and blue 0.1.
    b->SetPixel(0, 0, argb(255, 230, 26, 26));
    // The amount is on a scale of 255: 0.8 + 100 / 255 is about 1.19, which has to stop at 1.
    b->ChangeBitmapSat(100);
    double h, s, l;
    const Pixel p = b->PixelAt(0, 0);
    RGBToHSL(((p >> 16) & 255) / 255.0, ((p >> 8) & 255) / 255.0, (p & 255) / 255.0, h, s, l);
    EXPECT_NEAR(s, 1.0, 1e-9) << "clamped, not wrapped to (204 + 100 - 255) / 255";
    EXPECT_EQ(p >> 24, 255u);

    auto t = filled(2, 1, argb(255, 250, 100, 3));
    t->SetPixel(1, 0, argb(0, 250, 100, 3));
    // Each channel is clamped by itself: 250 + 10 stops at 255, while 100 and 3 become 110 and 13.
    t->ChangeBitmapBrightness(10);
    EXPECT_EQ(t->PixelAt(0, 0), argb(255, 255, 110, 13));
    EXPECT_EQ(t->PixelAt(1, 0), argb(0, 250, 100, 3)) << "transparent pixels keep their colour";

    auto g = filled(1, 1, argb(255, 255, 0, 0));
    g->SetBitmapHue(85);  // a third of the circle: green
    EXPECT_EQ(g->PixelAt(0, 0), argb(255, 0, 255, 0));
    // The circle has 255 steps, so adding 255 is one full turn: 85 + 255 - 255 = 85. Clamping,
    // which is right for saturation, would be wrong for a hue.
    g->ChangeBitmapHue(255);  // 85 + 255 wraps to 85
    EXPECT_EQ(g->PixelAt(0, 0), argb(255, 0, 255, 0));
}

TEST(SkinBitmap, AlphaTests)
{
    auto b = filled(2, 2, 0xFF102030);
    b->CheckingAlphaBlend();
    EXPECT_FALSE(b->AlphaBlend());
    // The rectangle reaches far past the 2 x 2 bitmap and is clipped, so (1, 1) is the only pixel
    // to change. One alpha below 255 is then enough to switch blending on.
    b->SetAlpha(7, TRect{1, 1, 5, 5});
    EXPECT_EQ(b->PixelAt(1, 1) >> 24, 7u);
    EXPECT_EQ(b->PixelAt(0, 0) >> 24, 255u);
    b->CheckingAlphaBlend();
    EXPECT_TRUE(b->AlphaBlend());
    // The distances to the key are 5 in red, 3 in green and 1 in blue, so red lies just on the
    // limit.
    b->SetPixel(0, 0, 0xFF7A037E);  // near the key colour (within 5 in every channel)
    b->CheckingTransparent(0x7F007F);
    EXPECT_TRUE(b->Transparent());
    // Near pixels are rewritten to the exact key colour with alpha 0, because key drawing compares
    // exactly and would otherwise show them.
    EXPECT_EQ(b->PixelAt(0, 0), 0x007F007Fu);
    EXPECT_EQ(b->PixelAt(1, 0), 0xFF102030u);
}

TEST(SkinBitmap, StreamFormRoundTripsAndRejectsDamage)
{
    auto b = filled(3, 2, 0);
    b->SetName(QStringLiteral("glow"));
    for (int i = 0; i < 6; ++i)
        b->SetPixel(i % 3, i / 3, Pixel(i + 1) * 0x01010101u);
    TMemoryStream s;
    b->SaveToStream(&s);
    // A 4-byte name length, four characters of 2 bytes, width and height of 4 bytes each, and 6
    // pixels of 4 bytes: 44 in all.
    EXPECT_EQ(s.Size(), 4 + 8 + 8 + 24);
    s.SetPosition(0);
    TspBitmap c;
    c.LoadFromStream(&s);
    EXPECT_EQ(c.Name(), QStringLiteral("glow"));
    ASSERT_EQ(c.Width(), 3);
    EXPECT_EQ(c.PixelAt(2, 1), 0x06060606u);

    // A negative height stores the rows from the bottom.
    TMemoryStream up;
    const qint32 hdr[4] = {0, 1, -2, 0};
    // Only the first 12 bytes are written: name length 0, width 1, height -2. With no name, the
    // size follows the length directly.
    up.WriteBuffer(hdr, 12);
    const Pixel rows[2] = {1, 2};
    up.WriteBuffer(rows, 8);
    up.SetPosition(0);
    TspBitmap d;
    d.LoadFromStream(&up);
    EXPECT_EQ(d.PixelAt(0, 0), 2u);
    EXPECT_EQ(d.PixelAt(0, 1), 1u);

    // Damage: a name longer than the stream, pixels cut short. The bitmap stays as it was.
    for (int cut : {2, 10, 30}) {
        TMemoryStream bad;
        bad.WriteBuffer(s.Memory(), s.Size() - cut);
        if (cut == 2) {
            const qint32 huge = 0x7FFFFFFF;
            bad.SetPosition(0);
            bad.WriteBuffer(&huge, 4);
        }
        bad.SetPosition(0);
        // c still holds the picture loaded above. A load must therefore read and check everything
        // before it replaces the name, size or pixels.
        EXPECT_THROW(c.LoadFromStream(&bad), Exception) << cut;
        EXPECT_EQ(c.Name(), QStringLiteral("glow"));
        EXPECT_EQ(c.PixelAt(2, 1), 0x06060606u);
    }
}

TEST(SkinBitmap, PcxRunsAreDecodedAndCheckedAgainstTheRow)
{
    auto pcx = [](const std::vector<unsigned char>& body, int w, int h) {
        std::vector<unsigned char> hdr(128, 0);
        hdr[0] = 10;
        hdr[2] = 1;
        hdr[3] = 8;
        // Bytes 8 and 10 hold the last column and row, not the size, hence the - 1. Only the low
        // bytes are set, so this helper suits sides up to 255.
        hdr[8] = std::uint8_t(w - 1);
        hdr[10] = std::uint8_t(h - 1);
        hdr[65] = 1;
        hdr[66] = std::uint8_t(w);
        auto* s = new TMemoryStream;
        s->WriteBuffer(hdr.data(), 128);
        s->WriteBuffer(body.data(), Int64(body.size()));
        // The marker stands between the packed pixels and the 256 palette entries of three bytes
        // each, which close the stream.
        const unsigned char marker = 12;
        s->WriteBuffer(&marker, 1);
        std::vector<unsigned char> pal(768, 0);
        pal[3 * 1 + 0] = 255;  // index 1: red
        pal[3 * 2 + 2] = 255;  // index 2: blue
        s->WriteBuffer(pal.data(), 768);
        s->SetPosition(0);
        return std::unique_ptr<TMemoryStream>(s);
    };
    // Row 0: a run of 3 x index 1 then a literal 2; row 1: a run of 60 (cut to the row) of 2.
    auto s = pcx({0xC3, 1, 2, 0xFC, 2}, 4, 2);
    TspBitmap b;
    b.LoadFromPcxStream(s.get());
    ASSERT_EQ(b.Width(), 4);
    ASSERT_EQ(b.Height(), 2);
    EXPECT_EQ(b.PixelAt(0, 0), 0xFFFF0000u);
    EXPECT_EQ(b.PixelAt(3, 0), 0xFF0000FFu);
    EXPECT_EQ(b.PixelAt(3, 1), 0xFF0000FFu);
    // Three of the four pixels are there. The bytes that follow are the marker and the palette and
    // must not be taken for the missing pixel, and c has to keep its 1 x 1 size.
    auto shortData = pcx({0xC3, 1}, 4, 2);  // the data ends in the first row
    TspBitmap c;
    c.SetSize(1, 1);
    EXPECT_THROW(c.LoadFromPcxStream(shortData.get()), Exception);
    EXPECT_EQ(c.Width(), 1);
}

TEST(SkinBitmap, AssignAndAssignToKeepThePixels)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(2, 1);
    bmp.Image().setPixel(0, 0, 0x80112233);
    bmp.Image().setPixel(1, 0, 0xFF445566);
    TspBitmap b;
    b.Assign(&bmp);
    EXPECT_EQ(b.PixelAt(0, 0), 0x80112233u);
    // The assignment looks at the alphas: the first pixel's 0x80 is enough to turn blending on.
    EXPECT_TRUE(b.AlphaBlend());
    TBitmap back;
    // With blending off, drawing copies the pixels, so the new bitmap receives them as they are
    // instead of mixed with its own background.
    b.SetAlphaBlend(false);
    back.Assign(&b);
    EXPECT_EQ(back.PixelFormat(), pf32bit);
    EXPECT_EQ(back.ToImage().pixel(1, 0), 0xFF445566u);
    TspBitmap copy;
    copy.Assign(&b);
    EXPECT_EQ(copy.PixelAt(1, 0), 0xFF445566u);
}

// The clipboard receives the bitmap a class-library bitmap would be given: 32 bits, this size,
// this bitmap drawn in its mode; an empty bitmap puts an empty picture there; the clipboard takes
// no other kind of source.
TEST(SkinBitmap, AssignToTheClipboard)
{
    TspBitmap b;
    b.SetSize(3, 2);
    b.Clear(0xFF102030);
    // The last pixel of the last row gets another colour, so a shifted, flipped or cut picture
    // would be noticed.
    b.ScanLine(1)[2] = 0xFFA0B0C0;
    b.AssignTo(Clipboard());
    ASSERT_TRUE(Clipboard()->HasImage());
    // The clipboard may hand back another format, so the picture is converted before whole 32-bit
    // values are compared.
    QImage img = Clipboard()->Image().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.size(), QSize(3, 2));
    EXPECT_EQ(img.pixel(0, 0), 0xFF102030u);
    EXPECT_EQ(img.pixel(2, 1), 0xFFA0B0C0u);

    TBitmap plain;  // the same through the clipboard's own Assign
    b.AssignTo(&plain);
    Clipboard()->Assign(&plain);
    EXPECT_EQ(Clipboard()->Image().convertToFormat(QImage::Format_ARGB32).pixel(2, 1), 0xFFA0B0C0u);

    TspBitmap empty;
    // An empty source is no error: it replaces the picture put there above with a null one.
    Clipboard()->Assign(&empty);
    EXPECT_TRUE(Clipboard()->Image().isNull());
    TStringList notAPicture;
    EXPECT_THROW(Clipboard()->Assign(&notAPicture), EConvertError);
}

TEST(SkinBitmap, VectorAndTextOperationsAreAcceptedAndDrawNothing)
{
    // Callers written for the full drawing interface compile and leave the pixels alone; the
    // text operations answer 0, also with a rectangle to measure into.
    auto b = filled(8, 6, argb(200, 10, 20, 30));
    // One pixel differs from the rest, so moved contents would show as well as painted ones.
    b->SetPixel(2, 3, argb(255, 1, 2, 3));
    // The copy is taken before the first call. The pixels lie without gaps between rows, so 8 * 6
    // values are the whole bitmap.
    const std::vector<Pixel> before(b->Bits(), b->Bits() + 8 * 6);
    const TRect r{1, 1, 7, 5};
    const QList<TPoint> tri{{0, 0}, {7, 0}, {3, 5}};
    const Pixel red = argb(255, 255, 0, 0), blue = argb(255, 0, 0, 255);
    b->DrawBevel(r, red, blue);
    b->DrawEdge(r, 0x000A, 0x000F);
    b->DrawEllipse(r, red);
    b->DrawFocusRect(r, red);
    b->DrawLine(0, 0, 7, 5, red);
    b->DrawPolygon(tri, red);
    b->DrawRect(r, red);
    b->DrawRoundRect(r, 3, red);
    b->FillEllipse(r, red);
    b->FillGradientRect(r, red, blue, true);
    b->FillHalftonePolygon(tri, red, blue);
    b->FillHalftoneRect(r, red, blue);
    b->FillPolygon(tri, red);
    b->FillRadialGradientRect(r, red, blue, TPoint{4, 3});
    b->FillRoundRect(r, 3, red);
    b->MoveTo(0, 0);
    b->LineTo(7, 5);
    TRect measured = r;
    // The text calls run while this table is being filled, so they too come before the comparison
    // of the pixels. measured is a copy of r because DrawText could write its result into it.
    const struct { const char* what; int answer; } texts[] = {
        {"DrawText at a point", b->DrawText(QStringLiteral("Ab"), 1, 1)},
        {"DrawText in a rectangle", b->DrawText(QStringLiteral("Ab"), measured, 0x400)},
        {"DrawVerticalText", b->DrawVerticalText(QStringLiteral("Ab"), r, 0, true)},
        {"TextWidth", b->TextWidth(QStringLiteral("Ab"))},
        {"TextHeight", b->TextHeight(QStringLiteral("Ab"))},
    };
    for (const auto& t : texts)
        EXPECT_EQ(t.answer, 0) << t.what;
    EXPECT_EQ(measured, r) << "the rectangle to measure into is left as it was";
    EXPECT_EQ(std::vector<Pixel>(b->Bits(), b->Bits() + 8 * 6), before);
    EXPECT_EQ(b->Width(), 8);
    EXPECT_EQ(b->Height(), 6);
}
