// Picture composition (nine-slice images, strips, border images and masks) and window regions,
// checked pixel by pixel on images.
#include "Components/skin/spUtils.h"
#include <QPainter>
#include <QRandomGenerator>
#include <QRegion>
#include <gtest/gtest.h>

namespace {

// A picture whose every pixel tells where it came from: red = x, green = y, blue 0x80.
std::unique_ptr<TBitmap> picture(int w, int h, TPixelFormat fmt = pfDevice)
{
    // Red and green hold a coordinate in one byte, so w and h must not pass 256, or two columns or
    // rows would share a colour. The 40 x 30 pictures used below keep well inside that.
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(fmt);
    b->SetSize(w, h);
    QImage& img = b->Image();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x, y, 0x80));
    return b;
}

// Forces alpha to 255 because qRgb() gives an opaque value. Without it, a format that leaves the
// fourth byte at another value would fail comparisons although the colours agree.
QRgb at(TBitmap* b, int x, int y) { return b->ToImage().pixel(x, y) | 0xFF000000u; }
// Takes picture coordinates, not element coordinates. A caller that thinks in element positions
// must add skin.Left and skin.Top first: element pixel (6, 0) is src(11, 4).
QRgb src(int x, int y) { return qRgb(x, y, 0x80); }

// The element: SkinRect (5, 4)-(25, 20) of a 40 x 30 picture, 20 x 16.
struct Geometry {
    TRect skin{5, 4, 25, 20};
    // The client rectangle and the four points are relative to the corner of skin. The client is
    // 11 x 9.
    TRect cl{4, 3, 15, 12};
    // The points are uneven on purpose: the top middle is 13 - 6 = 7 wide but the bottom one 12 -
    // 7 = 5, and the left edge covers rows 5 to 9 but the right one rows 4 to 8. A builder that
    // mixed up two edges would give wrong pixels.
    TPoint lt{6, 5}, rt{13, 4}, lb{7, 10}, rb{12, 9};
    int sw() const { return skin.Width(); }
    int sh() const { return skin.Height(); }
    // The callers' rule for the new geometry.
    TPoint nrt(int w) const { return TPoint{rt.X + w - sw(), rt.Y}; }
    // Points on the right move by the growth in width and those at the bottom by the growth in
    // height; LT stays. For w = 30 RT.X goes from 13 to 23, so the corners keep their size and the
    // middles take up the difference. Below the design size the differences are negative.
    TPoint nlb(int h) const { return TPoint{lb.X, lb.Y + h - sh()}; }
    TPoint nrb(int w, int h) const { return TPoint{rb.X + w - sw(), rb.Y + h - sh()}; }
    TRect ncl(int w, int h) const { return TRect{cl.Left, cl.Top, cl.Right + w - sw(), cl.Bottom + h - sh()}; }
};

using Builder = void (*)(TPoint, TPoint, TPoint, TPoint, TRect, TPoint, TPoint, TPoint, TPoint, TRect, TBitmap*, TBitmap*,
                         TRect, int, int, bool, bool, bool, bool, bool, bool, TspStretchType);

// Wraps the long argument list so that a test gives only the new size and the options. The low
// four bits of flags become the four bool arguments after drawClient, in order: 0 clears them and
// 15 sets them.
void build(Builder fn, const Geometry& g, TBitmap* dest, TBitmap* pic, int w, int h, bool drawClient, unsigned flags,
           bool stretchEffect, TspStretchType type)
{
    // The old points come first and the new ones second; g.lt stands in both groups because the
    // top-left corner does not move.
    fn(g.lt, g.rt, g.lb, g.rb, g.cl, g.lt, g.nrt(w), g.nlb(h), g.nrb(w, h), g.ncl(w, h), dest, pic, g.skin, w, h,
       drawClient, flags & 1, flags & 2, flags & 4, flags & 8, stretchEffect, type);
}

