// The 24-bit effect bitmap: row layout, transitions at their ends, slides and push, image effects
// and the geometric copies.
#include "Components/skin/spEffBmp.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace {
// A bitmap whose pixel (x, y) is colour(x, y).
TspEffectBmp make(int w, int h, const std::function<std::uint32_t(int, int)>& colour)
{
    // Every pixel is written, so no expected value in these tests depends on what a newly made
    // bitmap holds.
    TspEffectBmp b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, colour(x, y));
    return b;
}
// The column sits in the top four bits of red and the row in blue, so all pixels of one bitmap
// differ and a wrong source shows at once. Column 2, row 1 is 0x300001. Columns above 14 would run
// past 24 bits.
TspEffectBmp own(int w, int h) { return make(w, h, [](int x, int y) { return std::uint32_t(0x100000 * (x + 1) + y); }); }
// Green is always 255 here and always 0 in own(), so a pixel of one image can never pass for a
// pixel of the other. Column 2, row 1 is 0x02FF01.
TspEffectBmp other(int w, int h) { return make(w, h, [](int x, int y) { return std::uint32_t(0xFF00 + 0x10000 * x + y); }); }

// t * own + (1 - t) * other per channel, rounded half to even.
std::uint32_t mixed(std::uint32_t own, std::uint32_t oth, double t)
{
    // Each channel is rounded by itself, so nothing carries into the next one. Inside this
    // function the parameter hides the helper own(). With t = 1/3, 0x300000 and 0x02FF00 give red
    // 17 (17.33), green 170 and blue 0.
    std::uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8)
        out |= std::uint32_t(std::nearbyint(t * ((own >> sh) & 255) + (1 - t) * ((oth >> sh) & 255))) << sh;
    return out;
}

// The sizes are compared first, so the loops never ask the second bitmap for a pixel it does not
// have.
bool same(const TspEffectBmp& a, const TspEffectBmp& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y))
                return false;
    return true;
}
} // namespace

TEST(EffectBitmap, RowsArePaddedToFourBytes)
{
    // Five pixels need 15 bytes and are padded to 16; three need 9 and are padded to 12. Size()
    // counts the padding too: 2 rows * 16 = 32.
    EXPECT_EQ(TspEffectBmp(5, 2).RowSize(), 16);
    EXPECT_EQ(TspEffectBmp(3, 2).RowSize(), 12);
    EXPECT_EQ(TspEffectBmp(5, 2).Size(), 32);
    TspEffectBmp b(2, 1);
    b.SetPixel(1, 0, 0x123456);
    // Pixel 1 starts at byte 3, right after the three bytes of pixel 0. Padding comes only at the
    // end of a row, so byte 5 is the red of the same pixel.
    EXPECT_EQ(b.Bits()[3], 0x56) << "blue first";
    EXPECT_EQ(b.Bits()[5], 0x12);
    EXPECT_EQ(b.Image().format(), QImage::Format_BGR888);
    EXPECT_EQ(b.Image().pixel(1, 0) & 0xFFFFFF, 0x123456u);
}

TEST(EffectBitmap, MorphClampsItsFactor)
{
    const TspEffectBmp a = own(4, 3), b = other(4, 3);
    TspEffectBmp m = a;
    m.Morph(&b, -0.5);
    EXPECT_TRUE(same(m, a));
    // The first call left m equal to a, so this one starts from the unchanged image again and 2
    // has to act as 1.
    m.Morph(&b, 2);
    EXPECT_TRUE(same(m, b));
    // A blue of 1 halved is exactly 0.5. Adding a half and cutting off would give 1, so this
    // single pixel tells the two ways of rounding apart.
    TspEffectBmp half = make(1, 1, [](int, int) { return 0x000001u; });
    const TspEffectBmp zero = make(1, 1, [](int, int) { return 0u; });
    half.Morph(&zero, 0.5);
    EXPECT_EQ(half.Pixel(0, 0), 0u) << "0.5 rounds to the even 0";
    // The height agrees and only the width differs, 3 against 4. With factor 1 an accepted call
    // would replace every pixel, so the unchanged image shows that the call was refused.
    TspEffectBmp wrongSize = own(3, 3);
    wrongSize.Morph(&b, 1);
    EXPECT_TRUE(same(wrongSize, own(3, 3)));
}

