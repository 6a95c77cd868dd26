// DrawText's store of shaped texts: what it draws from the store is, pixel for pixel, what it draws
// shaping from scratch, for every kind of call, and a second pass over the same calls shapes nothing.
#include "InkKit.h"
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/WinApi.h"
#include "support/QtPrint.h"
#include <QPainter>
#include <thread>
#include <gtest/gtest.h>

namespace {

// One call of DrawText with everything that shapes its outcome. The rows in cases() fill the
// fields by position, so a new field belongs at the end with a default, or the rows that reach
// past it change their meaning.
struct Case {
    const char* what;
    QString text;
    TRect r;
    Cardinal flags;
    const char* font = "DejaVu Sans";
    // Negative as in GDI: the height of the letters themselves, without the line's internal
    // leading.
    int height = -14;
    TFontStyles style = 0;
    // Tenths of a degree as in GDI, so 900 is a quarter turn and the text runs upwards.
    int orientation = 0;
    TColor brush = clNone;  // an opaque background in this colour
    // Set on the painter, not passed in the flags: "right-to-left painter" and "left-to-right
    // painter" differ in this alone, so the store has to tell them apart by it.
    Qt::LayoutDirection painterDirection = Qt::LeftToRight;
    bool sameShapes = false;  // shaped as an earlier case: only the background differs
};

const QString kLong = QStringLiteral("A title far too long for the narrow column it is drawn in");
// Both emoji lie above U+FFFF, so each takes two QChars, and the text's length in QChars is larger
// than the number of signs drawn.
const QString kEmoji = QStringLiteral("Sunny Day \U0001F31E Song \U0001F3B5");
const QString kCjk = QStringLiteral("晴れた日の歌 中文歌曲 晴天");
// Hebrew, Latin letters and digits in one text: the reading direction decides the order in which
// these runs stand, so a wrong direction shows in the pixels.
const QString kHebrew = QStringLiteral("שלום עולם abc 123");
const QString kWords = QStringLiteral("Several words that break over more than one line in a narrow box");
constexpr Cardinal kRow = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;

// Cases in the order they are drawn: neighbours that differ in one thing only (the box's width or
// height, the flags, the font, the direction, the escapement) must not take each other's shapes.
const std::vector<Case>& cases()
{
    // Built once, so an index means the same case in each pass and in the list of fresh pictures.
    // A new case must differ from those before it in more than its background, or set sameShapes
    // and stand after its twin; otherwise the count of hits in the first pass fails.
    static const std::vector<Case> c = {
        {"plain", QStringLiteral("Plain text"), Rect(10, 10, 230, 40), DT_SINGLELINE | DT_NOPREFIX},
        {"plain, bigger font", QStringLiteral("Plain text"), Rect(10, 10, 230, 40), DT_SINGLELINE | DT_NOPREFIX, "DejaVu Sans", -18},
        {"plain, bold", QStringLiteral("Plain text"), Rect(10, 10, 230, 40), DT_SINGLELINE | DT_NOPREFIX, "DejaVu Sans", -14, fsBold},
        {"elided, wide", kLong, Rect(10, 10, 230, 40), kRow},
        {"elided, narrow", kLong, Rect(10, 10, 90, 40), kRow},
        {"elided, narrow, taller", kLong, Rect(10, 10, 90, 70), kRow},
        {"elided path", QStringLiteral("/music/a/long/folder/name/song.mp3"), Rect(10, 10, 120, 40),
         DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX},
        {"centred", QStringLiteral("Centred"), Rect(10, 10, 230, 40), DT_SINGLELINE | DT_CENTER | DT_NOPREFIX},
        {"right", QStringLiteral("Centred"), Rect(10, 10, 230, 40), DT_SINGLELINE | DT_RIGHT | DT_NOPREFIX},
        {"right, vcentred", QStringLiteral("Centred"), Rect(10, 10, 230, 40), DT_SINGLELINE | DT_RIGHT | DT_VCENTER | DT_NOPREFIX},
        {"bottom", QStringLiteral("Centred"), Rect(10, 10, 230, 40), DT_SINGLELINE | DT_BOTTOM | DT_NOPREFIX},
        {"text past the box's bottom", QStringLiteral("Cut"), Rect(10, 10, 230, 18), DT_SINGLELINE | DT_BOTTOM | DT_NOPREFIX, "DejaVu Sans", -24},
        {"word break, centred", kWords, Rect(10, 5, 140, 75), DT_WORDBREAK | DT_CENTER | DT_NOPREFIX},
        {"word break, right", kWords, Rect(10, 5, 140, 75), DT_WORDBREAK | DT_RIGHT | DT_NOPREFIX},
        {"word break, cut by the box", kWords, Rect(10, 5, 140, 30), DT_WORDBREAK | DT_CENTER | DT_NOPREFIX},
        {"word break, cut, no clip", kWords, Rect(10, 5, 140, 30), DT_WORDBREAK | DT_NOCLIP | DT_NOPREFIX},
        {"word break, elided", kWords, Rect(10, 5, 140, 75), DT_WORDBREAK | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX},
        {"lines and tabs", QStringLiteral("first\tline\nsecond\rline"), Rect(10, 5, 230, 75), DT_EXPANDTABS | DT_NOPREFIX},
        {"lines, single line", QStringLiteral("first\tline\nsecond\rline"), Rect(10, 5, 230, 75), DT_SINGLELINE | DT_NOPREFIX},
        {"mnemonic", QStringLiteral("&File && S&ave &"), Rect(10, 10, 230, 40), DT_SINGLELINE | DT_VCENTER},
        {"no prefix", QStringLiteral("&File && S&ave &"), Rect(10, 10, 230, 40), DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX},
        {"mnemonic, elided", QStringLiteral("&Download the selected song now"), Rect(10, 10, 100, 40), DT_SINGLELINE | DT_END_ELLIPSIS},
        {"mnemonic alone", QStringLiteral("&"), Rect(10, 10, 230, 40), DT_SINGLELINE},
        {"mnemonic, underlined font", QStringLiteral("&Help me"), Rect(10, 10, 230, 40), DT_SINGLELINE, "DejaVu Sans", -14, fsUnderline},
        {"underlined with emoji", kEmoji, Rect(10, 10, 230, 40), kRow, "DejaVu Sans", -14, fsUnderline | fsStrikeOut},
        {"right-to-left reading", kHebrew, Rect(10, 10, 230, 40), DT_SINGLELINE | DT_RIGHT | DT_RTLREADING | DT_NOPREFIX},
        {"right-to-left reading, left", kHebrew, Rect(10, 10, 230, 40), DT_SINGLELINE | DT_RTLREADING | DT_NOPREFIX},
        {"right-to-left, trailing space", kHebrew + QStringLiteral("  "), Rect(10, 10, 230, 40),
         DT_SINGLELINE | DT_RIGHT | DT_RTLREADING | DT_NOPREFIX},
        {"right-to-left, word break", kHebrew + QStringLiteral(" ") + kHebrew, Rect(10, 5, 120, 75),
         DT_WORDBREAK | DT_RIGHT | DT_RTLREADING | DT_NOPREFIX},
        {"right-to-left painter", kHebrew, Rect(10, 10, 230, 40), DT_SINGLELINE | DT_NOPREFIX, "DejaVu Sans", -14, 0, 0,
         clNone, Qt::RightToLeft},
        {"left-to-right painter", kHebrew, Rect(10, 10, 230, 40), DT_SINGLELINE | DT_NOPREFIX},
        {"turned", QStringLiteral("Side tab"), Rect(20, 10, 120, 78), DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX, "DejaVu Sans", -14, 0, 900},
        {"turned, elided", kLong, Rect(20, 10, 120, 78), kRow | DT_NOCLIP, "DejaVu Sans", -14, 0, 900},
        {"upright again", QStringLiteral("Side tab"), Rect(20, 10, 120, 78), DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX},
        {"turned, word break", kWords, Rect(10, 88, 240, 130), DT_WORDBREAK | DT_NOCLIP | DT_NOPREFIX, "DejaVu Sans", -12, 0, 900},
        {"emoji", kEmoji, Rect(10, 10, 230, 40), kRow},
        {"emoji, elided", kEmoji, Rect(10, 10, 100, 40), kRow},
        {"emoji, centred", kEmoji, Rect(10, 10, 230, 70), DT_WORDBREAK | DT_CENTER | DT_NOPREFIX},
        {"cjk", kCjk, Rect(10, 10, 230, 40), kRow},
        {"cjk, elided", kCjk, Rect(10, 10, 80, 40), kRow},
        {"cjk, word break", kCjk + kCjk, Rect(10, 5, 110, 75), DT_WORDBREAK | DT_NOPREFIX},
        {"opaque", QStringLiteral("On a filled cell"), Rect(10, 10, 230, 40), DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
         "DejaVu Sans", -14, 0, 0, clYellow},
        {"opaque, elided", kLong, Rect(10, 10, 90, 40), kRow, "DejaVu Sans", -14, 0, 0, clAqua, Qt::LeftToRight, true},
        {"opaque, word break", kWords, Rect(10, 5, 140, 75), DT_WORDBREAK | DT_CENTER | DT_NOPREFIX, "DejaVu Sans", -14, 0, 0,
         clYellow, Qt::LeftToRight, true},
        {"arial", kLong, Rect(10, 10, 150, 40), kRow, "Arial", -12},
        {"empty", QString(), Rect(10, 10, 230, 40), kRow},
        {"measure", kWords, Rect(10, 5, 140, 75), DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX},
        {"measure, wider", kWords, Rect(10, 5, 200, 75), DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX},
        {"measure, one line", kWords, Rect(10, 5, 140, 75), DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX},
        {"measure, mnemonic", QStringLiteral("&File && Save"), Rect(10, 5, 140, 75), DT_CALCRECT | DT_SINGLELINE},
        {"measure, empty", QString(), Rect(10, 5, 140, 75), DT_CALCRECT | DT_SINGLELINE},
        {"measure, emoji", kEmoji, Rect(10, 5, 140, 75), DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX},
    };
    return c;
}

// What one call left behind. A measuring case draws no text, so for it the result and the
// rectangle are the outcome that counts, not the picture.
struct Drawn {
    QImage image;
    int result = 0;
    TRect r;
};

// Each call gets a bitmap, font and brush of its own, so between two draws only the store can
// carry anything over.
Drawn draw(const Case& c)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(250, 90);
    TCanvas* canvas = b.Canvas();
    canvas->Brush()->SetColor(clWhite);
    // The white ground is painted before the brush takes the case's setting, because FillRect and
    // the text's background use the same brush.
    canvas->FillRect(Rect(0, 0, 250, 90));
    canvas->Font()->SetName(QString::fromLatin1(c.font));
    canvas->Font()->SetHeight(c.height);
    canvas->Font()->SetStyle(c.style);
    canvas->Font()->SetOrientation(c.orientation);
    canvas->Font()->SetColor(clBlack);
    if (c.brush == clNone) {
        // With a clear brush the text leaves the white ground between its letters; with a solid
        // one DrawText fills it in the brush's colour.
        canvas->Brush()->SetStyle(bsClear);
    } else {
        canvas->Brush()->SetStyle(bsSolid);
        canvas->Brush()->SetColor(c.brush);
    }
    HDC dc = canvas->Handle();
    dc->Painter->setLayoutDirection(c.painterDirection);
    Drawn d;
    // The call works on a copy of the box, since DT_CALCRECT writes the measured size into the
    // rectangle it is given.
    d.r = c.r;
    d.result = DrawText(dc, c.text, d.r, c.flags);
    // A deep copy, because the bitmap goes at the end of this function and the picture is compared
    // later.
    d.image = b.Image().copy();
    return d;
}