// Compares the image with the untouched skin rectangle. The ASSERT macros leave only this helper,
// so after a mismatch the calling test goes on with its next combination; what names the one that
// failed.
void expectDesignImage(TBitmap* dest, const Geometry& g, const std::string& what)
{
    ASSERT_EQ(dest->Width(), g.sw()) << what;
    ASSERT_EQ(dest->Height(), g.sh()) << what;
    for (int y = 0; y < g.sh(); ++y)
        for (int x = 0; x < g.sw(); ++x)
            ASSERT_EQ(at(dest, x, y), src(g.skin.Left + x, g.skin.Top + y)) << what << " at " << x << "," << y;
}

} // namespace

// At the design size a tiled piece is laid once and a stretched one is scaled 1:1, so the flags
// and stretch types must all give the same pixels. A difference points to a piece that is placed
// wrongly or off by one.
TEST(SkinComposition, DesignSizeReproducesTheSkinRectInEveryMode)
{
    const Geometry g;
    for (TPixelFormat fmt : {pfDevice, pf24bit}) {
        auto pic = picture(40, 30, fmt);
        for (Builder fn : {Builder(CreateSkinImage), Builder(CreateSkinImage2)})
            for (unsigned flags = 0; flags < 16; ++flags)
                for (int mode = 0; mode < 4; ++mode) {
                    // A fresh bitmap without a size: the builder has to size it, which
                    // expectDesignImage checks first. Modes 0 to 2 stretch the centre with that
                    // stretch type, and mode 3 turns the stretch effect off with type 0.
                    TBitmap dest;
                    build(fn, g, &dest, pic.get(), g.sw(), g.sh(), true, flags, mode < 3, TspStretchType(mode % 3));
                    expectDesignImage(&dest, g, "flags " + std::to_string(flags) + " mode " + std::to_string(mode));
                }
        TBitmap dest;
        // Here the caller sets the size beforehand, since CreateStretchSkinImage gets no width or
        // height and has to take them from dest.
        dest.SetSize(g.sw(), g.sh());
        CreateStretchSkinImage(&dest, pic.get(), g.skin, g.cl, true);
        expectDesignImage(&dest, g, "stretch image");
    }
}

TEST(SkinComposition, StripsAtTheirDesignSize)
{
    auto pic = picture(40, 30);
    // A 20 x 7 piece. Caps of 4 and 5 columns leave a middle of 11 columns for the horizontal
    // strips; caps of 2 and 3 rows leave 2 rows for the vertical one.
    const TRect r{3, 2, 23, 9};
    for (bool stretch : {false, true}) {
        TBitmap h, hl, v;
        // 999 is passed for the dimension across the strip. The size checks below expect the
        // piece's own height or width there, so the argument must not reach the result.
        CreateHSkinStrip(4, 5, &h, pic.get(), r, r.Width(), 999, stretch);
        CreateHSkinStripLeft(4, 5, &hl, pic.get(), r, r.Width(), 999, stretch);
        CreateVSkinStrip(2, 3, &v, pic.get(), r, 999, r.Height(), stretch);
        for (TBitmap* b : {&h, &v}) {
            ASSERT_EQ(b->Width(), r.Width());
            ASSERT_EQ(b->Height(), r.Height());
            for (int y = 0; y < r.Height(); ++y)
                for (int x = 0; x < r.Width(); ++x)
                    ASSERT_EQ(at(b, x, y), src(r.Left + x, r.Top + y)) << x << "," << y;
        }
        // Without a right cap the middle runs on to the edge, repeating from its start when tiled.
        EXPECT_EQ(at(&hl, r.Width() - 1, 0), stretch ? src(r.Left + 14, r.Top) : src(r.Left + 4 + 15 % 11, r.Top));
    }
}

