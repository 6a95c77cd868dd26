// Text and glyph drawing: the dotted focus rectangle, glyph and caption layout, text fitting, glyph
// frames, and the pen-drawn arrows, marks and caption-button symbols as pixel masks.
#include "Components/skin/spUtils.h"
#include <gtest/gtest.h>

namespace {
// A white canvas to draw on, read back as a mask of '#' (not white) and '.'.
struct Sheet {
    TBitmap bmp;
    // The brush colour is set before the fill because FillRect paints with it; after that,
    // whatever is not white comes from the drawing under test. The fixed font name and height give
    // the text fitting test one font to measure with.
    Sheet(int w, int h)
    {
        bmp.SetSize(w, h);
        bmp.Canvas()->Brush()->SetColor(clWhite);
        bmp.Canvas()->FillRect(TRect{0, 0, w, h});
        bmp.Canvas()->Font()->SetName(QStringLiteral("Arial"));
        bmp.Canvas()->Font()->SetHeight(-12);
        bmp.Canvas()->Font()->SetColor(clBlack);
    }
    TCanvas* c() { return bmp.Canvas(); }
    std::string mask()
    {
        const QImage img = bmp.ToImage();
        std::string out;
        // Rows go on the outside, so the string reads top to bottom like the picture, and each row
        // ends in a newline just as rows() ends its own.
        for (int y = 0; y < img.height(); ++y) {
            // The alpha byte is masked off before comparing, so only the colour counts. A pixel
            // even slightly off white is a '#', which means an antialiased edge would show up as
            // extra marks.
            for (int x = 0; x < img.width(); ++x)
                out += (img.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF ? '.' : '#';
            out += '\n';
        }
        return out;
    }
};

// Joins the expected picture's rows in the format mask() returns, including the newline after the
// last row, so the two strings compare directly.
std::string rows(std::initializer_list<const char*> r)
{
    std::string out;
    for (const char* s : r)
        out += std::string(s) + "\n";
    return out;
}
} // namespace

// The two sizes pin both starting phases. In the 5 x 5 case the set border pixels are those where
// x + y is odd, in the 6 x 5 case those where it is even.
TEST(SkinGlyphs, DottedFocusRectanglePhase)
{
    Sheet a(5, 5);
    DrawDottedFocusRect(a.c(), TRect{0, 0, 5, 5});
    // R is 4 x 4 (both even): the first pixel is skipped; the alternation runs on round the corners.
    EXPECT_EQ(a.mask(), rows({".#.#.", "#...#", ".....", "#...#", ".#.#."}));
    Sheet b(6, 5);
    DrawDottedFocusRect(b.c(), TRect{0, 0, 6, 5});
    // R is 5 x 4: the first pixel is set; the corner (5, 0) is the sixth pixel of the walk.
    EXPECT_EQ(b.mask(), rows({"#.#.#.", ".....#", "#.....", ".....#", "#.#.#."}));
}

// A margin of -1 centres the glyph and caption as one block; any other margin here is the glyph's
// distance from its own edge. Layout 1 with margin 3: the glyph starts at 100 - 3 - 16 = 81, the
// text at 81 - 4 - 40 = 37. Layout 3 with margin 1: the glyph starts at 20 - 1 - 6 = 13, the text
// at 13 - 2 - 8 = 3. In layouts 2 and 3 each part is centred across on its own: (100 - 40) / 2 =
// 30 and (100 - 16) / 2 = 42.
TEST(SkinGlyphs, GlyphAndTextLayoutTable)
{
    struct Case { int layout, gw, gh, tw, th, spacing, margin; int tx, ty, gx, gy; };
    const TRect r{0, 0, 100, 20};
    const Case cases[] = {
        {0, 16, 16, 40, 10, 4, -1, 40, 5, 20, 2},   // centred block: glyph at 50 - 30, text ends at 80
        {0, 0, 0, 40, 10, 4, -1, 30, 5, 30, 10},    // no glyph: no spacing
        {0, 16, 16, 40, 10, 4, 3, 23, 5, 3, 2},
        {1, 16, 16, 40, 10, 4, -1, 20, 5, 64, 2},
        {1, 16, 16, 40, 10, 4, 3, 37, 5, 81, 2},
        {2, 16, 6, 40, 8, 2, -1, 30, 10, 42, 2},    // hh = 8: glyph at 10 - 8, text ends at 18
        {2, 16, 6, 40, 8, 2, 1, 30, 9, 42, 1},
        {3, 16, 6, 40, 8, 2, -1, 30, 2, 42, 12},
        {3, 16, 6, 40, 8, 2, 1, 30, 3, 42, 13},
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output the call leaves unwritten fails the comparison.
        int tx = -1, ty = -1, gx = -1, gy = -1;
        CalcGlyphTextLayout(c.layout, r, c.gw, c.gh, c.tw, c.th, c.spacing, c.margin, tx, ty, gx, gy);
        EXPECT_EQ((std::vector<int>{tx, ty, gx, gy}), (std::vector<int>{c.tx, c.ty, c.gx, c.gy}))
            << "layout " << c.layout << " margin " << c.margin << " glyph " << c.gw;
    }
    // An unknown layout must leave the caller's values alone, which is why they start at a number
    // no layout would give here.
    int tx = -7, ty = -7, gx = -7, gy = -7;
    CalcGlyphTextLayout(4, r, 16, 16, 40, 10, 4, -1, tx, ty, gx, gy);
    EXPECT_EQ((std::vector<int>{tx, ty, gx, gy}), (std::vector<int>{-7, -7, -7, -7})) << "unknown layout";
}

TEST(SkinGlyphs, FitTextToWidth)
{
    Sheet s(10, 10);
    String t = QStringLiteral("A fairly long caption");
    const int full = s.c()->TextWidth(t);
    String same = t;
    // The limit is the text's exact width: a caption that just fits must stay whole, without dots.
    FitTextToWidth(s.c(), same, full);
    EXPECT_EQ(same, t);
    String cut = t;
    FitTextToWidth(s.c(), cut, full / 2);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("..."))) << cut.toStdString();
    EXPECT_LE(s.c()->TextWidth(cut), full / 2);
    // Guards against cutting too much: the result may fall short of the limit by less than about
    // two widths of "x".
    EXPECT_GT(s.c()->TextWidth(cut + QStringLiteral("x")), full / 2 - s.c()->TextWidth(QStringLiteral("x")));
    String tiny = t;
    // The dots are the shortest result, so here the text ends up wider than the 2 pixels asked
    // for.
    FitTextToWidth(s.c(), tiny, 2);
    EXPECT_EQ(tiny, QStringLiteral("...")) << "narrower than the dots alone";
    String wide = t;
    FitWideTextToWidth(s.c(), wide, 2);
    EXPECT_EQ(wide, QStringLiteral("..."));
}