TEST(EffectBitmap, GradientMorphsClampTheirFactor)
{
    // A factor below 0 (as far as -3, where the middle band once fell outside the rows and the
    // gradient wrote past them) gives what 0 gives, one above 1 what 1 gives, not a number 0.
    const TspEffectBmp a = own(8, 6), b = other(8, 6);
    using Morph = void (TspEffectBmp::*)(const TspEffectBmp*, double);
    // Both gradients share one signature, so a member pointer runs the same checks on the columns
    // and on the rows.
    for (Morph morph : {&TspEffectBmp::MorphHGrad, &TspEffectBmp::MorphVGrad}) {
        // The references come from the gradients themselves at 0 and 1, so this test only shows
        // that outside factors behave like the ends. What the ends look like is fixed in
        // TransitionsAtTheirEnds.
        TspEffectBmp at0 = a, at1 = a;
        (at0.*morph)(&b, 0);
        (at1.*morph)(&b, 1);
        // With -1e9 the product with the width 8 no longer fits an int, so the factor must be
        // limited before any conversion. A not-a-number fails every ordered comparison, so a limit
        // written as plain "below 0" and "above 1" tests would let it through.
        for (double k : {-0.5, -1.0, -1.5, -3.0, -1e9, std::nan("")}) {
            // The morphs change the bitmap they are called on, so each factor needs its own copy
            // of a.
            TspEffectBmp m = a;
            (m.*morph)(&b, k);
            EXPECT_TRUE(same(m, at0)) << (morph == &TspEffectBmp::MorphHGrad ? "HGrad " : "VGrad ") << k;
        }
        for (double k : {1.5, 3.0, 1e9}) {
            TspEffectBmp m = a;
            (m.*morph)(&b, k);
            EXPECT_TRUE(same(m, at1)) << (morph == &TspEffectBmp::MorphHGrad ? "HGrad " : "VGrad ") << k;
        }
    }
}

TEST(EffectBitmap, TransitionsAtTheirEnds)
{
    const TspEffectBmp a = own(6, 3), b = other(6, 3);
    // run applies one transition in place, and want gives the pixel expected at (x, y). Both hold
    // references to the local a and b, so the cases must not outlive this test.
    struct Case { const char* name; std::function<void(TspEffectBmp&)> run; std::function<std::uint32_t(int x, int y)> want; };
    const int W = 6;
    // The ends are not all plain copies. LeftSlide 0 already shows the other image's column 5 in
    // column 0, and LeftSlide 1 shows its columns 1 to 5 while column 5 stays our own. Push 0 has
    // moved our own image one column to the right. A change to the column arithmetic that "tidies"
    // the ends therefore fails here.
    const std::vector<Case> cases = {
        {"LeftSlide 0", [&](TspEffectBmp& m) { m.MorphLeftSlide(&b, 0); },
         [&](int x, int y) { return x == 0 ? b.Pixel(W - 1, y) : a.Pixel(x, y); }},
        {"LeftSlide 1", [&](TspEffectBmp& m) { m.MorphLeftSlide(&b, 1); },
         [&](int x, int y) { return x < W - 1 ? b.Pixel(x + 1, y) : a.Pixel(x, y); }},
        {"RightSlide 0", [&](TspEffectBmp& m) { m.MorphRightSlide(&b, 0); },
         [&](int x, int y) { return x == W - 1 ? b.Pixel(0, y) : a.Pixel(x, y); }},
        {"Push 0", [&](TspEffectBmp& m) { m.MorphPush(&b, 0); },
         [&](int x, int y) { return x == 0 ? b.Pixel(W - 1, y) : a.Pixel(x - 1, y); }},
        {"Push 1", [&](TspEffectBmp& m) { m.MorphPush(&b, 1); }, [&](int x, int y) { return b.Pixel(x, y); }},
        {"HGrad 1", [&](TspEffectBmp& m) { m.MorphHGrad(&b, 1); }, [&](int x, int y) { return b.Pixel(x, y); }},
        // Kf 0: one column of the other image in the middle, ramps of 3 columns (t 0, 1/3, 2/3, 1).
        {"HGrad 0", [&](TspEffectBmp& m) { m.MorphHGrad(&b, 0); },
         [&](int x, int y) { return mixed(a.Pixel(x, y), b.Pixel(x, y), std::min(1.0, std::abs(x - 3) / 3.0)); }},
        {"RightGrad 0", [&](TspEffectBmp& m) { m.MorphRightGrad(&b, 0); },
         [&](int x, int y) { return x == W - 1 ? b.Pixel(x, y) : a.Pixel(x, y); }},
        {"LeftGrad 0", [&](TspEffectBmp& m) { m.MorphLeftGrad(&b, 0); },
         [&](int x, int y) { return x == 0 ? b.Pixel(x, y) : a.Pixel(x, y); }},
        {"VGrad 1", [&](TspEffectBmp& m) { m.MorphVGrad(&b, 1); }, [&](int x, int y) { return b.Pixel(x, y); }},
        {"Grad 1 (wide: horizontal)", [&](TspEffectBmp& m) { m.MorphGrad(&b, 1); }, [&](int x, int y) { return b.Pixel(x, y); }},
    };
    for (const Case& c : cases) {
        // Each case starts from a again, so no result depends on the case before it. The first
        // wrong pixel ends the test and is reported with the name of its case.
        TspEffectBmp m = a;
        c.run(m);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(m.Pixel(x, y), c.want(x, y)) << c.name << " at " << x << "," << y;
    }
}

