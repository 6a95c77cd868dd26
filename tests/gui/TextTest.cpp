// Turned text (the font's escapement) and tab-expanded text, checked on the pixels they leave.
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/WinApi.h"
#include "support/QtPrint.h"
#include <QFontMetrics>
#include <QPainter>
#include <QSet>
#include <QTransform>
#include <gtest/gtest.h>

namespace {
// The smallest rectangle holding every pixel that is not Background (null when there is none).
QRect inkBox(const QImage& img, QRgb Background)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (Background & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    return box;
}

void prepare(TBitmap& b, int w, int h)
{
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect(Rect(0, 0, w, h));
    b.Canvas()->Font()->SetName(QStringLiteral("DejaVu Sans"));
    b.Canvas()->Font()->SetHeight(-14);
    b.Canvas()->Font()->SetColor(clBlack);
}

// Where the cell (0, 0, w, h) at (x, y) lands when turned by Angle tenths of a degree
// counter-clockwise around (x, y) on a screen whose y axis points down.
QRect turnedCell(int x, int y, int w, int h, int Angle)
{
    switch (Angle) {
    case 900: return QRect(QPoint(x, y - w), QPoint(x + h - 1, y - 1));
    case 1800: return QRect(QPoint(x - w, y - h), QPoint(x - 1, y - 1));
    case 2700: return QRect(QPoint(x - h, y), QPoint(x - 1, y + w - 1));
    default: return QRect(x, y, w, h);
    }
}
}  // namespace

TEST(TurnedText, TheOpaqueCellTurnsAroundTheGivenPoint)
{
    for (int angle : {0, 900, 1800, 2700}) {
        TBitmap b;
        prepare(b, 160, 160);
        TCanvas* c = b.Canvas();
        c->Font()->SetColor(clRed);
        c->Font()->SetOrientation(angle);
        c->Brush()->SetColor(clRed);
        const TPoint ext = c->TextExtent(QStringLiteral("HHH"));
        ASSERT_GT(ext.X, ext.Y);
        c->TextOut(80, 80, QStringLiteral("HHH"));
        EXPECT_EQ(inkBox(b.Image(), 0xFFFFFF), turnedCell(80, 80, ext.X, ext.Y, angle)) << "angle " << angle;
        // The extent is that of the upright text, and the pen moves along the upright line.
        EXPECT_EQ(c->PenPos().X, 80 + ext.X) << "angle " << angle;
    }
}