TEST(SkinComposition, TiledEdgesRepeatFromTheirStartAndStopAtTheirEnd)
{
    const Geometry g;
    auto pic = picture(40, 30);
    const int step = g.rt.X - g.lt.X;  // 7
    // One width above and one below the design size. At 30 the top middle covers columns 6 to 22,
    // which is two whole copies of 7 and 3 columns of a third; at 16 it covers columns 6 to 8, so
    // even the first copy is cut.
    for (int w : {g.sw() + 10, g.sw() - 4}) {
        TBitmap dest;
        build(CreateSkinImage, g, &dest, pic.get(), w, g.sh(), true, 0, false, spstFull);
        for (int x = g.lt.X; x < g.nrt(w).X; ++x)
            EXPECT_EQ(at(&dest, x, 0), src(g.skin.Left + g.lt.X + (x - g.lt.X) % step, g.skin.Top)) << "w " << w << " x " << x;
        // The top-right corner follows the middle unchanged.
        EXPECT_EQ(at(&dest, w - 1, 0), src(g.skin.Right - 1, g.skin.Top));
    }
    // A longer left edge (rows LT.Y .. LB.Y, step 5) tiles downwards.
    TBitmap tall;
    // At 28 x 23 the left edge covers rows 5 to 16: two copies of 5 rows, then 2 rows of a third,
    // where the bottom-left corner begins.
    build(CreateSkinImage, g, &tall, pic.get(), g.sw() + 8, g.sh() + 7, true, 0, false, spstFull);
    for (int y = g.lt.Y; y < g.nlb(g.sh() + 7).Y; ++y)
        EXPECT_EQ(at(&tall, 0, y), src(g.skin.Left, g.skin.Top + g.lt.Y + (y - g.lt.Y) % 5)) << y;
    // The tiled centre starts at the client rectangle's corner in both directions.
    const TRect ncl = g.ncl(g.sw() + 8, g.sh() + 7);
    // Column 12 lies in the second copy of the 11 wide client piece, at its column 1, so one scan
    // down the rows checks the horizontal repeat as well as the wrap after 9 rows.
    for (int y = ncl.Top; y < ncl.Bottom; ++y)
        EXPECT_EQ(at(&tall, ncl.Left + 12, y),
                  src(g.skin.Left + g.cl.Left + 12 % g.cl.Width(), g.skin.Top + g.cl.Top + (y - ncl.Top) % g.cl.Height()));
}

TEST(SkinComposition, StretchedCentreModes)
{
    const Geometry g;
    auto pic = picture(40, 30);
    const int w = g.sw() + 11, h = g.sh() + 9;  // client 22 x 18 from 11 x 9
    const TRect ncl = g.ncl(w, h);
    // For each stretch type, sx and sy map a client pixel to the source pixel it must show. The
    // stretched direction samples at pixel centres: (2x + 1) * 11 / 44 gives 0, 0, 1, 1 for x = 0
    // to 3, so a source column is doubled. The tiled direction uses a plain remainder.
    struct Case { TspStretchType type; int (*sx)(int); int (*sy)(int); };
    const Case cases[] = {
        {spstFull, [](int x) { return (2 * x + 1) * 11 / 44; }, [](int y) { return (2 * y + 1) * 9 / 36; }},
        {spstHorz, [](int x) { return x % 11; }, [](int y) { return (2 * y + 1) * 9 / 36; }},
        {spstVert, [](int x) { return (2 * x + 1) * 11 / 44; }, [](int y) { return y % 9; }},
    };
    for (const Case& c : cases) {
        TBitmap dest;
        build(CreateSkinImage, g, &dest, pic.get(), w, h, true, 15, true, c.type);
        for (int y = 0; y < ncl.Height(); ++y)
            for (int x = 0; x < ncl.Width(); ++x)
                ASSERT_EQ(at(&dest, ncl.Left + x, ncl.Top + y),
                          src(g.skin.Left + g.cl.Left + c.sx(x), g.skin.Top + g.cl.Top + c.sy(y)))
                    << "type " << c.type << " at " << x << "," << y;
    }
    // Horizontal stretch in a client narrower than the piece: one strip, cut at the client's edge.
    TBitmap narrow;
    const int nw = g.sw() - 6;
    build(CreateSkinImage, g, &narrow, pic.get(), nw, g.sh(), true, 15, true, spstHorz);
    // The client shrinks to columns 4 to 8, 5 of the 11 source columns. They must appear unscaled,
    // so column 8 still shows source column 8, and the pixel after it already belongs to the right
    // band, which has moved 6 columns to the left.
    const TRect n = g.ncl(nw, g.sh());
    EXPECT_EQ(at(&narrow, n.Right - 1, n.Top), src(g.skin.Left + g.cl.Left + n.Width() - 1, g.skin.Top + g.cl.Top));
    EXPECT_EQ(at(&narrow, n.Right, n.Top), src(g.skin.Left + g.cl.Right, g.skin.Top + g.cl.Top)) << "right band untouched";
}