TEST(EffectBitmap, HorizontalGradientRampsFromTheBand)
{
    // Width 8, Kf 0.5: n 4, ramp 2, band 2..6; column 1 has t = 0.5 and column 0 t = 1.
    const TspEffectBmp a = make(8, 1, [](int, int) { return 0x000000u; });
    // Over black, the share of the other image can be read straight from blue: 200 is all of it
    // and 100 is half, with no rounding involved.
    const TspEffectBmp b = make(8, 1, [](int, int) { return 0x0000C8u; });
    TspEffectBmp m = a;
    m.MorphHGrad(&b, 0.5);
    // The band includes both its ends, columns 2 to 6, so the picture is not symmetric. Column 7
    // is one step past the band and takes 0.5 * 200 = 100, and only column 0 is far enough away to
    // stay black.
    const std::uint32_t want[8] = {0, 100, 200, 200, 200, 200, 200, 100};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(m.Pixel(x, 0), want[x]) << x;
}

TEST(EffectBitmap, LeftGradientOnANarrowBitmapTakesTheOtherImage)
{
    // With a single column there is no room for a ramp beside the band. Even at factor 0.5 the
    // result is the other image unmixed, not an average.
    TspEffectBmp a = own(1, 2);
    const TspEffectBmp b = other(1, 2);
    a.MorphLeftGrad(&b, 0.5);
    EXPECT_TRUE(same(a, b));
}

TEST(EffectBitmap, MorphRectAndCopyRectClipToBothBitmaps)
{
    TspEffectBmp a = own(4, 4);
    const TspEffectBmp small = other(2, 2);
    // The rectangle and the source offset both start at -2, so the shifts cancel and pixel (x, y)
    // takes source pixel (x, y). Clipping the left and top edges has to move the source start
    // along with them, or (0, 0) would receive the wrong pixel.
    a.MorphRect(&small, 1, TRect{-2, -2, 10, 10}, -2, -2);
    EXPECT_EQ(a.Pixel(0, 0), small.Pixel(0, 0));
    EXPECT_EQ(a.Pixel(1, 1), small.Pixel(1, 1));
    EXPECT_EQ(a.Pixel(2, 2), own(4, 4).Pixel(2, 2)) << "outside the other bitmap nothing changes";
    TspEffectBmp c = own(4, 4);
    // Destination (1, 1) takes source (0, 0), so the 2 x 2 source ends at destination (2, 2). (3,
    // 3) lies inside the rectangle but would need source (2, 2), and (0, 0) lies before the
    // rectangle; both keep their own colour.
    c.CopyRect(&small, TRect{1, 1, 9, 9}, 0, 0);
    EXPECT_EQ(c.Pixel(1, 1), small.Pixel(0, 0));
    EXPECT_EQ(c.Pixel(2, 2), small.Pixel(1, 1));
    EXPECT_EQ(c.Pixel(3, 3), own(4, 4).Pixel(3, 3));
    EXPECT_EQ(c.Pixel(0, 0), own(4, 4).Pixel(0, 0));
}