TEST(SkinGlyphs, GlyphFramesAndTheirBounds)
{
    // Two frames of 3 x 2: frame 1 red on a green key, frame 2 blue; the key is the bottom-left pixel.
    TBitmap glyph;
    glyph.SetSize(6, 2);
    // A reference to the bitmap's own image, so the pixels set below are what DrawGlyphFrame
    // reads.
    QImage& g = glyph.Image();
    g.fill(qRgb(0, 255, 0));
    g.setPixel(1, 0, qRgb(255, 0, 0));
    // Column 4 of the strip is column 1 of the second frame (4 - 3), so both frames have their
    // mark at the same place on the sheet.
    g.setPixel(4, 0, qRgb(0, 0, 255));
    // Frames count from 1. Indexes 0 and 3 lie just outside the two frames and must leave the
    // sheet white.
    for (int index : {0, 1, 2, 3}) {
        Sheet s(3, 2);
        DrawGlyphFrame(s.c(), 0, 0, &glyph, 2, index);
        const QImage img = s.bmp.ToImage();
        const QRgb want = index == 1 ? qRgb(255, 0, 0) : index == 2 ? qRgb(0, 0, 255) : qRgb(255, 255, 255);
        // qRgb gives an opaque colour, so the alpha byte is forced to 255 on the pixel read back
        // before the two are compared.
        EXPECT_EQ(img.pixel(1, 0) | 0xFF000000u, want) << "frame " << index;
        EXPECT_EQ(img.pixel(0, 1) | 0xFF000000u, qRgb(255, 255, 255)) << "the key colour is not drawn";
    }
    Sheet none(3, 2);
    DrawGlyphFrame(none.c(), 0, 0, &glyph, 0, 1);  // no frames: nothing, no division by zero
    DrawGlyphAndText(none.c(), TRect{0, 0, 3, 2}, -1, 0, 0, QString(), &glyph, 0, 1, false, false, 0);
    EXPECT_EQ(none.mask(), rows({"...", "..."}));
}

