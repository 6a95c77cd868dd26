// Pixel rules of the canvas and the picture classes.
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/Jpeg.h"
#include "platform/gui/core/PngImage.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

namespace {
// Counts the pixels of a white 10x10 bitmap that the drawing turned black.
int blackPixels(TBitmap& b)
{
    int n = 0;
    const QImage& img = b.Image();
    // The mask drops the top byte, so a black pixel counts whatever its alpha is, and 24-bit and
    // 32-bit bitmaps are counted alike. A grey from a blended edge is not counted.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == 0)
                ++n;
    return n;
}

bool isBlack(TBitmap& b, int x, int y) { return (b.Image().pixel(x, y) & 0xFFFFFF) == 0; }

// One drawing and what it must leave on a white bitmap. The count catches stray or lost pixels,
// and the points catch a shape of the right size in the wrong place, which the count alone would
// let through.
struct DrawCase {
    const char* name;
    std::function<void(TCanvas*)> draw;
    int expectedCount;
    QList<QPoint> mustBeSet;
    QList<QPoint> mustBeClear;
};
}  // namespace

TEST(Canvas, WindowsPixelRules)
{
    // The counts follow from half-open ranges. The outlined rectangle (1,1,6,5) is 5 pixels wide
    // and 4 high, so 20 in all less the 3 x 2 inside gives 14. The frame of a 3 x 3 rectangle is 9
    // less its middle pixel, 8.
    const std::vector<DrawCase> cases = {
        {"FillRect(0,0,4,4) covers exactly 16 pixels",
         [](TCanvas* c) { c->Brush()->SetColor(clBlack); c->FillRect(Rect(0, 0, 4, 4)); },
         16, {QPoint(0, 0), QPoint(3, 3)}, {QPoint(4, 0), QPoint(0, 4), QPoint(4, 4)}},
        {"horizontal LineTo leaves out its end point",
         [](TCanvas* c) { c->Pen()->SetColor(clBlack); c->MoveTo(1, 2); c->LineTo(6, 2); },
         5, {QPoint(1, 2), QPoint(5, 2)}, {QPoint(6, 2), QPoint(0, 2)}},
        {"vertical LineTo leaves out its end point",
         [](TCanvas* c) { c->Pen()->SetColor(clBlack); c->MoveTo(3, 0); c->LineTo(3, 4); },
         4, {QPoint(3, 0), QPoint(3, 3)}, {QPoint(3, 4)}},
        {"leftward LineTo leaves out its end point",
         [](TCanvas* c) { c->Pen()->SetColor(clBlack); c->MoveTo(6, 2); c->LineTo(1, 2); },
         5, {QPoint(6, 2), QPoint(2, 2)}, {QPoint(1, 2), QPoint(7, 2)}},
        {"upward LineTo leaves out its end point",
         [](TCanvas* c) { c->Pen()->SetColor(clBlack); c->MoveTo(3, 4); c->LineTo(3, 0); },
         4, {QPoint(3, 4), QPoint(3, 1)}, {QPoint(3, 0), QPoint(3, 5)}},
        {"LineTo the pen's own place draws nothing",
         [](TCanvas* c) { c->Pen()->SetColor(clBlack); c->MoveTo(3, 3); c->LineTo(3, 3); },
         0, {}, {QPoint(3, 3)}},
        {"lines cut by the bitmap's edges keep their pixels inside",
         [](TCanvas* c) {
             c->Pen()->SetColor(clBlack);
             // Runs over x = -5..3, of which 0..3 lie on the bitmap: 4 pixels.
             c->MoveTo(-5, 1);
             c->LineTo(4, 1);
             // Runs leftward over x = 12..8, of which 9 and 8 lie on the bitmap: 2 more pixels, 6
             // with the line above.
             c->MoveTo(12, 8);
             c->LineTo(7, 8);
         },
         6, {QPoint(0, 1), QPoint(3, 1), QPoint(9, 8), QPoint(8, 8)}, {QPoint(4, 1), QPoint(7, 8)}},
        {"an xor pen's line drawn twice leaves the background",
         [](TCanvas* c) {
             // Xor with white flips every colour bit, so one pass turns white to black and the
             // next turns it back.
             c->Pen()->SetColor(clWhite);
             c->Pen()->SetMode(pmXor);
             // The two lines cross at (5,5), which is therefore flipped twice in each round and
             // four times in all. It must end white like the rest of both lines.
             for (int i = 0; i < 2; ++i) {
                 c->MoveTo(1, 5);
                 c->LineTo(8, 5);
                 c->MoveTo(5, 8);
                 c->LineTo(5, 1);
             }
             // Drawn once, away from the other two lines, so its pixels x = 1..3 stay black. This
             // shows that the pen really draws and that the white result above is not just a line
             // that never appeared.
             c->MoveTo(1, 7);
             c->LineTo(4, 7);
         },
         3, {QPoint(1, 7), QPoint(3, 7)}, {QPoint(4, 7), QPoint(2, 5), QPoint(5, 5), QPoint(5, 3)}},
        {"diagonal LineTo leaves out its end point",
         [](TCanvas* c) { c->Pen()->SetColor(clBlack); c->MoveTo(0, 0); c->LineTo(5, 5); },
         5, {QPoint(0, 0), QPoint(4, 4)}, {QPoint(5, 5)}},
        {"outlined Rectangle covers X1..X2-1 and Y1..Y2-1",
         [](TCanvas* c) { c->Pen()->SetColor(clBlack); c->Brush()->SetStyle(bsClear); c->Rectangle(1, 1, 6, 5); },
         14, {QPoint(1, 1), QPoint(5, 1), QPoint(1, 4), QPoint(5, 4)}, {QPoint(6, 1), QPoint(1, 5), QPoint(3, 2)}},
        {"filled Rectangle covers the same pixels as FillRect",
         [](TCanvas* c) { c->Pen()->SetColor(clBlack); c->Brush()->SetColor(clBlack); c->Rectangle(2, 2, 5, 5); },
         9, {QPoint(2, 2), QPoint(4, 4)}, {QPoint(5, 5), QPoint(5, 2)}},
        {"FrameRect draws the one-pixel border inside the rectangle",
         [](TCanvas* c) { c->Brush()->SetColor(clBlack); c->FrameRect(Rect(0, 0, 3, 3)); },
         8, {QPoint(2, 2)}, {QPoint(1, 1), QPoint(3, 3)}},
    };
    for (const DrawCase& dc : cases) {
        // Each drawing is repeated in every listed format on a fresh bitmap, so pen and brush
        // settings made by one case cannot reach the next.
        for (TPixelFormat pf : {pf24bit, pf32bit, pfDevice}) {
            TBitmap b;
            b.SetPixelFormat(pf);
            b.SetSize(10, 10);
            b.Canvas()->Brush()->SetColor(clWhite);
            b.Canvas()->FillRect(Rect(0, 0, 10, 10));
            // Writes opaque white straight into the image, so the 32-bit case starts with alpha
            // 0xFF in every pixel whatever the brush fill left in that byte.
            if (pf == pf32bit)
                b.Image().fill(0xFFFFFFFF);
            dc.draw(b.Canvas());
            // EXPECT rather than ASSERT, so one wrong case does not hide the others; the message
            // carries the case name and the format because all cases share this line.
            EXPECT_EQ(blackPixels(b), dc.expectedCount) << dc.name << " format " << pf;
            for (const QPoint& p : dc.mustBeSet)
                EXPECT_TRUE(isBlack(b, p.x(), p.y())) << dc.name << " at " << p.x() << "," << p.y();
            for (const QPoint& p : dc.mustBeClear)
                EXPECT_FALSE(isBlack(b, p.x(), p.y())) << dc.name << " at " << p.x() << "," << p.y();
        }
    }
}

