// Stack blur, grey-mask alpha and the blurred text effects.
#include "Components/skin/core/spPixelKernels.h"
#include "Components/skin/core/private/spBlurReads.h"
#include "Components/skin/spUtils.h"
#include <gtest/gtest.h>

namespace {
// Checks the blur by computing the same result the slow way and comparing it with no tolerance,
// then checks the mask and text helpers by the pixels they leave behind. The direct sum runs over
// rows first and columns second, as the blur must, because each pass truncates its results. Text
// effects are drawn in a dark colour with white text on a white page, so the bounds of what is no
// longer white are the bounds of the effect. Work is measured through a running count of pixel
// reads, taken before and after a call.
std::unique_ptr<TspBitmap> bitmap(int w, int h, std::uint32_t fill)
{
    auto b = std::make_unique<TspBitmap>();
    b->SetSize(w, h);
    b->Clear(fill);
    return b;
}

// The triangular-window blur written out directly: each pass is the weighted sum over
// -R..R of (R+1-|i|) * p[clamp(x+i)], divided by (R+1)^2.
std::vector<int> reference(const std::vector<int>& p, long long R)
{
    // The input must not be empty: with n = 0 the clamp below would get an upper bound of -1 under
    // its lower bound of 0.
    const int n = int(p.size());
    std::vector<int> out(p.size());
    for (int x = 0; x < n; ++x) {
        // The sum needs 64 bits: at R = 3000 a row of 255 adds up to 255 * 3001 * 3001 =
        // 2296530255, more than a signed 32-bit int holds.
        long long s = 0;
        for (long long i = -R; i <= R; ++i)
            s += (R + 1 - std::llabs(i)) * p[std::size_t(std::clamp<long long>(x + i, 0, n - 1))];
        // The weights add up to exactly (R+1)^2, so a flat row keeps its value. The division
        // truncates: for 0, 0, 255, 0, 0 and R = 1 the middle gives 510 / 4 = 127 and its
        // neighbours 255 / 4 = 63.
        out[std::size_t(x)] = int(s / ((R + 1) * (R + 1)));
    }
    return out;
}
} // namespace