TEST(SkinGlyphs, MarksAndCaptionButtonSymbols)
{
    // The draw functions share one signature, so the table can hold plain function pointers. The
    // sheet's size is that of the expected mask; a pixel drawn beyond it would go unnoticed.
    struct Case { const char* name; void (*draw)(TCanvas*, int, int, TColor); int w, h; std::string mask; };
    const Case cases[] = {
        {"close", DrawCloseImage, 11, 10,
         rows({"...........", ".##.....##.", "..##...##..", "...##.##...", "....###....", "....###....",
               "...##.##...", "..##...##..", ".##.....##.", "..........."})},
        {"minimize", DrawMinimizeImage, 11, 10,
         rows({"...........", "...........", "...........", "...........", "...........", "...........",
               "...........", "...........", ".########..", ".########.."})},
        {"maximize", DrawMaximizeImage, 11, 10,
         rows({"###########", "###########", "#.........#", "#.........#", "#.........#", "#.........#",
               "#.........#", "#.........#", "#.........#", "###########"})},
        {"restore", DrawRestoreImage, 11, 10,
         rows({"..########.", "..########.", "..#......#.", "..#......#.", "#######..#.", "##########.",
               "#.....#....", "#.....#....", "#.....#....", "#######...."})},
        {"sysmenu", DrawSysMenuImage, 11, 10,
         rows({"...........", "...........", "...........", ".########..", ".#......#..", ".########..",
               "...........", "...........", "...........", "..........."})},
        {"rolldown", DrawRollDownImage, 11, 10,
         rows({"...........", "...........", ".########..", "..######...", "...####....", "....##.....",
               "...........", "...........", "...........", "..........."})},
        {"rollup", DrawRollUpImage, 11, 10,
         rows({"...........", "...........", "...........", "....##.....", "...####....", "..######...",
               ".########..", "...........", "...........", "..........."})},
        {"tray", DrawTrayImage, 11, 10,
         rows({"...........", "...........", "..#####....", "..#####....", "..#####....", "..#####....",
               "..#####....", "...........", "...........", "..........."})},
        {"radio", DrawRadioMark, 7, 7,
         rows({"######.", "######.", "######.", "######.", "######.", "######.", "......."})},
        {"check", DrawCheckMark, 8, 8,
         rows({"........", "......#.", ".....##.", "#...###.", "##.###..", "#####...", ".###....", "..#....."})},
    };
    for (const Case& c : cases) {
        Sheet s(c.w, c.h);
        c.draw(s.c(), 0, 0, clBlack);
        // The mask is printed again as plain lines, so a failure shows the symbol as a picture.
        EXPECT_EQ(s.mask(), c.mask) << c.name << "\n" << s.mask();
    }
}

TEST(SkinGlyphs, Arrows)
{
    // 0 and 5 lie just outside the kinds that draw; the sheet must stay blank.
    for (int kind : {0, 5}) {
        Sheet s(9, 9);
        DrawArrowImage(s.c(), TRect{0, 0, 9, 9}, clBlack, kind);
        EXPECT_EQ(s.mask().find('#'), std::string::npos) << "kind " << kind << " draws nothing";
    }
    Sheet down(9, 9);
    // The rows narrow from 7 pixels to 1 over rows 3 to 6, each centred on column 4.
    DrawArrowImage(down.c(), TRect{0, 0, 9, 9}, clBlack, 4);  // cx = cy = 4
    EXPECT_EQ(down.mask(), rows({".........", ".........", ".........", ".#######.", "..#####..", "...###...",
                                 "....#....", ".........", "........."}));
    Sheet left(9, 9);
    // The tip is at column 2 on the middle row; the columns grow 1, 3, 5, 7 pixels tall up to
    // column 5.
    DrawArrowImage(left.c(), TRect{0, 0, 9, 9}, clBlack, 1);
    EXPECT_EQ(left.mask(), rows({".........", ".....#...", "....##...", "...###...", "..####...", "...###...",
                                 "....##...", ".....#...", "........."}));
    Sheet small(9, 9);
    // One row shorter than kind 4: it starts 5 pixels wide on the middle row, and its tip lands on
    // the same pixel, column 4 of row 6.
    DrawSmallDownArrow(small.c(), TRect{0, 0, 9, 9}, clBlack);
    EXPECT_EQ(small.mask(), rows({".........", ".........", ".........", ".........", "..#####..", "...###...",
                                  "....#....", ".........", "........."}));
}