TEST(EffectBitmap, ResizeStaysInsideTheDestination)
{
    // Two columns spread over four give the sources 0, 0, 1, 1. The last destination column must
    // still land on source column 1 and not one past it.
    const TspEffectBmp a = make(2, 1, [](int x, int) { return x ? 0x0000FFu : 0xFF0000u; });
    TspEffectBmp d(4, 1);
    a.Resize(&d);
    EXPECT_EQ(d.Pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(d.Pixel(1, 0), 0xFF0000u);
    EXPECT_EQ(d.Pixel(2, 0), 0x0000FFu);
    EXPECT_EQ(d.Pixel(3, 0), 0x0000FFu);
    TspEffectBmp empty(0, 0);
    // The destination keeps the picture of the previous call; an empty source does not clear it.
    empty.Resize(&d);  // nothing, no division by zero
    EXPECT_EQ(d.Pixel(3, 0), 0x0000FFu);
}

TEST(EffectBitmap, ColourEffectsRoundHalfToEven)
{
    // Only red is set, and it weighs 0.3 in the grey: 5 * 0.3 = 1.5 and 15 * 0.3 = 4.5. One half
    // goes up and the other down, which only rounding to even does. The third pixel is black.
    TspEffectBmp g = make(3, 1, [](int x, int) { return x == 0 ? 0x050000u : x == 1 ? 0x0F0000u : 0x000000u; });
    g.GrayScale();
    EXPECT_EQ(g.Pixel(0, 0), 0x020202u) << "1.5 -> 2";
    EXPECT_EQ(g.Pixel(1, 0), 0x040404u) << "4.5 -> 4";
    // Brightness mixes towards 255: 0.5 * 255 + 0.5 * 0 = 127.5 and 0.5 * 255 + 0.5 * 2 = 128.5.
    // Both halves meet at the even 128.
    TspEffectBmp br = make(2, 1, [](int x, int) { return x ? 0x020202u : 0u; });
    br.ChangeBrightness(0.5);
    EXPECT_EQ(br.Pixel(0, 0), 0x808080u) << "127.5 -> 128";
    EXPECT_EQ(br.Pixel(1, 0), 0x808080u) << "128.5 -> 128";
    br.ChangeDarkness(3);  // clamped to 1
    EXPECT_EQ(br.Pixel(0, 0), 0u);
    // Each channel becomes 255 minus itself: 0x0F turns into 0xF0, 0x00 into 0xFF and 0xF0 into
    // 0x0F.
    TspEffectBmp inv = make(1, 1, [](int, int) { return 0x0F00F0u; });
    inv.Invert();
    EXPECT_EQ(inv.Pixel(0, 0), 0xF0FF0Fu);
}

TEST(EffectBitmap, SplitBlurUsesTheOwnRowAtTheEdgesAndTheNewValuesOfEarlierPixels)
{
    // One row: every row sample falls outside and is the row itself. Blue 0, 100, 200:
    // (0,0): col -1 -> own col: (2*0 + 2*100) >> 2 = 50; (1,0): (2*50 + 2*200) >> 2 = 125 (sees the
    // new 50); (2,0): col 3 -> own col: (2*125 + 2*200) >> 2 = 162.
    TspEffectBmp b = make(3, 1, [](int x, int) { return std::uint32_t(100 * x); });
    // The blur works in place from left to right, and that order is part of the result. Read from
    // an untouched copy, pixel 1 would be (2*0 + 2*200) >> 2 = 100 instead of 125. The shift cuts
    // off the rest, so 650 / 4 = 162.5 ends as 162.
    b.SplitBlur(1);
    EXPECT_EQ(b.Pixel(0, 0), 50u);
    EXPECT_EQ(b.Pixel(1, 0), 125u);
    EXPECT_EQ(b.Pixel(2, 0), 162u);
    b.SplitBlur(0);
    EXPECT_EQ(b.Pixel(2, 0), 162u) << "Amount 0 does nothing";
}

TEST(EffectBitmap, MosaicBlocksAreCutAtTheEdges)
{
    // Each value names its own position, so a block shows which pixel it was filled from. Side 6
    // is no multiple of 4, so the last blocks are 2 wide or 2 high: (5, 5) takes (4, 4), which is
    // 4 + 16 * 4 = 68.
    TspEffectBmp b = make(6, 6, [](int x, int y) { return std::uint32_t(x + 16 * y); });
    b.Mosaic(4);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(b.Pixel(x, y), std::uint32_t((x / 4) * 4 + 16 * ((y / 4) * 4))) << x << "," << y;
    TspEffectBmp same1 = own(3, 3);
    same1.Mosaic(1);
    EXPECT_TRUE(same(same1, own(3, 3)));
}

TEST(EffectBitmap, QuarterTurnsAndFlips)
{
    const TspEffectBmp a = own(5, 3);
    // A quarter turn swaps the sides, so the destinations alternate between 3 x 5 and 5 x 3. The
    // caller makes each one in the right size beforehand.
    TspEffectBmp r1(3, 5), r2(5, 3), r3(3, 5), r4(5, 3);
    a.Rotate90_1(&r1);
    EXPECT_EQ(r1.Pixel(0, 4), a.Pixel(0, 0)) << "(x, y) -> (y, W-1-x)";
    r1.Rotate90_1(&r2);
    r2.Rotate90_1(&r3);
    r3.Rotate90_1(&r4);
    EXPECT_TRUE(same(r4, a)) << "four quarter turns";
    TspEffectBmp back(5, 3);
    // This starts from the once-turned r1, not from a. Together with the corner check above it
    // fixes the direction of both turns, which four equal turns alone would not.
    r1.Rotate90_2(&back);
    EXPECT_TRUE(same(back, a)) << "the clockwise turn undoes the anticlockwise one";
    TspEffectBmp f(5, 3);
    a.FlipVert(&f);
    // Row 0 comes from the last row, 2, while the column stays the same.
    EXPECT_EQ(f.Pixel(2, 0), a.Pixel(2, 2));
}

TEST(EffectBitmap, MaskEffectsTouchOnlyTheMaskedPixels)
{
    // White mask pixels protect columns 0 and 1; the black ones let the effect through to columns
    // 2 and 3.
    const TspEffectBmp mask = make(4, 1, [](int x, int) { return x < 2 ? 0xFFFFFFu : 0u; });
    TspEffectBmp b = make(4, 1, [](int, int) { return 0x000064u; });
    // The two colour forms have opposite byte order: TColor keeps red in its lowest byte, a pixel
    // keeps it in the highest. Swapped channels would put the 100 into blue instead of red.
    b.MaskFillColor(&mask, TColor(0x0000C8), 0.5);  // class-library red 200
    EXPECT_EQ(b.Pixel(0, 0), 0x000064u);
    EXPECT_EQ(b.Pixel(2, 0), 0x640032u) << "red 100, blue 50";
    // The width fits but the mask has no rows. A black fill at factor 1 would wipe the picture if
    // the call were not refused.
    TspEffectBmp tooFew(4, 0);
    b.MaskFillColor(&tooFew, TColor(0), 1);
    EXPECT_EQ(b.Pixel(2, 0), 0x640032u);
}

namespace {
// The change of each channel (blue, green, red) from a flat grey start.
struct Delta {
    int b, g, r;
};
// The result runs row by row. The differences are taken after the effect's own clamping, so near 0
// or 255 they can be smaller than the value that was drawn.
std::vector<Delta> deltasFrom(const TspEffectBmp& m, int start)
{
    std::vector<Delta> out;
    for (int y = 0; y < m.Height(); ++y)
        for (int x = 0; x < m.Width(); ++x) {
            const std::uint32_t p = m.Pixel(x, y);
            out.push_back({int(p & 255) - start, int((p >> 8) & 255) - start, int((p >> 16) & 255) - start});
        }
    return out;
}
TspEffectBmp grey(int w, int h, int v) { return make(w, h, [v](int, int) { return std::uint32_t(v * 0x010101); }); }
} // namespace

TEST(EffectBitmap, MonoNoiseAddsOneValueToAllThreeChannels)
{
    // Random(Amount) - Amount div 2: Amount 7 gives -3..3, Amount 6 gives -3..2 (never +3); every
    // value of the range turns up among 4096 pixels, each about as often as the others.
    for (const int amount : {7, 6, 1}) {
        // Grey 128 is far enough from 0 and 255 that no change is cut, and each difference is
        // exactly the drawn value.
        TspEffectBmp m = grey(64, 64, 128);
        m.AddMonoNoise(amount);
        // The range always has Amount values: 7 gives -3 to 3, 6 gives -3 to 2, and 1 gives only
        // 0, so that case must leave the picture as it was.
        const int low = -(amount / 2), high = amount - 1 - amount / 2;
        std::map<int, int> count;
        for (const Delta& d : deltasFrom(m, 128)) {
            ASSERT_EQ(d.g, d.b) << "one value for all channels, Amount " << amount;
            ASSERT_EQ(d.r, d.b) << "one value for all channels, Amount " << amount;
            ASSERT_GE(d.b, low) << amount;
            ASSERT_LE(d.b, high) << amount;
            ++count[d.b];
        }
        ASSERT_EQ(int(count.size()), high - low + 1) << "every value of the range, Amount " << amount;
        // For Amount 7 about 585 pixels are expected per value, with a spread of about 22. The 30
        // percent margin is more than seven times that spread, so an even generator practically
        // never fails here.
        const double each = 4096.0 / amount;
        for (const auto& [value, n] : count) {
            EXPECT_GT(n, each * 0.7) << "value " << value << ", Amount " << amount;
            EXPECT_LT(n, each * 1.3) << "value " << value << ", Amount " << amount;
        }
    }
    // Clamped at both ends of the channel.
    TspEffectBmp dark = grey(32, 32, 1), light = grey(32, 32, 254);
    dark.AddMonoNoise(7);
    light.AddMonoNoise(7);
    int zeros = 0, fulls = 0;
    for (const Delta& d : deltasFrom(dark, 1)) {
        ASSERT_GE(d.b, -1);
        zeros += d.b == -1;
    }
    for (const Delta& d : deltasFrom(light, 254)) {
        ASSERT_LE(d.b, 1);
        fulls += d.b == 1;
    }
    EXPECT_GT(zeros, 1024 * 2 / 7) << "-3, -2 and -1 all end at 0";
    EXPECT_GT(fulls, 1024 * 1 / 7) << "+1, +2 and +3 all end at 255";
    TspEffectBmp none = grey(4, 4, 128);
    none.AddMonoNoise(0);
    EXPECT_TRUE(same(none, grey(4, 4, 128)));
}

TEST(EffectBitmap, ColourNoiseDrawsEachChannelOnItsOwn)
{
    TspEffectBmp m = grey(64, 64, 128);
    m.AddColorNoise(7);
    // Seven values per channel make 49 pairs when red and green are drawn apart, about 84 pixels
    // for each pair. One value shared by both channels would give only 7 pairs.
    std::map<std::pair<int, int>, int> redGreen;
    int allEqual = 0;
    std::map<int, int> perChannel[3];
    for (const Delta& d : deltasFrom(m, 128)) {
        for (const int v : {d.b, d.g, d.r}) {
            ASSERT_GE(v, -3);
            ASSERT_LE(v, 3);
        }
        ++perChannel[0][d.b];
        ++perChannel[1][d.g];
        ++perChannel[2][d.r];
        ++redGreen[{d.r, d.g}];
        allEqual += d.b == d.g && d.g == d.r;
    }
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(perChannel[c].size(), 7u) << "channel " << c;
        for (const auto& [value, n] : perChannel[c])
            EXPECT_GT(n, 4096 / 7 * 0.7) << "channel " << c << " value " << value;
    }
    EXPECT_EQ(redGreen.size(), 49u) << "every pair of red and green changes occurs";
    EXPECT_LT(allEqual, 4096 / 49 * 2) << "three equal changes only as often as chance gives them";
    TspEffectBmp low = grey(16, 16, 0);
    low.AddColorNoise(7);
    for (const Delta& d : deltasFrom(low, 0))
        ASSERT_GE(std::min({d.b, d.g, d.r}), 0) << "clamped at 0";
}