TEST(Canvas, ColoursComeOutAsBbggrrSays)
{
    // The colour as the canvas takes it, blue in the high byte and red in the low one, beside the
    // parts it must come out as: 0x0000FF is pure red.
    struct Case { TColor c; int r, g, b; };
    const std::vector<Case> cases = {
        {0x0000FF, 255, 0, 0}, {0x00FF00, 0, 255, 0}, {0xFF0000, 0, 0, 255}, {RGB(10, 20, 30), 10, 20, 30},
        {clBtnFace, 212, 208, 200},
    };
    for (const Case& k : cases) {
        TBitmap b;
        b.SetPixelFormat(pf24bit);
        b.SetSize(2, 1);
        b.Canvas()->Brush()->SetColor(k.c);
        // Two pixels wide, so that the row bytes check pixel 0 and Pixel() checks pixel 1.
        b.Canvas()->FillRect(Rect(0, 0, 2, 1));
        const unsigned char* row = b.ScanLine(0);
        // 24-bit rows hold blue, green, red.
        EXPECT_EQ(row[0], k.b) << std::hex << k.c;
        EXPECT_EQ(row[1], k.g) << std::hex << k.c;
        EXPECT_EQ(row[2], k.r) << std::hex << k.c;
        // Pixel() gives back a plain colour value, so a system colour such as clBtnFace has to be
        // resolved with ColorToRGB before the two can be compared.
        EXPECT_EQ(b.Canvas()->Pixel(1, 0), ColorToRGB(k.c));
    }
}