TEST(SkinComposition, GuardsLeaveTheSizedImageUndrawn)
{
    const Geometry g;
    auto pic = picture(40, 30);
    TBitmap emptyPic;
    struct Case { const char* name; Geometry geo; TBitmap* pic; };
    Geometry sameX = g, sameY = g;
    // Degenerate geometries: RB shares a column or a row with LT. The expected result is a bitmap
    // of the requested size with no drawing in it, so callers can still rely on its width and
    // height.
    sameX.rb.X = g.lt.X;
    sameY.rb.Y = g.lt.Y;
    for (const Case& c : {Case{"RB.X = LT.X", sameX, pic.get()}, Case{"RB.Y = LT.Y", sameY, pic.get()},
                          Case{"empty picture", g, &emptyPic}}) {
        TBitmap dest;
        build(CreateSkinImage, c.geo, &dest, c.pic, 30, 25, true, 0, false, spstFull);
        EXPECT_EQ(dest.Width(), 30) << c.name;
        EXPECT_EQ(dest.Height(), 25) << c.name;
        // White is what a newly sized bitmap shows, so any other pixel would mean that something
        // was drawn.
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ(at(&dest, x, y), qRgb(255, 255, 255)) << c.name << " at " << x << "," << y;
    }
    // DrawClient clear: the client area keeps what Dest held.
    TBitmap dest;
    // The size must already match the one passed to build, so that sizing the bitmap again has no
    // reason to discard the green fill that the check looks for.
    dest.SetSize(30, 25);
    dest.Canvas()->Brush()->SetColor(clLime);
    dest.Canvas()->FillRect(TRect{0, 0, 30, 25});
    build(CreateSkinImage, g, &dest, pic.get(), 30, 25, false, 0, false, spstFull);
    const TRect ncl = g.ncl(30, 25);
    for (int y = ncl.Top; y < ncl.Bottom; ++y)
        for (int x = ncl.Left; x < ncl.Right; ++x)
            ASSERT_EQ(at(&dest, x, y), qRgb(0, 255, 0)) << x << "," << y;
    // The border is still drawn; without this check, a builder that returned early would pass as
    // well.
    EXPECT_EQ(at(&dest, 0, 0), src(g.skin.Left, g.skin.Top));
}

TEST(SkinComposition, ZeroLengthTiledPiecesDrawNothingAndStripsKeepTheirRules)
{
    const Geometry g;
    auto pic = picture(40, 30);
    Geometry flat = g;
    // The tile step becomes 0, while the new top middle spans columns 6 to 45. A loop that
    // advances by the piece width would not end, and a remainder by it would divide by zero.
    flat.rt.X = flat.lt.X;  // a top middle of no width, tiled
    flat.cl.Right = flat.cl.Left;  // a client piece of no width, tiled
    // Keeps RB.X one away from LT.X; if they were equal, the guard checked in the previous test
    // would stop the build before it reached the empty pieces. It also equals LB.X, so the bottom
    // middle has no width either.
    flat.rb.X = flat.lt.X + 1;
    TBitmap dest;
    build(CreateSkinImage, flat, &dest, pic.get(), 60, 40, true, 0, false, spstHorz);
    EXPECT_EQ(at(&dest, 30, 0), qRgb(255, 255, 255));
    // Narrower than the fixed parts: the top middle runs backwards (NewRTPoint.X < NewLTPoint.X)
    // and draws nothing; the corners still land where the new points put them.
    TBitmap narrow;
    // The new RT.X is 13 + 10 - 20 = 3, left of LT.X = 6. The right corner's 7 columns then fill 3
    // to 9, so the last pixel still shows the skin's last column.
    build(CreateSkinImage, g, &narrow, pic.get(), 10, g.sh(), true, 0, false, spstFull);
    EXPECT_EQ(narrow.Width(), 10);
    EXPECT_EQ(at(&narrow, 0, 0), src(g.skin.Left, g.skin.Top));
    EXPECT_EQ(at(&narrow, 9, 0), src(g.skin.Right - 1, g.skin.Top));
    // A horizontal strip whose middle has no width repeats the one column after the left cap.
    TBitmap strip;
    // The two caps use up the 20 columns, and columns 10 to 39 of the result have no source piece
    // of their own. They repeat column 10, which is also the first column of the right cap.
    CreateHSkinStrip(10, 10, &strip, pic.get(), TRect{0, 0, 20, 3}, 50, 0, false);
    EXPECT_EQ(at(&strip, 25, 1), src(10, 1));
    EXPECT_EQ(at(&strip, 49, 1), src(19, 1));
    // A vertical strip whose middle has no height leaves the middle undrawn.
    TBitmap vstrip;
    // The vertical strip differs from the horizontal one here: rows 5 to 34 stay white instead of
    // repeating a row, while the bottom cap still ends on the last row.
    CreateVSkinStrip(5, 5, &vstrip, pic.get(), TRect{0, 0, 3, 10}, 0, 40, false);
    EXPECT_EQ(at(&vstrip, 1, 20), qRgb(255, 255, 255));
    EXPECT_EQ(at(&vstrip, 1, 39), src(1, 9));
}