TEST(EffectBitmap, WaveTakesEachPixelFromItsShiftedSource)
{
    // Pixel (x, y) coded as x + 16 y. The sources were worked out apart from the code (real
    // division, sin, rounding half to even, clamping), for XDiv 2, YDiv 3, RatioVal 2 on 5 x 4.
    const TspEffectBmp start = make(5, 4, [](int x, int y) { return std::uint32_t(x + 16 * y); });
    // Indexed as source[y][x], each entry being the source column and then the source row. For (1,
    // 0) the row is 0 + 2 * sin(1/2) = 0.96, so 1; for (4, 3) the sums 5.68 and 4.82 are cut to
    // the last column 4 and the last row 3.
    const int source[4][5][2] = {
        {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 2}},
        {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {4, 3}},
        {{1, 2}, {2, 3}, {3, 3}, {4, 3}, {4, 3}},
        {{2, 3}, {3, 3}, {4, 3}, {4, 3}, {4, 3}},
    };
    TspEffectBmp m = start;
    m.Wave(2, 3, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(m.Pixel(x, y), start.Pixel(source[y][x][0], source[y][x][1])) << x << "," << y;

    // A larger picture against the same rule written out here.
    const TspEffectBmp big = make(23, 17, [](int x, int y) { return std::uint32_t(x * 7 + y * 0x1100 + 0x300000); });
    TspEffectBmp w = big;
    w.Wave(5, 4, 3);
    for (int x = 0; x < 23; ++x)
        for (int y = 0; y < 17; ++y) {
            // The column shift depends on the row and uses YDiv 4; the row shift depends on the
            // column and uses XDiv 5. Different divisors make a mix-up of the two visible.
            const int sx = std::clamp(int(std::nearbyint(x + 3 * std::sin(y / 4.0))), 0, 22);
            const int sy = std::clamp(int(std::nearbyint(y + 3 * std::sin(x / 5.0))), 0, 16);
            ASSERT_EQ(w.Pixel(x, y), big.Pixel(sx, sy)) << x << "," << y;
        }
    for (const auto& [xd, yd] : {std::pair{0, 3}, std::pair{2, 0}}) {
        TspEffectBmp still = start;
        still.Wave(xd, yd, 2);
        EXPECT_TRUE(same(still, start)) << "a divisor 0 changes nothing";
    }
}