TEST(Bitmap, ScanLineLayoutsAndRowLength)
{
    // Width 5 is used because its row needs padding; 4 pixels would make 12 bytes and show
    // nothing. The positive difference also fixes the order of the rows: row 1 lies after row 0 in
    // memory.
    TBitmap b24;
    b24.SetPixelFormat(pf24bit);
    b24.SetSize(5, 3);
    // Rows are padded to four bytes: 5 pixels x 3 bytes = 15 -> 16.
    EXPECT_EQ(b24.ScanLine(1) - b24.ScanLine(0), 16);
    TBitmap b32;
    b32.SetPixelFormat(pf32bit);
    b32.SetSize(2, 2);
    // The row pointer leads into the bitmap's own pixels, so the write to px[1] must show up in
    // Image() at (1,1) without any further call.
    auto* px = reinterpret_cast<std::uint32_t*>(b32.ScanLine(1));
    px[1] = 0x80112233;  // straight alpha 0x80, red 0x11, green 0x22, blue 0x33
    const QColor c = b32.Image().pixelColor(1, 1);
    // Were the pixel taken as premultiplied, red 0x11 at alpha 0x80 would read back as about 0x22,
    // so the exact values prove that alpha is straight.
    EXPECT_EQ(c.alpha(), 0x80);
    EXPECT_EQ(c.red(), 0x11);
    EXPECT_EQ(c.blue(), 0x33);
    EXPECT_THROW(b32.ScanLine(2), EInvalidGraphic);
}

TEST(Pictures, PngKeepsAlphaAndReadsPeerFiles)
{
    QTemporaryDir dir;
    QImage src(4, 3, QImage::Format_ARGB32);
    // A low alpha shows up a detour through premultiplied colour: 200 x 77 / 255 rounds to 60,
    // which scales back to about 199. PNG is lossless, so the checks below can ask for exact
    // equality.
    src.fill(QColor(10, 200, 30, 77));
    src.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    const QString peerFile = dir.filePath("peer.png");
    ASSERT_TRUE(src.save(peerFile, "PNG"));

    TPngImage png;
    png.LoadFromFile(peerFile);
    ASSERT_EQ(png.Width(), 4);
    EXPECT_EQ(png.ToImage().pixelColor(1, 1), QColor(10, 200, 30, 77));
    EXPECT_EQ(png.ToImage().pixelColor(0, 0), QColor(255, 0, 0, 255));

    const QString ours = dir.filePath("ours.png");
    png.SaveToFile(ours);
    // Read back with QImage rather than TPngImage, so that a mistake made the same way in saving
    // and loading cannot cancel itself out.
    const QImage back(ours);
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32).pixelColor(1, 1), QColor(10, 200, 30, 77));

    TPngImage broken;
    // The length is given because the bytes are no plain text: the 8-byte PNG signature and two
    // bytes of rubbish. The start looks right, so the failure has to come from what follows it.
    EXPECT_THROW(broken.LoadFromBytes(QByteArray("\x89PNG\r\n\x1a\nxx", 10)), EInvalidGraphic);
}