TEST(SkinComposition, SkinRectanglesPassingThePictureAreClipped)
{
    Geometry g;
    // Only 10 x 10 of the 20 x 16 element lies inside the picture. The bottom-right pixel would
    // come from (49, 35), which does not exist, so it has to stay white.
    g.skin = TRect{30, 20, 50, 36};  // half outside a 40 x 30 picture
    auto pic = picture(40, 30);
    TBitmap dest;
    build(CreateSkinImage, g, &dest, pic.get(), 50, 40, true, 0, false, spstFull);
    EXPECT_EQ(at(&dest, 0, 0), src(30, 20));
    EXPECT_EQ(at(&dest, 49, 39), qRgb(255, 255, 255)) << "nothing comes from outside the picture";
    TBitmap strip;
    CreateHSkinStrip(2, 2, &strip, pic.get(), TRect{35, 0, 60, 4}, 100, 0, true);
    EXPECT_EQ(at(&strip, 0, 0), src(35, 0));
}

TEST(SkinComposition, OpenEndedImageReachesTheRightEdge)
{
    const Geometry g;
    auto pic = picture(40, 30);
    const int w = 50;
    TBitmap dest;
    build(CreateSkinImage3, g, &dest, pic.get(), w, g.sh(), true, 0, false, spstFull);
    // With this builder no right corner follows: the top, bottom and client pieces repeat up to w,
    // past the new right points that build still passes. At x = 49 the top shows 43 % 7 = 1, the
    // second column of its piece.
    const int step = g.rt.X - g.lt.X, bstep = g.rb.X - g.lb.X;
    for (int x = g.lt.X; x < w; ++x) {
        ASSERT_EQ(at(&dest, x, 0), src(g.skin.Left + g.lt.X + (x - g.lt.X) % step, g.skin.Top)) << x;
        // The loop starts at LT.X = 6, one column before the bottom middle. There (6 - 7) % 5 is
        // -1 in C++, which gives source column 6, the corner's own last column, so the formula
        // holds for that pixel too.
        ASSERT_EQ(at(&dest, x, g.sh() - 1), src(g.skin.Left + g.lb.X + (x - g.lb.X) % bstep, g.skin.Bottom - 1)) << x;
    }
    const int cw = g.cl.Width();
    EXPECT_EQ(at(&dest, w - 1, g.cl.Top), src(g.skin.Left + g.cl.Left + (w - 1 - g.cl.Left) % cw, g.skin.Top + g.cl.Top));
}