namespace {
// The mask rule of the blur effects written out: rows from the top, each from the left, in place;
// a pixel under a white mask pixel stays; the others take (sum of the four diagonal samples) >> 2,
// a sample row or column outside the bitmap being the pixel's own; antialiasing only where one of
// the four mask samples is white.
TspEffectBmp maskedBlurByHand(TspEffectBmp img, const TspEffectBmp& mask, int a, bool onlyAtEdges)
{
    // img is taken by value, so the loops can overwrite it while the caller's picture stays intact
    // for the next comparison.
    const int w = img.Width(), h = img.Height();
    // Only exact white counts; a mask pixel with one full channel, such as 0x00FF00, is treated
    // like black.
    auto isWhite = [&](int x, int y) { return mask.Pixel(x, y) == 0xFFFFFFu; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (isWhite(x, y))
                continue;
            // An outside sample falls back to the pixel's own column, not to the nearest edge
            // column. With a = 2 and x = 1 the left sample is column 1, not 0.
            const int cols[2] = {x - a < 0 ? x : x - a, x + a >= w ? x : x + a};
            const int rows[2] = {y - a < 0 ? y : y - a, y + a >= h ? y : y + a};
            bool edge = false;
            std::uint32_t sum[3] = {};
            for (int cx : cols)
                for (int ry : rows) {
                    // The mask is asked at the same four places as the picture, after the fallback
                    // to the own row or column.
                    edge = edge || isWhite(cx, ry);
                    const std::uint32_t p = img.Pixel(cx, ry);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += (p >> (8 * c)) & 255;
                }
            if (onlyAtEdges && !edge)
                continue;
            // Four samples sum to at most 1020, which shifted by two is 255, so no channel spills
            // into its neighbour.
            img.SetPixel(x, y, (sum[0] >> 2) | ((sum[1] >> 2) << 8) | ((sum[2] >> 2) << 16));
        }
    return img;
}
} // namespace

