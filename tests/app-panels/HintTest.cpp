// The hint window: its size and placement as a pure function, and the real window shown, shaped
// and hidden by its timer.
#include "PanelsEnv.h"

#include "app/CnHint.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"

#include <QFontMetrics>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The geometry tests pass in their own work area and cursor height, so the expected numbers hold
// on any screen.
const TRect kWork = Rect(0, 0, 1024, 768);
constexpr int kCursor = 20;

// The width is the widest line plus 12. A balloon's height is the sum of the lines plus 18, with
// floors of 35 in height and 50 in width: 13 + 13 + 18 = 44, but 13 + 18 = 31 is raised to 35. A
// rectangle adds 8 and lacks that height floor: 13 + 8 = 21. A 16 by 40 picture adds 22 to the
// width and gives the height 40 + 8 = 48.
TEST(HintGeometry, BoxSizeFromLinesAndLineHeight)
{
    struct Case {
        const char* name;
        QList<int> widths, heights;
        bool balloon;
        THintBoxSize expected;
    };
    const std::vector<Case> cases = {
        {"one balloon line of 13", {100}, {13}, true, {112, 35}},
        {"two balloon lines of 13", {100, 60}, {13, 13}, true, {112, 44}},
        {"a line of 17 is above 16", {100}, {17}, true, {112, 35}},
        {"narrow balloon is 50 wide", {10}, {13}, true, {50, 35}},
        {"rectangle", {100}, {13}, false, {112, 21}},
        {"rectangle, two lines", {40, 90}, {13, 13}, false, {102, 34}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalcHintBoxSize(c.widths, c.heights, c.balloon), c.expected) << c.name;
    // A picture widens the first line and sets a floor under the height.
    EXPECT_EQ(CalcHintBoxSize({100}, {13}, false, 16, 40), (THintBoxSize{134, 48}));
}

TEST(HintGeometry, BalloonWindowIsTheBoxPlusTheTail)
{
    // QList<int>(n, v) holds n copies of v. The tail takes the same 16 pixels whether the box is
    // 35 or 44 high.
    for (int lines : {1, 2}) {
        const THintBoxSize size = CalcHintBoxSize(QList<int>(lines, 80), QList<int>(lines, 13), true);
        const THintLayout l = CalcHintLayout(Point(500, 300), size, true, hpDownRight, kWork, kCursor);
        EXPECT_EQ(l.Box.Height(), lines == 1 ? 35 : 44);
        EXPECT_EQ(l.Window.Height(), l.Box.Height() + 16);
    }
}

TEST(HintGeometry, PlacementTable)
{
    struct Case {
        const char* name;
        TPoint p;
        THintPosition preferred;
        bool balloon;
        THintPosition expected;
    };
    // A side is given up when the window would leave the work area. At x 1010 a box 180 wide that
    // starts 16 left of the point would end at 1174, past 1024, so it opens to the left. At y 760
    // a balloon below would end at 760 + 30 + 35 = 825, past 768, so it opens upwards.
    const std::vector<Case> cases = {
        {"room everywhere keeps the preferred side", {500, 300}, hpDownRight, true, hpDownRight},
        {"room everywhere, up-left preferred", {500, 300}, hpUpLeft, true, hpUpLeft},
        {"top-right corner, no room above", {1010, 15}, hpDownRight, true, hpDownLeft},
        {"top-right corner, up-right preferred", {1010, 15}, hpUpRight, true, hpDownLeft},
        {"near the bottom goes above", {500, 760}, hpDownRight, true, hpUpRight},
        {"bottom-right corner", {1010, 760}, hpDownRight, true, hpUpLeft},
        {"top-left corner", {15, 15}, hpUpLeft, true, hpDownRight},
        {"rectangle near the bottom", {500, 760}, hpDownRight, false, hpUpRight},
    };
    const THintBoxSize size{180, 35};
    for (const Case& c : cases) {
        const THintLayout l = CalcHintLayout(c.p, size, c.balloon, c.preferred, kWork, kCursor);
        EXPECT_EQ(l.Position, c.expected) << c.name;
        // Whatever the side, the whole window stays on the work area.
        EXPECT_GE(l.Window.Left, kWork.Left) << c.name;
        EXPECT_GE(l.Window.Top, kWork.Top) << c.name;
        EXPECT_LE(l.Window.Right, kWork.Right) << c.name;
        EXPECT_LE(l.Window.Bottom, kWork.Bottom) << c.name;
    }
}

TEST(HintGeometry, BoxAndTailCoordinates)
{
    const THintBoxSize size{120, 35};
    // Below-right of (500, 300): the box starts 16 left of the point, below the cursor; the tail
    // points up at the point.
    THintLayout l = CalcHintLayout(Point(500, 300), size, true, hpDownRight, kWork, kCursor);
    // The box top is 30 below the point. Tail[1] is the tip, 16 above the box, and it sets the top
    // of the window.
    EXPECT_EQ(l.Box, Rect(484, 330, 604, 365));
    EXPECT_EQ(l.Window, Rect(484, 314, 604, 365));
    EXPECT_EQ(l.Tail[0], Point(500, 330));
    EXPECT_EQ(l.Tail[1], Point(500, 314));
    EXPECT_EQ(l.Tail[2], Point(517, 331));

    // Above-left, the box ends 5 right of the point and 26 above it: 500 + 5 = 505 and 300 - 26 =
    // 274. Bottom is exclusive, so the tip at y 289 lies in the last row of a window ending at
    // 290.
    l = CalcHintLayout(Point(500, 300), size, true, hpUpLeft, kWork, kCursor);
    EXPECT_EQ(l.Box, Rect(385, 239, 505, 274));
    EXPECT_EQ(l.Window, Rect(385, 239, 505, 290));
    EXPECT_EQ(l.Tail[1], Point(489, 289));

    // Without a tail the box starts at the point's own x, one cursor height down: 300 + 20 = 320.
    l = CalcHintLayout(Point(500, 300), size, false, hpDownRight, kWork, kCursor);
    EXPECT_EQ(l.Box, Rect(500, 320, 620, 355));
    EXPECT_EQ(l.Window, l.Box);

    // A box that would start left of the work area is shifted right onto it, tail and all.
    l = CalcHintLayout(Point(12, 300), size, true, hpDownRight, kWork, kCursor);
    // The box would start at 12 - 16 = -4; the shift of 4 also moves the tail from x 12 to 16.
    EXPECT_EQ(l.Window.Left, 0);
    EXPECT_EQ(l.Tail[0], Point(16, 330));
}

TEST(HintWindow, ShowsTheBalloonAndItsTimerHidesItWithTheCancelEvent)
{
    // The owner is declared first, so the hint, destroyed before it, never outlives its owner.
    TForm owner;
    TTipHintWindow chw(&owner);
    chw.SetHintStyle(hsBalloonHint);
    chw.SetHintPosition(hpDownRight);
    chw.SetAlignment(taLeftJustify);
    int cancels = 0;
    chw.SetOnCancelHint([&](TObject* s) {
        EXPECT_EQ(s, &chw);
        ++cancels;
    });

    // The point is taken relative to the work area, whose origin need not be (0, 0).
    const TRect work = Screen->MonitorFromPoint(Point(200, 200)).WorkareaRect;
    const TPoint p = Point(work.Left + 200, work.Top + 200);
    chw.ActivateHintFromPos(p, "No more than 30 characters.", 300, "");
    TTipInternalHintWindow* w = chw.HintWindow();
    ASSERT_TRUE(w->Showing());
    EXPECT_TRUE(w->Balloon());
    // The font depends on the machine, so the expected height follows the balloon rule: the line
    // plus 18, or 35 for a line of up to 16.
    const int lineHeight = QFontMetrics(w->Font()->ToQFont()).height();
    const THintLayout& l = w->Layout();
    EXPECT_EQ(l.Box.Height(), lineHeight > 16 ? lineHeight + 18 : 35);
    EXPECT_EQ(l.Window.Height(), l.Box.Height() + 16);
    // Compared by width and height because QRect's right() and bottom() are one less than left +
    // width and top + height.
    const QRect g = w->Handle()->geometry();
    EXPECT_EQ(QRect(l.Window.Left, l.Window.Top, l.Window.Width(), l.Window.Height()), g);
    // The balloon's shape leaves out the corners outside the rounded box.
    EXPECT_FALSE(w->Handle()->mask().isEmpty());
    // With the balloon below the point, the top 16 rows hold only the tail, which starts 16 pixels
    // in, so (0, 0) is outside the shape.
    EXPECT_FALSE(w->Handle()->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(w->Handle()->mask().contains(QPoint(l.Box.Left - l.Window.Left + 30, l.Box.Top - l.Window.Top + 15)));
    EXPECT_TRUE(w->Timer()->Enabled());
    EXPECT_EQ(cancels, 0);

    ASSERT_TRUE(WaitUntil([&] { return cancels == 1; }, 10000));
    EXPECT_FALSE(w->Showing());
    EXPECT_FALSE(w->Timer()->Enabled());
    // Longer than the pause of 300, so a timer that kept running would fire again and be counted.
    RunEventsFor(400);
    EXPECT_EQ(cancels, 1);
}

TEST(HintWindow, TitleMakesAnAutoHintABalloonAndANegativePauseKeepsIt)
{
    TForm owner;
    TTipHintWindow chw(&owner);
    // No style is set here: without a title the hint is a rectangle, and the pause of -1 leaves
    // the timer off.
    chw.ActivateHintFromPos(Point(300, 300), "text only", -1, "");
    EXPECT_FALSE(chw.HintWindow()->Balloon());
    EXPECT_FALSE(chw.HintWindow()->Timer()->Enabled());
    chw.ActivateHintFromPos(Point(300, 300), "body", -1, "Title");
    EXPECT_TRUE(chw.HintWindow()->Balloon());
    EXPECT_EQ(chw.HintWindow()->Caption(), "Title\r\nbody");
    EXPECT_TRUE(chw.HintWindow()->Showing());
    // Releasing the handle hides the window, but the object stays registered in Windows().
    chw.ReleaseHandle();
    EXPECT_FALSE(chw.HintWindow()->Showing());
    EXPECT_TRUE(TTipInternalHintWindow::Windows().contains(chw.HintWindow()));
}

}  // namespace