TEST(SkinComposition, BorderImagesInTheCallersOrder)
{
    const Geometry g;
    auto pic = picture(40, 30);
    const int w = g.sw(), h = g.sh();
    for (bool stretch : {true, false}) {
        TBitmap top, left, right, bottom;
        CreateSkinBorderImages(g.lt, g.rt, g.lb, g.rb, g.cl, g.lt, g.nrt(w), g.nlb(h), g.nrb(w, h), g.ncl(w, h), &top,
                               &left, &right, &bottom, pic.get(), g.skin, w, h, stretch, stretch, stretch, stretch);
        ASSERT_EQ(top.Width(), w);
        ASSERT_EQ(top.Height(), g.cl.Top);
        ASSERT_EQ(bottom.Height(), h - g.cl.Bottom);
        ASSERT_EQ(left.Width(), g.cl.Left);
        // The side images cover only the rows between top and bottom: 16 - 3 - 4 = 9. Their row 0
        // is therefore element row 3.
        ASSERT_EQ(left.Height(), h - g.cl.Top - (h - g.cl.Bottom));
        ASSERT_EQ(right.Width(), w - g.cl.Right);
        // Stretched middles sit between the points; tiled ones start at column (row) 0 and the
        // fixed ends are copied over them.
        auto col = [&](int x, int x0, int x1) { return stretch || x < x0 || x >= x1 ? x : x0 + x % (x1 - x0); };
        // In a tiled top the copies count from image column 0, not from LT.X, so the pattern is
        // shifted even at the design size: column 6 shows 6 + 6 % 7 = 12, and column 7 shows 6.
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(at(&top, x, 0), src(g.skin.Left + col(x, g.lt.X, g.rt.X), g.skin.Top)) << x;
            EXPECT_EQ(at(&bottom, x, 0), src(g.skin.Left + col(x, g.lb.X, g.rb.X), g.skin.Top + g.cl.Bottom)) << x;
        }
        for (int y = 0; y < left.Height(); ++y) {
            // sy is the element row and decides whether the pixel lies in a fixed end; the tile
            // offset uses the image row y instead. On the left, y = 2 is element row 5, the first
            // tiled one, and shows 5 + 2 % 5 = 7.
            const int sy = g.cl.Top + y;
            const int ly = stretch || sy < g.lt.Y || sy >= g.lb.Y ? sy : g.lt.Y + y % (g.lb.Y - g.lt.Y);
            const int ry = stretch || sy < g.rt.Y || sy >= g.rb.Y ? sy : g.rt.Y + y % (g.rb.Y - g.rt.Y);
            EXPECT_EQ(at(&left, 0, y), src(g.skin.Left, g.skin.Top + ly)) << y;
            EXPECT_EQ(at(&right, 0, y), src(g.skin.Left + g.cl.Right, g.skin.Top + ry)) << y;
        }
    }
}

namespace {
// A mask of the design size: white outside rounded corners of radius r, black inside.
std::unique_ptr<TBitmap> roundedMask(int w, int h, int r)
{
    auto m = std::make_unique<TBitmap>();
    m->SetPixelFormat(pf24bit);
    m->SetSize(w, h);
    QImage& img = m->Image();
    img.fill(Qt::white);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Moves the pixel to the nearest corner centre, so along a straight side that axis has
            // distance 0. With w = 40 and r = 6, columns 0 and 39 have centres 6 and 33, both 6
            // away. Pixel (0, 0) gives 36 + 36 > 36 and stays white.
            const int cx = x < r ? r : (x >= w - r ? w - r - 1 : x), cy = y < r ? r : (y >= h - r ? h - r - 1 : y);
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                img.setPixel(x, y, qRgb(0, 0, 0));
        }
    return m;
}

// The pixels a region covers, painted into an image of the given size.
QImage paint(const QRegion& r, int w, int h)
{
    // RGB32 is used because QImage's comparison also looks at the format; callers convert the
    // image they expect to the same one.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (const QRect& q : r)
        p.fillRect(q, Qt::black);
    return img;
}

std::int32_t word(const std::vector<std::uint8_t>& d, std::size_t o)
{
    // Reads four bytes, lowest first. The top byte is widened to unsigned before the shift by 24,
    // which could otherwise run into the sign bit of an int. Nothing checks the range, so d must
    // hold at least o + 4 bytes.
    return std::int32_t(d[o] | (d[o + 1] << 8) | (d[o + 2] << 16) | (std::uint32_t(d[o + 3]) << 24));
}
} // namespace