TEST(EffectBitmap, MaskBlurAndAntialiasingFollowTheMask)
{
    // One row, blue 0, 40, 80, 200, the last pixel under white. Worked out by hand:
    // blur: (0+0+40+40)>>2 = 20, (20+20+80+80)>>2 = 50 (sees the new 20), (50+50+200+200)>>2 = 125;
    // antialiasing: only x 2 has a white sample (x 3): (40+40+200+200)>>2 = 120.
    const TspEffectBmp row = make(4, 1, [](int x, int) { return std::uint32_t(std::array{0, 40, 80, 200}[x]); });
    const TspEffectBmp rowMask = make(4, 1, [](int x, int) { return x == 3 ? 0xFFFFFFu : 0u; });
    TspEffectBmp blur = row, smooth = row;
    blur.MaskBlur(&rowMask, 1);
    smooth.MaskAntialiasing(&rowMask, 1);
    // Pixel 2 differs between the effects, 125 against 120, because antialiasing left pixel 1 at
    // 40 while the blur had already made it 50.
    const std::uint32_t wantBlur[4] = {20, 50, 125, 200}, wantSmooth[4] = {0, 40, 120, 200};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(blur.Pixel(x, 0), wantBlur[x]) << "blur " << x;
        EXPECT_EQ(smooth.Pixel(x, 0), wantSmooth[x]) << "antialiasing " << x;
    }

    // Two dimensions, a mask with a white block, both distances.
    const TspEffectBmp img = make(11, 9, [](int x, int y) {
        return std::uint32_t(((x * 37 + y * 11) % 256) | (((x * y * 13) % 256) << 8) | (((x + 3 * y) * 9 % 256) << 16));
    });
    // The area outside the white block is green, so a test of the green byte alone would take the
    // whole mask for white.
    const TspEffectBmp mask = make(11, 9, [](int x, int y) { return x >= 3 && x < 7 && y >= 2 && y < 6 ? 0xFFFFFFu : 0x00FF00u; });
    for (const int a : {1, 2}) {
        TspEffectBmp b = img, s = img;
        b.MaskBlur(&mask, a);
        s.MaskAntialiasing(&mask, a);
        EXPECT_TRUE(same(b, maskedBlurByHand(img, mask, a, false))) << "blur " << a;
        EXPECT_TRUE(same(s, maskedBlurByHand(img, mask, a, true))) << "antialiasing " << a;
        EXPECT_FALSE(same(s, b)) << "antialiasing leaves the inside of the masked area alone";
    }

    // Nothing for Amount 0, a mask of another width or with fewer rows.
    for (const TspEffectBmp* m : {&mask, static_cast<const TspEffectBmp*>(nullptr)}) {
        TspEffectBmp b = img;
        // The two rounds pair a valid mask with Amount 0, and a null mask with Amount 1.
        b.MaskBlur(m, m ? 0 : 1);
        EXPECT_TRUE(same(b, img));
    }
    // Both masks are black throughout and would let the blur change every part of the picture, so
    // an unchanged picture means the size was refused.
    const TspEffectBmp narrow = grey(10, 9, 0), short_ = grey(11, 8, 0);
    for (const TspEffectBmp* m : {&narrow, &short_}) {
        TspEffectBmp b = img, s = img;
        b.MaskBlur(m, 1);
        s.MaskAntialiasing(m, 1);
        EXPECT_TRUE(same(b, img));
        EXPECT_TRUE(same(s, img));
    }
}