TEST(SkinBlur, UniformBitmapStaysAndAlphaBecomesOpaque)
{
    auto b = bitmap(7, 5, 0x10FF8040);
    StackBlur(b.get(), 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(b->PixelAt(x, y), 0xFFFF8040u);
    // The alpha of 0x10 must survive too, so a radius of 0 or less has to return before the step
    // that makes pixels opaque.
    auto none = bitmap(2, 2, 0x10203040);
    StackBlur(none.get(), 0);
    StackBlur(none.get(), -4);
    EXPECT_EQ(none->PixelAt(0, 0), 0x10203040u) << "a radius of 0 or less does nothing";
}

TEST(SkinBlur, RadiusOneSpreadsASpikeOneTwoOne)
{
    // With one row the vertical pass reads the same pixel at all its clamped positions and changes
    // nothing, so the values below come from the horizontal pass alone.
    auto b = bitmap(5, 1, 0);
    b->SetPixel(2, 0, 0x00FF0000);
    StackBlur(b.get(), 1);
    EXPECT_EQ((b->PixelAt(1, 0) >> 16) & 255, 63u);
    EXPECT_EQ((b->PixelAt(2, 0) >> 16) & 255, 127u);
    EXPECT_EQ((b->PixelAt(3, 0) >> 16) & 255, 63u);
    // Two pixels from the spike is outside a radius of 1: the colour stays black and only the
    // alpha changes.
    EXPECT_EQ(b->PixelAt(0, 0), 0xFF000000u);
}

TEST(SkinBlur, MatchesTheDirectSumAtAnyRadiusAndStaysInBounds)
{
    // A ramp with a spike, blurred horizontally then vertically; radii below, at and far above the size.
    const int w = 13, h = 9;
    for (long long R : {1ll, 2ll, 6ll, 12ll, 40ll, 63ll, 64ll, 100ll, 2000ll, 2001ll, 3000ll}) {
        auto b = bitmap(w, h, 0);
        std::vector<std::vector<int>> plane(static_cast<std::size_t>(h), std::vector<int>(static_cast<std::size_t>(w)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The remainder keeps the value in a byte and gives the ramp sharp drops. At (6,
                // 4) it is 222 + 364 + 200 = 786, which wraps to 18 instead of the 74 it would be
                // without the extra 200.
                const int v = (x * 37 + y * 91 + (x == 6 && y == 4 ? 200 : 0)) % 256;
                plane[std::size_t(y)][std::size_t(x)] = v;
                b->SetPixel(x, y, std::uint32_t(v) << 8);
            }
        // Rows before columns: both passes cut off fractions, so the other order could differ by
        // one and fail the exact comparison.
        for (auto& row : plane)
            row = reference(row, R);
        for (int x = 0; x < w; ++x) {
            // The column is copied out first because the direct sum needs the unblurred
            // neighbours, which writing back in place would overwrite.
            std::vector<int> col(static_cast<std::size_t>(h));
            for (int y = 0; y < h; ++y)
                col[std::size_t(y)] = plane[std::size_t(y)][std::size_t(x)];
            col = reference(col, R);
            for (int y = 0; y < h; ++y)
                plane[std::size_t(y)][std::size_t(x)] = col[std::size_t(y)];
        }
        StackBlur(b.get(), R);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(int((b->PixelAt(x, y) >> 8) & 255), plane[std::size_t(y)][std::size_t(x)])
                    << "radius " << R << " at " << x << "," << y;
    }
}

TEST(SkinBlur, RandomImagesMatchTheDirectSumInEveryChannel)
{
    // Noise in all three channels and in alpha, rows longer than the image (the padding must stay),
    // single rows and columns and several other sizes, and radii through the float, the double and
    // the 64-bit arithmetic.
    struct Case {
        int w, h;
        std::vector<long long> radii;
    };
    // In a one-pixel dimension all reads clamp to the same pixel. The other sizes get radii both
    // smaller and larger than at least one of their sides.
    const Case cases[] = {{1, 1, {1, 5}},
                          {1, 17, {1, 6, 40}},
                          {23, 1, {2, 7, 63}},
                          {8, 8, {1, 3, 6, 12}},
                          {37, 29, {1, 2, 6, 12, 31, 48, 63, 64, 90}},
                          {70, 9, {6, 48, 63, 64, 2001, 3000}}};
    // A fixed seed gives the same noise on each run, so a failure can be repeated. The generator
    // relies on unsigned wrap-around and carries on from case to case, so the images differ.
    std::uint32_t seed = 2024;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (const Case& c : cases)
        for (long long R : c.radii) {
            // Three extra pixels per row make the stride differ from the width; code that stepped
            // by the width would read or write the wrong pixels.
            const int stride = c.w + 3;
            std::vector<sppix::Pixel> bits(std::size_t(stride) * std::size_t(c.h));
            for (auto& p : bits)
                p = next();
            // The blur works in place, so this copy serves both as input for the direct sum and as
            // the expected content of the padding.
            const std::vector<sppix::Pixel> before = bits;
            sppix::StackBlur(bits.data(), c.w, c.h, stride, R);
            // Channels 0 to 2 sit at bits 0, 8 and 16. Alpha is left out here because it is not
            // blurred but set to 255, which is checked further down.
            for (int ch = 0; ch < 3; ++ch) {
                // Rows first, then columns, each through the direct sum.
                std::vector<std::vector<int>> plane(std::size_t(c.h), std::vector<int>(std::size_t(c.w)));
                for (int y = 0; y < c.h; ++y) {
                    for (int x = 0; x < c.w; ++x)
                        plane[std::size_t(y)][std::size_t(x)] = int((before[std::size_t(y * stride + x)] >> (8 * ch)) & 255);
                    plane[std::size_t(y)] = reference(plane[std::size_t(y)], R);
                }
                for (int x = 0; x < c.w; ++x) {
                    std::vector<int> col(std::size_t(c.h));
                    for (int y = 0; y < c.h; ++y)
                        col[std::size_t(y)] = plane[std::size_t(y)][std::size_t(x)];
                    col = reference(col, R);
                    for (int y = 0; y < c.h; ++y)
                        plane[std::size_t(y)][std::size_t(x)] = col[std::size_t(y)];
                }
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                        ASSERT_EQ(int((bits[std::size_t(y * stride + x)] >> (8 * ch)) & 255), plane[std::size_t(y)][std::size_t(x)])
                            << c.w << "x" << c.h << " radius " << R << " channel " << ch << " at " << x << "," << y;
            }
            for (int y = 0; y < c.h; ++y) {
                for (int x = 0; x < c.w; ++x)
                    ASSERT_EQ(bits[std::size_t(y * stride + x)] >> 24, 255u) << "alpha becomes opaque";
                for (int x = c.w; x < stride; ++x)
                    ASSERT_EQ(bits[std::size_t(y * stride + x)], before[std::size_t(y * stride + x)])
                        << "padding of row " << y << " at radius " << R;
            }
        }
}

TEST(SkinBlur, HugeRadiiNeedNoTableAndNoLoopOverTheRadius)
{
    // 255 * (R+1)^2 passes 2^31 from R = 2898: at 3000 a 32-bit sum would wrap.
    auto b = bitmap(3, 1, 0);
    b->SetPixel(0, 0, 0x00FF0000);
    StackBlur(b.get(), 3000);
    // Every window covers the whole row: the first pixel weighs sum over its clamped positions.
    const long long R = 3000;
    long long s = 0;
    // For the middle pixel, positions with i <= -1 clamp to the spike. Their weights 3000 down to
    // 1 add up to 4501500; times 255 and divided by 3001 * 3001 that is 127.46, cut to 127. The
    // literal below also guards the formula itself.
    for (long long i = -R; i <= R; ++i)
        s += (R + 1 - std::llabs(i)) * (std::clamp<long long>(1 + i, 0, 2) == 0 ? 255 : 0);
    EXPECT_EQ((b->PixelAt(1, 0) >> 16) & 255, std::uint32_t(s / ((R + 1) * (R + 1))));
    EXPECT_EQ((b->PixelAt(1, 0) >> 16) & 255, 127u);

    // The work is counted in pixel reads: past the image size it is the same for every radius, the
    // 64-bit and the 128-bit sums alike, and bounded by a few reads per pixel and pass.
    auto readsFor = [](long long radius) {
        auto big = bitmap(64, 64, 0xFF808080);
        big->SetPixel(10, 10, 0xFFFFFFFF);
        // The counter is never reset here, so only the difference across the call counts.
        const long long before = sppix::BlurPixelReads();
        StackBlur(big.get(), radius);
        EXPECT_EQ(big->PixelAt(63, 63) & 0xFFFFFF, 0x808080u) << "a distant spike fades to nothing at " << radius;
        return sppix::BlurPixelReads() - before;
    };
    const long long atImageSize = readsFor(64);
    EXPECT_GT(atImageSize, 0);
    // The bound is 2 * 64 * 258 = 33024 reads for 4096 pixels; a loop over the whole window for
    // each pixel would go far beyond it.
    EXPECT_LE(atImageSize, 2 * 64 * (2 + 64 + 3 * 64)) << "two passes over 64 lines of 64 pixels";
    for (long long radius : {3000ll, 100000000ll, 2000000000ll})
        EXPECT_EQ(readsFor(radius), atImageSize) << "radius " << radius;
}

TEST(SkinBlur, AlphaFromGreyMask)
{
    // The grey level is the integer mean of the three mask channels: 0x80 three times gives 384 /
    // 3 = 128, so alpha 0x80. The colour of the target stays, and the mask's own alpha plays no
    // part in the expected values.
    auto b = bitmap(4, 1, 0xFF112233);
    TspBitmap mask;
    mask.SetSize(3, 1);
    mask.SetPixel(0, 0, 0xFFFFFFFF);
    mask.SetPixel(1, 0, 0xFF808080);
    mask.SetPixel(2, 0, 0xFF010100);
    AlphaFromGrayMask(b.get(), &mask);
    EXPECT_EQ(b->PixelAt(0, 0), 0xFF112233u);
    EXPECT_EQ(b->PixelAt(1, 0), 0x80112233u);
    EXPECT_EQ(b->PixelAt(2, 0), 0x00112233u) << "(1, 1, 0) div 3 is 0";
    EXPECT_EQ(b->PixelAt(3, 0), 0x00112233u) << "outside a smaller mask";
    // A TColor holds red in its low byte and a pixel holds blue there, so the conversion swaps the
    // two and sets full alpha.
    EXPECT_EQ(ColorToPixel(RGB(17, 34, 51)), 0xFF112233u);
}

namespace {
// A white 32-bit image to draw the text effects on, with the test font.
struct Page {
    TBitmap bmp;
    Page(int w, int h)
    {
        bmp.SetPixelFormat(pf32bit);
        bmp.SetSize(w, h);
        bmp.Canvas()->Brush()->SetColor(clWhite);
        bmp.Canvas()->FillRect(TRect{0, 0, w, h});
        bmp.Canvas()->Font()->SetName(QStringLiteral("Arial"));
        bmp.Canvas()->Font()->SetHeight(-16);
        bmp.Canvas()->Font()->SetColor(clWhite);  // the text itself is invisible on white
    }
    // Bounds of the pixels that are no longer white, and whether some are between white and black.
    TRect changed(bool& soft) const
    {
        const QImage img = const_cast<TBitmap&>(bmp).ToImage();
        // Starts inside out, so the first changed pixel sets all four sides. If nothing changed,
        // Left stays greater than Right, which is why callers assert Left < Right before they use
        // the bounds.
        TRect r{img.width(), img.height(), -1, -1};
        soft = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // The red channel is enough because the effects measured with this are drawn in
                // black on white.
                const int red = qRed(img.pixel(x, y));
                if (red == 255)
                    continue;
                soft |= red > 0 && red < 255;
                r = TRect{std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1)};
            }
        return r;
    }
};
} // namespace

TEST(SkinBlur, ShadowAndGlowKeepToTheirMargins)
{
    const TRect text{40, 30, 140, 60};
    struct Case { const char* name; int offset, size; bool glow; };
    // For the shadow case the permitted box is 40 + 3 - 4 = 39 to 140 + 3 + 4 = 147 across and 29
    // to 67 down. Size 0 means no blur, and then no grey edge pixel may appear at all.
    for (const Case& c : {Case{"shadow", 3, 4, false}, Case{"glow", 0, 5, true}, Case{"sharp", 2, 0, false}}) {
        Page p(200, 100);
        if (c.glow)
            DrawGlowText(p.bmp.Canvas(), text, QStringLiteral("Glow"), DT_SINGLELINE | DT_VCENTER | DT_CENTER, c.offset,
                         clBlack, c.size);
        else
            DrawShadowText(p.bmp.Canvas(), text, QStringLiteral("Glow"), DT_SINGLELINE | DT_VCENTER | DT_CENTER, c.offset,
                           clBlack, c.size);
        bool soft = false;
        const TRect r = p.changed(soft);
        ASSERT_LT(r.Left, r.Right) << c.name << ": something is drawn";
        EXPECT_GE(r.Left, text.Left + c.offset - c.size) << c.name;
        EXPECT_GE(r.Top, text.Top + c.offset - c.size) << c.name;
        EXPECT_LE(r.Right, text.Right + c.offset + c.size) << c.name;
        EXPECT_LE(r.Bottom, text.Bottom + c.offset + c.size) << c.name;
        EXPECT_EQ(soft, c.size > 0) << c.name << ": blurred glyph edges are partly covered";
    }
    // The caption glow has a fixed margin of 12 and a band behind the text.
    Page v(200, 100);
    DrawVistaGlowText(v.bmp.Canvas(), text, QStringLiteral("Glow"), DT_SINGLELINE | DT_VCENTER | DT_CENTER, clBlack);
    bool soft = false;
    const TRect r = v.changed(soft);
    EXPECT_TRUE(soft);
    EXPECT_GE(r.Left, text.Left - 12);
    EXPECT_LE(r.Right, text.Right + 12);
    EXPECT_LT(r.Left, text.Left - 3) << "the band reaches 3 pixels past the text rectangle, then blurs";
}

TEST(SkinBlur, EffectsPastThePictureLimitDrawTheTextAlone)
{
    // The text is black this time, so that it can be told from the red shadow that must be
    // missing.
    Page p(60, 30);
    p.bmp.Canvas()->Font()->SetColor(clBlack);
    const long long reads = sppix::BlurPixelReads();
    DrawShadowText(p.bmp.Canvas(), TRect{0, 0, 60, 30}, QStringLiteral("Hi"), DT_SINGLELINE, 0, clRed, 100000000);
    EXPECT_EQ(sppix::BlurPixelReads(), reads) << "no shadow bitmap is made, so nothing is blurred";
    const QImage img = p.bmp.ToImage();
    bool black = false, red = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            black |= (img.pixel(x, y) & 0xFFFFFF) == 0;
            // An excess of red up to 10 is not taken for a shadow.
            red |= qRed(img.pixel(x, y)) > qGreen(img.pixel(x, y)) + 10;
        }
    EXPECT_TRUE(black) << "the text is drawn";
    EXPECT_FALSE(red) << "no shadow";
}

TEST(SkinBlur, ReflectionSitsUnderTheTextAndFades)
{
    Page p(120, 80);
    const TRect text{10, 10, 110, 40};
    DrawReflectionText(p.bmp.Canvas(), text, QStringLiteral("Mirror"), DT_SINGLELINE | DT_TOP, 2, clBlack);
    bool soft = false;
    const TRect r = p.changed(soft);
    ASSERT_LT(r.Left, r.Right);
    // DT_CALCRECT draws nothing but rewrites the rectangle to the measured text, so it works on a
    // copy. The white text does not count as changed, which leaves the black reflection as the
    // topmost mark.
    TRect m = text;
    DrawWideText(p.bmp.Canvas(), QStringLiteral("Mirror"), m, DT_SINGLELINE | DT_TOP | DT_CALCRECT);
    EXPECT_GE(r.Top, m.Bottom + 2) << "the mirror image starts Offset pixels below the text";
    EXPECT_TRUE(soft) << "partial alpha";
}