TEST(SkinRegions, RegionDataLayout)
{
    TBitmap white;
    white.SetSize(4, 3);
    std::vector<std::uint8_t> d;
    // A mask without black still gives the 32 byte header: its own size, type 1, a rectangle count
    // of 0, a data size of 0 and the bounds. The bounds are the whole mask, not the extent of the
    // runs.
    EXPECT_EQ(MaskToRgnData(&white, 0, 0, d), 32);
    EXPECT_EQ(word(d, 0), 32);
    EXPECT_EQ(word(d, 4), 1);
    EXPECT_EQ(word(d, 8), 0);
    EXPECT_EQ(word(d, 12), 0);
    EXPECT_EQ((std::vector<std::int32_t>{word(d, 16), word(d, 20), word(d, 24), word(d, 28)}),
              (std::vector<std::int32_t>{0, 0, 4, 3}));

    TBitmap black;
    black.SetSize(3, 2);
    black.Canvas()->Brush()->SetColor(clBlack);
    black.Canvas()->FillRect(TRect{0, 0, 3, 2});
    // Each black run becomes one 16 byte rectangle with exclusive right and bottom edges. The two
    // equal rows are not merged, and the offset (10, 20) is added to the bounds as well as to the
    // rectangles.
    EXPECT_EQ(MaskToRgnData(&black, 10, 20, d), 32 + 2 * 16);
    EXPECT_EQ(word(d, 8), 2);
    EXPECT_EQ((std::vector<std::int32_t>{word(d, 16), word(d, 20), word(d, 24), word(d, 28)}),
              (std::vector<std::int32_t>{10, 20, 13, 22}));
    EXPECT_EQ((std::vector<std::int32_t>{word(d, 32), word(d, 36), word(d, 40), word(d, 44)}),
              (std::vector<std::int32_t>{10, 20, 13, 21}));
    EXPECT_EQ((std::vector<std::int32_t>{word(d, 48), word(d, 52), word(d, 56), word(d, 60)}),
              (std::vector<std::int32_t>{10, 21, 13, 22}));

    TBitmap none;
    // A mask without a size returns 0 and must leave the caller's buffer as it was.
    std::vector<std::uint8_t> untouched{1, 2, 3};
    EXPECT_EQ(MaskToRgnData(&none, 0, 0, untouched), 0);
    EXPECT_EQ(untouched.size(), 3u);
}

TEST(SkinRegions, LargeRoundedAndNoisyMasksGiveTheirExactRegion)
{
    auto rounded = roundedMask(1920, 1080, 12);
    HRGN r = nullptr;
    MaskToRegion(r, rounded.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(paint(*RegionOf(r), 1920, 1080), rounded->ToImage().convertToFormat(QImage::Format_RGB32));
    DeleteObject(r);

    // More than 10000 runs: random pixels.
    TBitmap noisy;
    noisy.SetSize(300, 300);
    QImage& img = noisy.Image();
    // The fixed seed makes the noise the same on each run. About half the pixels are (1, 0, 0),
    // which must not count as black. A run starts where a black pixel follows another colour,
    // about one pixel in four, so some 22000 runs are expected.
    QRandomGenerator rng(7);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            img.setPixel(x, y, rng.bounded(2) ? qRgb(0, 0, 0) : qRgb(1, 0, 0));
    std::vector<std::uint8_t> d;
    MaskToRgnData(&noisy, 0, 0, d);
    EXPECT_GT(word(d, 8), 10000);
    HRGN n = RgnFromRgnData(d);
    // paint() yields only pure black and white, so the near-black pixels are turned white before
    // the comparison.
    QImage want = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            want.setPixel(x, y, want.pixel(x, y) == qRgb(0, 0, 0) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    EXPECT_EQ(paint(*RegionOf(n), 300, 300), want);
    DeleteObject(n);
}

TEST(SkinRegions, RepeatedRowsGiveTheRunsOfTheirOwnRow)
{
    // Rows equal to the one above, then rows that differ from it only in their last pixel or only
    // in the 32-bit format's unused byte; in both mask formats and with an offset.
    for (TPixelFormat fmt : {pf24bit, pf32bit}) {
        TBitmap mask;
        mask.SetPixelFormat(fmt);
        mask.SetSize(23, 9);
        QImage& img = mask.Image();
        img.fill(Qt::white);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 23; ++x) {
                // Rows 0 to 4 have two runs, rows 5, 6 and 8 have three and row 7 has four: 23
                // rectangles, or 32 + 16 * 23 = 400 bytes. In the 32-bit mask row 8 writes its
                // black with alpha 17, which must still count as black.
                const bool black = (x >= 3 && x < 9) || (x >= 12 && x < 20) || (y >= 5 && x == 22) || (y == 7 && x == 0);
                img.setPixel(x, y, black ? (fmt == pf32bit && y == 8 ? qRgba(0, 0, 0, 17) : qRgb(0, 0, 0)) : qRgb(0, 0, 1));
            }
        std::vector<std::uint8_t> d;
        const int size = MaskToRgnData(&mask, 100, 50, d);
        std::vector<std::vector<std::int32_t>> want;
        // The expected runs come from a plain scan of each row that keeps nothing from the row
        // above. Comparing in RGB32 takes the alpha byte out of the question.
        const QImage plain = img.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 23;) {
                if (plain.pixel(x, y) != qRgb(0, 0, 0)) {
                    ++x;
                    continue;
                }
                const int x0 = x;
                while (x < 23 && plain.pixel(x, y) == qRgb(0, 0, 0))
                    ++x;
                // x has stopped one past the run, which is already the exclusive right edge. Row 0
                // gives 103 to 109 and 112 to 120.
                want.push_back({x0 + 100, y + 50, x + 100, y + 51});
            }
        // An ASSERT, because the loop below reads at offsets worked out from want.size() and would
        // run past a shorter buffer.
        ASSERT_EQ(size, int(32 + 16 * want.size())) << (fmt == pf24bit ? "24-bit" : "32-bit");
        ASSERT_EQ(word(d, 8), int(want.size()));
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ((std::vector<std::int32_t>{word(d, 32 + 16 * i), word(d, 36 + 16 * i), word(d, 40 + 16 * i),
                                                 word(d, 44 + 16 * i)}),
                      want[i])
                << (fmt == pf24bit ? "24-bit" : "32-bit") << ", rectangle " << i;
    }
}