TEST(Pictures, JpegDecodesToBgrRowsAndPictureLoadsByExtension)
{
    QTemporaryDir dir;
    QImage src(16, 8, QImage::Format_RGB32);
    // One flat colour keeps the loss of JPEG coding small enough for the narrow tolerances below.
    src.fill(QColor(200, 40, 20));
    const QString file = dir.filePath("peer.jpg");
    ASSERT_TRUE(src.save(file, "JPG", 95));

    TPicture pic;
    pic.LoadFromFile(file);
    // Only the file name's extension and content say what to load; the picture must have made a
    // TJPEGImage itself. The checks after it depend on that, hence ASSERT.
    ASSERT_NE(dynamic_cast<TJPEGImage*>(pic.Graphic()), nullptr);
    TBitmap* bmp = pic.Bitmap();
    ASSERT_EQ(bmp->Width(), 16);
    EXPECT_EQ(bmp->PixelFormat(), pf24bit);
    const unsigned char* row = bmp->ScanLine(4);
    EXPECT_NEAR(row[2], 200, 6);  // red
    EXPECT_NEAR(row[1], 40, 6);
    EXPECT_NEAR(row[0], 20, 6);   // blue

    TJPEGImage jpg;
    jpg.Assign(bmp);
    const QString out = dir.filePath("ours.jpg");
    jpg.SaveToFile(out);
    const QImage back(out);
    ASSERT_FALSE(back.isNull());
    // These pixels have been through JPEG coding twice, so the tolerance is 8 here and 6 above.
    EXPECT_NEAR(back.pixelColor(8, 4).red(), 200, 8);
    // No x.gif is ever written to the directory, and the error expected is still EInvalidGraphic.
    EXPECT_THROW(pic.LoadFromFile(dir.filePath("x.gif")), EInvalidGraphic);
    TJPEGImage bad;
    EXPECT_THROW(bad.LoadFromBytes(QByteArray("not a jpeg")), EInvalidGraphic);
}

TEST(Regions, CombineAndHitTest)
{
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 15, 15);
    // CombineRgn writes into a region that already exists, so an empty one is made first; each
    // case then overwrites it.
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    struct Case { int mode; QPoint in, out; };
    // The two squares overlap in 5..9 both ways. For RGN_OR the outside point (14,2) lies within
    // the bounding box of the union but in neither square, so a result reduced to its box would
    // fail. RGN_DIFF is a without b.
    const std::vector<Case> cases = {
        {RGN_AND, QPoint(6, 6), QPoint(2, 2)}, {RGN_OR, QPoint(14, 14), QPoint(14, 2)},
        {RGN_DIFF, QPoint(2, 2), QPoint(6, 6)}, {RGN_XOR, QPoint(12, 12), QPoint(7, 7)},
    };
    for (const Case& c : cases) {
        CombineRgn(r, a, b, c.mode);
        EXPECT_TRUE(PtInRegion(r, c.in.x(), c.in.y())) << c.mode;
        EXPECT_FALSE(PtInRegion(r, c.out.x(), c.out.y())) << c.mode;
    }
    EXPECT_FALSE(PtInRegion(a, 10, 5));  // right edge is outside
    // The combined region does not take over its sources, so all three handles are still the
    // test's to delete.
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(r);
}