TEST(TurnedText, TheGlyphsAreTheUprightOnesTurned)
{
    // Upright text at (20, 20) turned a quarter anticlockwise around that point: pixel
    // (20 + i, 20 + j) goes to (20 + j, 20 - i - 1). Drawn turned at (20, 100), the ink must be
    // nearly the same set (the rasteriser may hint a turned glyph a pixel differently).
    const String text = QStringLiteral("F7q");
    TBitmap upright;
    prepare(upright, 120, 120);
    upright.Canvas()->Brush()->SetStyle(bsClear);
    upright.Canvas()->TextOut(20, 20, text);
    TBitmap turned;
    prepare(turned, 120, 120);
    turned.Canvas()->Brush()->SetStyle(bsClear);
    turned.Canvas()->Font()->SetOrientation(900);
    turned.Canvas()->TextOut(20, 100, text);

    if (const QString out = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR"); !out.isEmpty()) {
        upright.Image().save(out + "/text-upright.png");
        turned.Image().save(out + "/text-turned.png");
    }
    QSet<QPair<int, int>> want, got;
    const QImage& a = upright.Image();
    const QImage& t = turned.Image();
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if ((a.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                want.insert({20 + (y - 20), 100 - (x - 20) - 1});
            if ((t.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                got.insert({x, y});
        }
    ASSERT_GT(want.size(), 20);
    // Within a pixel: a thin stroke may land one pixel over, but a mirrored or unturned glyph
    // misses by far more.
    auto near = [](const QSet<QPair<int, int>>& in, QPair<int, int> p) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (in.contains({p.first + dx, p.second + dy}))
                    return true;
        return false;
    };
    int gotNear = 0, wantNear = 0;
    for (const auto& p : got)
        gotNear += near(want, p);
    for (const auto& p : want)
        wantNear += near(got, p);
    EXPECT_GE(gotNear * 10, got.size() * 9) << gotNear << " of " << got.size() << " turned pixels near the upright ink turned";
    EXPECT_GE(wantNear * 10, want.size() * 9) << wantNear << " of " << want.size() << " upright pixels turned near the turned ink";
    // The turned box lies where the upright box goes, give or take a pixel.
    const QRect ua = inkBox(a, 0xFFFFFF), tb = inkBox(t, 0xFFFFFF);
    const QRect expect(QPoint(20 + ua.top() - 20, 100 - (ua.right() - 20) - 1), QPoint(20 + ua.bottom() - 20, 100 - (ua.left() - 20) - 1));
    EXPECT_LE(std::abs(tb.left() - expect.left()), 1);
    EXPECT_LE(std::abs(tb.right() - expect.right()), 1);
    EXPECT_LE(std::abs(tb.top() - expect.top()), 1);
    EXPECT_LE(std::abs(tb.bottom() - expect.bottom()), 1);
}

TEST(TurnedText, DrawTextTurnsTheRunAroundWhereTheUprightTextStarts)
{
    // DrawText with a turned font leaves the ink TextOut leaves at the point where the upright
    // layout of the rectangle and flags starts the text.
    const String text = QStringLiteral("Gauge 50%");
    struct Case { const char* what; TRect r; Cardinal flags; };
    const Case cases[] = {
        {"left, top", Rect(60, 120, 200, 140), DT_SINGLELINE | DT_NOCLIP},
        {"centred", Rect(0, 120, 200, 140), DT_SINGLELINE | DT_NOCLIP | DT_CENTER},
        {"right, bottom", Rect(0, 100, 200, 140), DT_SINGLELINE | DT_NOCLIP | DT_RIGHT | DT_BOTTOM},
    };
    for (const Case& c : cases) {
        TBitmap upright;
        prepare(upright, 220, 220);
        upright.Canvas()->Brush()->SetStyle(bsClear);
        TRect r = c.r;
        DrawText(upright.Canvas()->Handle(), text, r, c.flags);
        const QRect start = inkBox(upright.Image(), 0xFFFFFF);
        ASSERT_FALSE(start.isNull()) << c.what;
        // Where the upright cell starts: the ink's left edge less the glyph's bearing, as TextOut
        // at the cell's corner shows it.
        TBitmap probe;
        prepare(probe, 220, 220);
        probe.Canvas()->Brush()->SetStyle(bsClear);
        probe.Canvas()->TextOut(0, 0, text);
        const QRect at0 = inkBox(probe.Image(), 0xFFFFFF);
        const int x = start.left() - at0.left(), y = start.top() - at0.top();

        TBitmap viaDrawText, viaTextOut;
        for (TBitmap* b : {&viaDrawText, &viaTextOut}) {
            prepare(*b, 220, 220);
            b->Canvas()->Brush()->SetStyle(bsClear);
            b->Canvas()->Font()->SetOrientation(900);
        }
        r = c.r;
        DrawText(viaDrawText.Canvas()->Handle(), text, r, c.flags);
        viaTextOut.Canvas()->TextOut(x, y, text);
        const QRect turned = inkBox(viaDrawText.Image(), 0xFFFFFF), want = inkBox(viaTextOut.Image(), 0xFFFFFF);
        // Within a pixel: the upright layout in a rectangle may put the baseline a pixel away
        // from where TextOut puts it, and (x, y) was read from that layout's ink.
        EXPECT_LE(std::abs(turned.left() - want.left()), 1) << c.what;
        EXPECT_LE(std::abs(turned.right() - want.right()), 1) << c.what;
        EXPECT_LE(std::abs(turned.top() - want.top()), 1) << c.what;
        EXPECT_LE(std::abs(turned.bottom() - want.bottom()), 1) << c.what;
        EXPECT_GT(turned.height(), turned.width()) << c.what << ": the run stands upright";
        EXPECT_LE(turned.bottom(), y + 1) << c.what << ": it runs upward from the start";
    }
}

TEST(TurnedText, AFontCopyCarriesItsEscapement)
{
    TFont f;
    f.SetOrientation(900);
    TFont g;
    g.Assign(&f);
    EXPECT_EQ(g.Orientation(), 900);
    int changes = 0;
    g.OnChange = [&](TObject*) { ++changes; };
    g.SetOrientation(900);
    g.SetOrientation(0);
    EXPECT_EQ(changes, 1);
}

namespace {
struct TabCase {
    const char* name;
    String text;
    int x;
    QList<int> stops;
    int origin;
    // The runs as they must land: x of each piece between the tabs.
    std::function<QList<int>(const QFontMetrics&)> expected;
};
}  // namespace

TEST(TabbedText, RunsLandOnTheirStops)
{
    const QList<TabCase> cases = {
        {"several stops", QStringLiteral("A\tB\tC"), 4, {40, 100}, 0, [](const QFontMetrics&) { return QList<int>{4, 40, 100}; }},
        {"stops counted from the origin", QStringLiteral("A\tB\tC"), 10, {40, 100}, 10,
         [](const QFontMetrics&) { return QList<int>{10, 50, 110}; }},
        {"one stop is a step", QStringLiteral("A\tB\tC"), 4, {30}, 0, [](const QFontMetrics&) { return QList<int>{4, 30, 60}; }},
        {"a stop already passed is skipped", QStringLiteral("WWWWWW\tB"), 4, {10, 150}, 0,
         [](const QFontMetrics&) { return QList<int>{4, 150}; }},
        {"a leading tab", QStringLiteral("\tB"), 4, {30, 60}, 0, [](const QFontMetrics&) { return QList<int>{4, 30}; }},
        {"no stops: eight average characters", QStringLiteral("A\tB"), 4, {}, 0,
         [](const QFontMetrics& fm) { return QList<int>{4, 8 * fm.averageCharWidth()}; }},
        {"past the last stop: the next multiple of eight average characters", QStringLiteral("A\tB\tC\tD"), 4, {20, 40}, 0,
         [](const QFontMetrics& fm) {
             const int step = 8 * fm.averageCharWidth();
             const int endC = 40 + fm.horizontalAdvance(QStringLiteral("C"));
             return QList<int>{4, 20, 40, (endC / step + 1) * step};
         }},
    };
    for (const TabCase& tc : cases) {
        TBitmap got;
        prepare(got, 260, 30);
        got.Canvas()->Brush()->SetStyle(bsClear);
        HDC dc = got.Canvas()->Handle();
        const QFontMetrics fm(dc->Painter->font());
        const Cardinal extent = TabbedTextOut(dc, tc.x, 5, tc.text, int(tc.stops.size()), tc.stops.isEmpty() ? nullptr : tc.stops.data(), tc.origin);

        const QStringList pieces = tc.text.split(QLatin1Char('\t'));
        const QList<int> at = tc.expected(fm);
        ASSERT_EQ(at.size(), pieces.size()) << tc.name;
        if (QString(tc.name) == "a stop already passed is skipped") {
            ASSERT_GT(4 + fm.horizontalAdvance(pieces[0]), 10) << "the first run must pass the first stop";
        }
        TBitmap want;
        prepare(want, 260, 30);
        want.Canvas()->Brush()->SetStyle(bsClear);
        for (int i = 0; i < pieces.size(); ++i)
            want.Canvas()->TextOut(at[i], 5, pieces[i]);
        EXPECT_TRUE(got.Image() == want.Image()) << tc.name;
        EXPECT_EQ(int(extent & 0xFFFF), at.last() + fm.horizontalAdvance(pieces.last()) - tc.x) << tc.name;
        EXPECT_EQ(int(extent >> 16), fm.height()) << tc.name;
    }
}

TEST(TabbedText, AnOpaqueBackgroundFillsTheTabGapsToo)
{
    TBitmap b;
    prepare(b, 200, 30);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clYellow);
    HDC dc = c->Handle();
    const int stops[] = {80};
    const Cardinal extent = TabbedTextOut(dc, 10, 5, QStringLiteral("A\tB"), 1, stops, 0);
    const int right = 10 + int(extent & 0xFFFF), bottom = 5 + int(extent >> 16);
    EXPECT_EQ(inkBox(b.Image(), 0xFFFFFF), QRect(QPoint(10, 5), QPoint(right - 1, bottom - 1)));
    // In the gap between "A" and the stop nothing but the background colour.
    const int gapX = 60;
    for (int y = 5; y < bottom; ++y)
        EXPECT_EQ(QColor(b.Image().pixel(gapX, y)), QColor(Qt::yellow)) << "row " << y;
}

TEST(TabbedText, TurnedWithTheFont)
{
    // The same line, turned upward: its runs go up from the starting point.
    TBitmap b;
    prepare(b, 60, 200);
    TCanvas* c = b.Canvas();
    c->Font()->SetOrientation(900);
    c->Brush()->SetStyle(bsClear);
    HDC dc = c->Handle();
    const int stops[] = {100};
    const Cardinal extent = TabbedTextOut(dc, 10, 190, QStringLiteral("I\tI"), 1, stops, 10);
    const int wI = QFontMetrics(dc->Painter->font()).horizontalAdvance(QStringLiteral("I"));
    const QRect ink = inkBox(b.Image(), 0xFFFFFF);
    ASSERT_FALSE(ink.isNull());
    EXPECT_GE(ink.left(), 10);
    EXPECT_LT(ink.right(), 10 + int(extent >> 16));
    // The second "I" sits 100 pixels up the line from the start (the origin is the start).
    EXPECT_LE(ink.top(), 190 - 100);
    EXPECT_GE(ink.top(), 190 - 100 - wI - 1);
    EXPECT_GE(ink.bottom(), 190 - wI - 1);
}