TEST(SkinRegions, SkinRegionAtDesignSizeAndBelowTheFixedParts)
{
    const int w = 40, h = 30;
    // The radius of 6 stays inside the 10 x 10 corners that the points mark off, so widening the
    // region repeats only straight edge and the curves are kept.
    auto mask = roundedMask(w, h, 6);
    const TRect cl{8, 8, 32, 22};
    const TPoint lt{10, 10}, rt{30, 10}, lb{10, 20}, rb{30, 20};
    HRGN rgn = nullptr;
    CreateSkinRegion(rgn, lt, rt, lb, rb, cl, lt, rt, lb, rb, cl, mask.get(), w, h);
    ASSERT_NE(rgn, nullptr);
    EXPECT_EQ(paint(*RegionOf(rgn), w, h), mask->ToImage().convertToFormat(QImage::Format_RGB32));
    DeleteObject(rgn);

    // Wider: the corners keep their shape at the new right edge.
    const int nw = 70;
    CreateSkinRegion(rgn, lt, rt, lb, rb, cl, lt, TPoint{rt.X + 30, rt.Y}, lb, TPoint{rb.X + 30, rb.Y},
                     TRect{cl.Left, cl.Top, cl.Right + 30, cl.Bottom}, mask.get(), nw, h);
    ASSERT_NE(rgn, nullptr);
    const QRegion& q = *RegionOf(rgn);
    // One point for each kind of piece: the moved corner is still cut off, while the middle of the
    // right edge and the repeated top edge are covered.
    EXPECT_FALSE(q.contains(QPoint(nw - 1, 0)));
    EXPECT_TRUE(q.contains(QPoint(nw - 1, h / 2)));
    EXPECT_TRUE(q.contains(QPoint(nw / 2, 0)));
    DeleteObject(rgn);

    // Smaller than the fixed parts, or an empty client rectangle: no region.
    CreateSkinRegion(rgn, lt, rt, lb, rb, cl, lt, TPoint{lt.X - 1, rt.Y}, lb, rb, cl, mask.get(), 9, h);
    EXPECT_EQ(rgn, nullptr);
    CreateSkinRegion(rgn, lt, rt, lb, rb, cl, lt, rt, lb, rb, TRect{8, 8, 8, 22}, mask.get(), w, h);
    EXPECT_EQ(rgn, nullptr);
}