// The first pixel where two pictures differ, as text ("" when they are the same).
std::string firstDifference(const QImage& a, const QImage& b)
{
    // Must come first: the loops below use the size of a for both pictures and would read outside
    // a smaller b.
    if (a.size() != b.size())
        return "sizes differ";
    // The increment stands last in the condition, so it runs for differing pixels only and its old
    // value is 0 just once. Rows are read from the top: differences at 7,3 and 2,5 give "2 pixels
    // differ, first at 7,3".
    int count = 0;
    QPoint first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = QPoint(x, y);
    if (!count)
        return {};
    return std::to_string(count) + " pixels differ, first at " + std::to_string(first.x()) + "," + std::to_string(first.y());
}

class DrawTextCache : public ::testing::Test {
protected:
    // Leaves the store on for the next test, also when a test ends while it is off.
    void TearDown() override { SetDrawTextCache(true); }
};

TEST_F(DrawTextCache, DrawsWhatShapingFromScratchDraws)
{
    SetDrawTextCache(false);
    // The reference pictures, in the order of cases(): fresh[i] belongs to cases()[i].
    std::vector<Drawn> fresh;
    for (const Case& c : cases())
        fresh.push_back(draw(c));
    for (size_t i = 0; i < cases().size(); ++i) {
        const Case& c = cases()[i];
        // Two blank pictures would compare as equal and prove nothing, so each case must leave
        // ink, except those that measure, have no text or consist of a lone mnemonic mark.
        if (!(c.flags & DT_CALCRECT) && !c.text.isEmpty() && c.text != QStringLiteral("&")) {
            EXPECT_TRUE(HasInk(fresh[i].image)) << c.what << ": the case draws nothing to compare";
        }
    }
    EXPECT_EQ(DrawTextCacheStats().Hits + DrawTextCacheStats().Misses, 0u) << "the store is off";

    // The first pass expects no hits from earlier work, so switching the store on has to start
    // with an empty one.
    SetDrawTextCache(true);
    const size_t n = cases().size();
    // The first pass fills the store and shows that no case is mistaken for another; the second
    // draws from what the first one left.
    for (int pass = 1; pass <= 2; ++pass) {
        const TDrawTextCacheStats before = DrawTextCacheStats();
        for (size_t i = 0; i < n; ++i) {
            const Case& c = cases()[i];
            // Taken anew for each case, so that a wrong hit is reported under the name of the case
            // that made it.
            const quint64 hitsBefore = DrawTextCacheStats().Hits;
            const Drawn d = draw(c);
            EXPECT_EQ(firstDifference(d.image, fresh[i].image), "") << c.what << ", pass " << pass;
            EXPECT_EQ(d.result, fresh[i].result) << c.what << ", pass " << pass;
            EXPECT_EQ(d.r.Right, fresh[i].r.Right) << c.what << ", pass " << pass;
            EXPECT_EQ(d.r.Bottom, fresh[i].r.Bottom) << c.what << ", pass " << pass;
            if (pass == 1) {
                // "opaque, elided" repeats "elided, narrow", and "opaque, word break" repeats
                // "word break, centred", each on another background: they must hit once. A hit in
                // another case means that the store overlooked something that sets the two calls
                // apart.
                EXPECT_EQ(DrawTextCacheStats().Hits - hitsBefore, c.sameShapes ? 1u : 0u)
                    << c.what << (c.sameShapes ? " shaped again" : " took the shapes of an earlier case");
            }
            // Saved in the second pass, so the pictures to look at are those drawn from the store;
            // the number in the name is the case's index.
            if (const QString out = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR"); !out.isEmpty() && pass == 2)
                d.image.save(out + QStringLiteral("/drawtext-%1.png").arg(i));
        }
        const TDrawTextCacheStats after = DrawTextCacheStats();
        if (pass == 2) {
            EXPECT_EQ(after.Misses - before.Misses, 0u) << "the second pass shapes nothing";
            // Exactly one hit for each case, the empty and the measuring ones included. This also
            // needs a store large enough to hold all the cases at once: one dropped during the
            // first pass would be shaped again here.
            EXPECT_EQ(after.Hits - before.Hits, n);
        }
    }
}

TEST_F(DrawTextCache, AVeryLongTextIsDrawnButNotKept)
{
    // A text of a hostile file drawn once must not stay in the store.
    SetDrawTextCache(true);
    // 1000 times five characters, 5000 in all, most of them far below the box.
    const Case c{"long", QStringLiteral("word ").repeated(1000), Rect(0, 0, 240, 80), DT_WORDBREAK | DT_NOPREFIX};
    SetDrawTextCache(false);
    const Drawn fresh = draw(c);
    SetDrawTextCache(true);
    for (int pass = 0; pass < 2; ++pass) {
        const Drawn d = draw(c);
        EXPECT_EQ(firstDifference(d.image, fresh.image), "");
    }
    // Two draws, two misses: the first left nothing for the second to find. These are plain
    // totals, not differences, so they rely on the switch above starting the counts at zero.
    EXPECT_EQ(DrawTextCacheStats().Misses, 2u);
    EXPECT_EQ(DrawTextCacheStats().Hits, 0u);
}

TEST_F(DrawTextCache, EachThreadKeepsItsOwn)
{
    // A thread painting into a picture of its own fills its own store and leaves the main
    // thread's alone; both draw the same pixels.
    SetDrawTextCache(true);
    // The "elided, wide" case, taken by its index; a case inserted before it changes which one is
    // drawn here.
    const Case& c = cases().at(3);
    const Drawn here = draw(c);
    // The counts belong to the calling thread, so this is the main thread's state before the other
    // one starts.
    const TDrawTextCacheStats mine = DrawTextCacheStats();
    Drawn there;
    TDrawTextCacheStats theirs;
    std::thread t([&] {
        // Drawn twice on purpose: the first draw must miss although the main thread has just
        // shaped the same case, the second must find what the first one kept.
        draw(c);
        there = draw(c);
        // Read inside the thread, as the same call after the join would return the main thread's
        // counts.
        theirs = DrawTextCacheStats();
    });
    // The thread writes to there and theirs by reference, so they may be read only after the join.
    t.join();
    EXPECT_EQ(firstDifference(there.image, here.image), "");
    EXPECT_EQ(theirs.Misses, 1u);
    EXPECT_EQ(theirs.Hits, 1u);
    // Unchanged since before the thread ran: its miss and its hit were not counted here.
    EXPECT_EQ(DrawTextCacheStats().Misses, mine.Misses);
    EXPECT_EQ(DrawTextCacheStats().Hits, mine.Hits);
}

}  // namespace