TEST(EffectBitmap, MaskFillColorMixesTheClassLibraryColourUnclamped)
{
    // TColor 0x00BBGGRR: red 50, green 0, blue 200. Pixel red 100, green 3, blue 1.
    const TspEffectBmp mask = grey(1, 1, 0);
    struct Case {
        double kf;
        int r, g, b;
    };
    // Each channel is Kf * colour + (1 - Kf) * pixel, clamped only after the sum. Clamping the
    // single terms would lose the -50 that brings red from 75 down to 25 at Kf 1.5.
    const std::vector<Case> cases = {
        {0.5, 75, 2, 100},   // green 1.5 -> 2, blue 100.5 -> 100 (halves to even)
        {1.5, 25, 0, 255},   // Kf not clamped to 1: red -50 + 75; green -1.5 and blue 299.5 clamped
        {-1, 150, 6, 0},     // below 0: red 200 - 50; blue 2 - 200 clamped to 0
        {0, 100, 3, 1},
    };
    for (const Case& c : cases) {
        TspEffectBmp b = make(1, 1, [](int, int) { return 0x640301u; });
        b.MaskFillColor(&mask, TColor(0xC80032), c.kf);
        EXPECT_EQ(b.Pixel(0, 0), std::uint32_t(c.r << 16 | c.g << 8 | c.b)) << "Kf " << c.kf;
    }
}
