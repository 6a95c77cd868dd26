// The frame's instruments (track bar, switch, gauges, knob), animations and labels: values from
// pointer moves, the frames they show, the events they raise and the cases whose arithmetic
// has nothing to divide by.
#include "skin/fixture/FrameObjects.h"
#include <QPainter>
#include <gtest/gtest.h>

using namespace frameskin;

namespace {
// A track bar at (10, 0, 130, 20) of the frame, its track from x 10 to 110 at y 10 (relative),
// a 10 x 10 button.
TspDataSkinTrackBar* addTrackBar(TspSkinData* SD, TPoint Begin, TPoint End, int Min, int Max)
{
    // The helper works on the record only. Callers add their records before f.Build() and fetch
    // the live object by name afterwards.
    auto* t = new TspDataSkinTrackBar(QStringLiteral("track"));
    t->SkinRect = Rect(10, 0, 130, 20);
    t->ActivePictureIndex = AddActivePicture(SD, ButtonLooks());
    t->ButtonRect = Rect(0, 0, 10, 10);
    // The track's points are relative to SkinRect, so a pointer position in the frame is 10 more
    // in x than the button position it stands for.
    t->BeginPoint = Begin;
    t->EndPoint = End;
    t->MinValue = Min;
    t->MaxValue = Max;
    SD->ObjectList.append(t);
    return t;
}

// A 40 x 40 knob at (20, 0) with Frames frames over 0..Max.
TspDataSkinFrameRegulatorObject* addKnob(TspSkinData* SD, int Frames, int Max)
{
    auto* k = new TspDataSkinFrameRegulatorObject(QStringLiteral("knob"));
    k->SkinRect = Rect(20, 0, 60, 40);
    // At least one frame's width is kept, so a count of 0 still gives a source rectangle 40 wide;
    // 13 frames give 520.
    k->ActiveSkinRect = Rect(0, 0, 40 * std::max(Frames, 1), 40);
    k->CountFrames = Frames;
    k->MinValue = 0;
    k->MaxValue = Max;
    k->Kind = rkRound;
    SD->ObjectList.append(k);
    return k;
}

// A strip of Count frames, 10 x 10 each, frame n filled with grey 20 * n.
QImage strip(int Count)
{
    // The image starts uninitialised, and the loop's fills cover its whole width. Frames count
    // from 1: frame 6 fills x 50 to 59 with grey 120. The grey must stay within 255, so 12 frames
    // (240) is the most this formula can serve.
    QImage img(10 * Count, 10, QImage::Format_RGB32);
    QPainter p(&img);
    for (int n = 1; n <= Count; ++n)
        p.fillRect(10 * (n - 1), 0, 10, 10, QColor(20 * n, 20 * n, 20 * n));
    return img;
}
}  // namespace

// Moves through the ways a track bar gets its value: the form's setter, a drag of the button and a
// press on the bare track. With 100 pixels of track for a range of 0..100, one pixel is one unit,
// so expected positions and values can be read off each other.
TEST(FrameValues, TrackBarFollowsThePointerAlongItsTrack)
{
    ObjectForm f;
    // Set on the record before Build, for the last step below, where a press beside the button has
    // to move it.
    addTrackBar(f.SD, Point(10, 10), Point(110, 10), 0, 100)->MouseDownChangeValue = true;
    f.Build();
    auto* t = f.Object<TspSkinTrackBarObject>("track");
    ASSERT_NE(t, nullptr);
    QList<int> events;
    f.SF->OnTrackBarChangeValueEvent = [&](const String&, int v) { events << v; };
    EXPECT_EQ(t->TrackKind, tkHorizontal);
    f.SF->TrackBarSetValue(QStringLiteral("track"), 50);
    // 50 units from the track's begin at 10 gives 60, relative to the bar and not to the frame.
    EXPECT_EQ(t->FButtonPos, Point(60, 10));
    EXPECT_EQ(events, QList<int>{50});
    f.SF->TrackBarSetValue(QStringLiteral("track"), 50);
    EXPECT_EQ(events.size(), 1) << "the same value raises nothing";

    // Grab the button (its centre at frame x 70) and jump 200 pixels: dropped whole.
    f.Press(70, 10);
    ASSERT_TRUE(t->MoveActive);
    f.DragTo(270, 10);
    // A jump clamped to the track's end would give 110; 60 shows that the move was ignored.
    EXPECT_EQ(t->FButtonPos.X, 60);
    f.ReleaseCaptured();
    // Small moves go as far as the end and stop there.
    events.clear();
    // The button is still at 60 after the dropped jump, so frame x 70 grabs its centre again.
    f.Press(70, 10);
    for (int x = 80; x <= 140; x += 10)
        f.DragTo(x, 10);
    f.ReleaseCaptured();
    EXPECT_EQ(t->FButtonPos.X, 110);
    EXPECT_EQ(t->FValue, 100);
    // Seven moves give five events: x 80 to 120 put the button at 70 to 110, and the moves to 130
    // and 140 find it already at the end with the value unchanged.
    EXPECT_EQ(events, (QList<int>{60, 70, 80, 90, 100}));
    // A press on the track jumps the button there once.
    events.clear();
    f.Press(10 + 35, 12);
    f.ReleaseCaptured();
    // Frame x 45 is 35 in the bar and 25 past the track's begin, hence 25. The press is 2 pixels
    // below the track's line, which makes no difference to a horizontal bar, and the release adds
    // no second event.
    EXPECT_EQ(t->FValue, 25);
    EXPECT_EQ(events, QList<int>{25});
}

TEST(FrameValues, TrackBarWithNothingToDivideBy)
{
    // Two divisors can be zero: the length of the track (first case) and the range of values (the
    // other two). Coincident points have no direction, and the expected kind for them is vertical.
    // The last track runs upwards, from y 18 to y 2, so its minimum is at the bottom.
    const struct { TPoint b, e; int min, max; TTrackKind kind; const char* what; } cases[] = {
        {Point(5, 5), Point(5, 5), 0, 100, tkVertical, "coincident points"},
        {Point(10, 10), Point(110, 10), 40, 40, tkHorizontal, "empty range"},
        {Point(10, 18), Point(10, 2), 7, 7, tkVertical, "empty range, vertical"},
    };
    for (const auto& c : cases) {
        ObjectForm f;
        addTrackBar(f.SD, c.b, c.e, c.min, c.max);
        f.Build();
        auto* t = f.Object<TspSkinTrackBarObject>("track");
        EXPECT_EQ(t->TrackKind, c.kind) << c.what;
        EXPECT_EQ(t->FButtonPos, c.b) << c.what << ": at the minimum's end";
        // 60 is inside the first case's range but above the other two. In each case the button has
        // to stay at the begin point.
        t->SetValue(60);
        EXPECT_EQ(t->FButtonPos, c.b) << c.what;
        // The minimum comes back (0, 40 and 7), not the 60 just passed in, even in the first case
        // where 60 is a legal value.
        EXPECT_EQ(t->CalcValue(), c.min) << c.what;
    }
}

// Covers a plain gauge that fills by pixels and a frame gauge that picks one picture of a strip,
// each with a partner whose range is awkward: an empty one, and one that does not divide evenly
// into its frames.
TEST(FrameValues, GaugesShowTheirValue)
{
    ObjectForm f;
    auto* g = new TspDataSkinGauge(QStringLiteral("gauge"));
    g->SkinRect = Rect(20, 0, 36, 16);
    g->ActivePictureIndex = AddActivePicture(f.SD, ButtonLooks());
    g->ActiveSkinRect = Rect(0, 32, 16, 48);  // the filled part in kBtnDown
    g->MinValue = 0;
    g->MaxValue = 100;
    g->Kind = gkVertical;
    f.SD->ObjectList.append(g);
    auto* empty = new TspDataSkinGauge(QStringLiteral("empty"));
    empty->SkinRect = Rect(40, 0, 56, 16);
    // Minimum and maximum are equal, so the share to fill would divide by zero.
    empty->MinValue = empty->MaxValue = 5;
    f.SD->ObjectList.append(empty);
    auto* fg = new TspDataSkinFrameGaugeObject(QStringLiteral("frames"));
    fg->SkinRect = Rect(60, 0, 70, 10);
    fg->ActivePictureIndex = AddActivePicture(f.SD, strip(11));
    fg->ActiveSkinRect = Rect(0, 0, 110, 10);
    // 11 frames have 10 steps between them, so over 0..100 a step is 10 units.
    fg->CountFrames = 11;
    fg->MinValue = 0;
    fg->MaxValue = 100;
    f.SD->ObjectList.append(fg);
    auto* odd = new TspDataSkinFrameGaugeObject(QStringLiteral("odd"));
    odd->SkinRect = Rect(70, 0, 80, 10);
    // The strip is shared and holds 11 frames, of which this gauge may use the first 6. An overrun
    // would therefore find a real frame 7 in grey 140, which the pixel check tells from the 120 of
    // frame 6.
    odd->ActivePictureIndex = fg->ActivePictureIndex;
    odd->ActiveSkinRect = Rect(0, 0, 60, 10);
    odd->CountFrames = 6;
    odd->MinValue = 0;
    odd->MaxValue = 9;  // step 1: the top values would run past frame 6
    f.SD->ObjectList.append(odd);
    f.Build();

    auto* gauge = f.Object<TspSkinGaugeObject>("gauge");
    // (28, 8) is the middle of the gauge. The blue passed to Drawn is still there, so the gauge
    // painted nothing over it.
    EXPECT_TRUE(f.Drawn(gauge, false, 0xff0000ff).pixel(28, 8) == 0xff0000ffu)
        << "at its minimum a full frame paint leaves the gauge to the frame picture";
    f.SF->GaugeSetValue(QStringLiteral("gauge"), 25);
    const QImage quarter = f.Drawn(gauge, false);
    // 25 of 100 over a height of 16 is 4 pixels, rows 12 to 15. Row 15 is therefore filled, and
    // row 11, checked next, is the first one above the fill.
    EXPECT_EQ(Px(quarter, 28, 15), kBtnDown) << "a vertical gauge fills from the bottom";
    EXPECT_EQ(Px(quarter, 28, 11), kTop | 0xff000000u);
    auto* e = f.Object<TspSkinGaugeObject>("empty");
    f.SF->GaugeSetValue(QStringLiteral("empty"), 9);
    EXPECT_EQ(e->FValue, 5);
    EXPECT_EQ(e->FProgressPos, Point(0, 0)) << "an empty range shows nothing filled";

    auto* frames = f.Object<TspSkinFrameGaugeObject>("frames");
    f.SF->FrameGaugeSetValue(QStringLiteral("frames"), 55);
    // 55 / 10 is 5 whole steps, and counting from 1 makes that frame 6, grey 20 * 6 = 120.
    EXPECT_EQ(Px(f.Drawn(frames), 65, 5), qRgb(120, 120, 120)) << "55 of 0..100 in 11 frames is frame 6";
    EXPECT_EQ(frames->FFrame, 6);
    f.SF->FrameGaugeSetValue(QStringLiteral("frames"), 150);
    // The old value stays; a clamp would have given 100.
    EXPECT_EQ(frames->FValue, 55) << "out of range is ignored";
    auto* o = f.Object<TspSkinFrameGaugeObject>("odd");
    o->SetValue(9);
    // Range 9 over 5 steps truncates to 1 unit a step, so value 9 would ask for frame 10 and has
    // to be held at 6.
    EXPECT_EQ(o->CalcFrame(), 6) << "the last frame, not one past the strip";
    EXPECT_EQ(Px(f.Drawn(o), 75, 5), qRgb(120, 120, 120));
}

// Checks the angle calculation by itself first, then the steps that drags make from it, then a
// knob whose single frame leaves no step to divide by.
TEST(FrameValues, RoundKnobTurnsClockwiseUpAlsoAcrossTheBottom)
{
    ObjectForm f;
    addKnob(f.SD, 13, 120);  // a step every 30 degrees, 10 a step
    f.Build();
    auto* k = f.Object<TspSkinFrameRegulatorObject>("knob");
    ASSERT_NE(k, nullptr);
    // Points are relative to the knob, whose centre is (20, 20). Angles start at the bottom and
    // grow clockwise on the screen: left 90, top 180, right 270. The centre has no direction and
    // counts as 0. Results are rounded to the nearest degree: (29, 36) is 9 right of and 16 below
    // the centre, 29.4 degrees short of a full turn, so 330.6 becomes 331.
    const struct { int x, y, angle; } dirs[] = {{20, 20, 0}, {20, 40, 0}, {0, 20, 90}, {20, 0, 180}, {40, 20, 270},
                                                {29, 36, 331}, {17, 38, 9}, {10, 35, 34}, {3, 26, 71}, {3, 15, 106}};
    for (const auto& d : dirs)
        EXPECT_EQ(k->CalcAngle(d.x, d.y), d.angle) << d.x << "," << d.y;
    QList<int> events;
    f.SF->OnFrameRegulatorChangeValueEvent = [&](const String&, int v) { events << v; };
    // From the bottom clockwise (towards the left on the screen): 34, 71 and 106 degrees, each
    // at least 30 past the last step.
    f.Press(20 + 20, 38);
    f.DragTo(20 + 10, 35);
    f.DragTo(20 + 3, 26);
    f.DragTo(20 + 3, 15);
    f.ReleaseCaptured();
    // Three moves give three events, so the press at the bottom raises none of its own.
    EXPECT_EQ(events, (QList<int>{10, 20, 30}));
    EXPECT_EQ(f.SF->FrameRegulatorGetValue(QStringLiteral("knob")), 30);
    // Across the bottom, clockwise: from 331 degrees to 9.
    events.clear();
    f.Press(20 + 29, 36);
    f.DragTo(20 + 17, 38);
    f.ReleaseCaptured();
    // Taken plainly, 9 - 331 is -322 and would turn the knob down. Across the bottom it is 9 + 360
    // - 331 = 38 degrees forwards, enough for one step of 30, so 30 becomes 40.
    EXPECT_EQ(events, QList<int>{40});

    // With one frame, the frame count less one is 0, which both the angle and the value of a step
    // would be divided by. The drag passes 90 and 180 degrees, enough for several steps on the
    // 13-frame knob.
    ObjectForm one;
    addKnob(one.SD, 1, 120);
    one.Build();
    one.Press(20 + 20, 38);
    one.DragTo(20 + 2, 20);
    one.DragTo(20 + 20, 2);
    one.ReleaseCaptured();
    EXPECT_EQ(one.SF->FrameRegulatorGetValue(QStringLiteral("knob")), 0) << "one frame gives no steps";
    auto* k1 = one.Object<TspSkinFrameRegulatorObject>("knob");
    k1->SetValue(50);
    // Even with a value of 50 set from code, the frame stays within the strip's only one.
    EXPECT_EQ(k1->CalcFrame(), 1);
}

// Runs the same 12 ticks with and without Cycle. The two runs agree up to tick 11 and part at tick
// 12, when the last frame has been shown for its three ticks.
TEST(FrameValues, AnimationAdvancesEveryThreeTicksAndStopsOnItsLastFrame)
{
    for (bool cycle : {false, true}) {
        ObjectForm f;
        auto* a = new TspDataSkinAnimate(QStringLiteral("anim"));
        a->SkinRect = Rect(20, 0, 30, 10);
        a->ActivePictureIndex = AddActivePicture(f.SD, strip(4));
        a->ActiveSkinRect = Rect(0, 0, 40, 10);
        a->CountFrames = 4;
        // An interval of 60 gives one frame in three ticks, while the 25 of the button-style
        // animation below gives one a tick.
        a->TimerInterval = 60;
        a->Cycle = cycle;
        f.SD->ObjectList.append(a);
        f.Build();
        auto* o = f.Object<TspSkinAnimateObject>("anim");
        f.SF->AnimateStart(QStringLiteral("anim"));
        QList<int> frames;
        for (int t = 0; t < 12; ++t) {
            f.Tick();
            frames << o->FFrame;
        }
        if (!cycle) {
            // Starting does not advance the frame: ticks 1 and 2 still show frame 1, tick 3 brings
            // frame 2, tick 6 frame 3 and tick 9 frame 4. Tick 12 would bring the next one, and
            // here it ends the animation instead.
            EXPECT_EQ(frames, (QList<int>{1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4}));
            EXPECT_FALSE(o->Active);
            EXPECT_FALSE(f.SF->AnimateTimerActive()) << "the timer stops with nothing to play";
        } else {
            EXPECT_EQ(frames, (QList<int>{1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 1}));
            EXPECT_TRUE(o->Active);
        }
        EXPECT_EQ(Px(f.Drawn(o), 25, 5), qRgb(20 * o->FFrame, 20 * o->FFrame, 20 * o->FFrame));
        f.SF->AnimateStop(QStringLiteral("anim"));
        // The run without Cycle has already ended on frame 4, so stopping has to rewind a finished
        // animation too.
        EXPECT_EQ(o->FFrame, 1);
        EXPECT_EQ(Px(f.Drawn(o), 25, 5), qRgb(20, 20, 20));
    }
}

// No AnimateStart is called here: the pointer's coming and going sets the direction, and the ticks
// move the frames.
TEST(FrameValues, ButtonStyleAnimationPlaysWithThePointerAndRunsItsCommandOnRelease)
{
    ObjectForm f;
    auto* a = new TspDataSkinAnimate(QStringLiteral("max"));
    a->SkinRect = Rect(20, 4, 30, 14);
    a->ActivePictureIndex = AddActivePicture(f.SD, strip(3));
    a->ActiveSkinRect = Rect(0, 0, 30, 10);
    a->CountFrames = 3;
    a->TimerInterval = 25;
    a->ButtonStyle = true;
    a->Command = cmMaximize;
    f.SD->ObjectList.append(a);
    f.Build();
    int events = 0;
    f.SF->OnObjectCommand = [&](int, bool&) { ++events; };
    auto* o = f.Object<TspSkinAnimateObject>("max");
    f.Hover(25, 8);
    QList<int> frames;
    for (int t = 0; t < 3; ++t) {
        f.Tick();
        frames << o->FFrame;
    }
    // The hover alone changes nothing yet; the first tick brings frame 2. At frame 3 it holds and
    // does not wrap round.
    EXPECT_EQ(frames, (QList<int>{2, 3, 3})) << "forwards while hovered, to its last frame";
    // (150, 100) is outside the object's rectangle, so this counts as the pointer leaving.
    f.Hover(150, 100);
    frames.clear();
    for (int t = 0; t < 3; ++t) {
        f.Tick();
        frames << o->FFrame;
    }
    EXPECT_EQ(frames, (QList<int>{2, 1, 1})) << "back to frame 1 after the pointer left";
    f.Hover(25, 8);
    f.Press(25, 8);
    EXPECT_EQ(f.SF->WindowState(), wsNormal) << "nothing on the press";
    f.Release(25, 8);
    EXPECT_EQ(f.SF->WindowState(), wsMaximized) << "the command on the release";
    EXPECT_EQ(events, 0) << "animations raise no OnObjectCommand";
}

TEST(FrameValues, SwitchTogglesOnAClick)
{
    ObjectForm f;
    auto* s = new TspDataSkinSwitch(QStringLiteral("sw"));
    s->SkinRect = Rect(20, 4, 36, 20);
    s->ActivePictureIndex = AddActivePicture(f.SD, ButtonLooks());
    // Rows 16 to 32 of the button picture hold the look checked as kBtnActive below, which stands
    // for the switch being on.
    s->ActiveSkinRect = Rect(0, 16, 16, 32);
    f.SD->ObjectList.append(s);
    f.Build();
    QList<TSwitchState> events;
    f.SF->OnSwitchChangeStateEvent = [&](const String&, TSwitchState st) { events << st; };
    f.Press(25, 10);
    f.Release(25, 10);
    EXPECT_EQ(f.SF->SwitchGetState(QStringLiteral("sw")), swsOn);
    EXPECT_EQ(Px(f.Drawn(f.Object<TspSkinSwitchObject>("sw")), 25, 10), kBtnActive);
    f.Press(25, 10);
    f.Release(25, 10);
    EXPECT_EQ(events, (QList<TSwitchState>{swsOn, swsOff}));
    // The flag is set by hand to act as a skin change in progress. The state must still change
    // under it; only the event is held back.
    f.SF->FInChangeSkinData = true;
    f.SF->SwitchSetState(QStringLiteral("sw"), swsOn);
    EXPECT_EQ(events.size(), 2) << "set during a skin change: no event";
    EXPECT_EQ(f.SF->SwitchGetState(QStringLiteral("sw")), swsOn);
}

TEST(FrameValues, Labels)
{
    ObjectForm f;
    // Bit label: 20 pixels wide, 6 x 10 symbols in two rows, "01234" and "56789"; symbol d
    // filled with red 20 * (d + 1).
    QImage symbols(30, 20, QImage::Format_RGB32);
    QPainter p(&symbols);
    for (int d = 0; d < 10; ++d)
        p.fillRect(6 * (d % 5), 10 * (d / 5), 6, 10, QColor(20 * (d + 1), 0, 0));
    // The painter has to let go of the image before AddActivePicture takes it, as it would
    // otherwise still be active on it.
    p.end();
    auto* bl = new TspDataSkinBitLabel(QStringLiteral("digits"));
    bl->SkinRect = Rect(20, 0, 40, 10);
    bl->ActivePictureIndex = AddActivePicture(f.SD, symbols);
    bl->ActiveSkinRect = Rect(0, 0, 30, 20);
    bl->SymbolWidth = 6;
    bl->SymbolHeight = 10;
    // The order of the strings matters: the string's index is the row in the picture and the
    // character's place in it the column. '7' is row 1, column 2, so its symbol starts at (12, 10)
    // and has red 20 * 8 = 160.
    bl->Symbols->Add(QStringLiteral("01234"));
    bl->Symbols->Add(QStringLiteral("56789"));
    f.SD->ObjectList.append(bl);
    auto* lab = new TspDataSkinLabel(QStringLiteral("label"));
    lab->SkinRect = Rect(40, 0, 100, 20);
    lab->FontColor = lab->ActiveFontColor = clWhite;
    lab->FontHeight = 14;
    lab->TextValue = QStringLiteral("WWWW");
    f.SD->ObjectList.append(lab);
    f.Build();

    // "1x4" then "7": 1 at 0, x (no symbol) at 6, 4 at 12, 7 cut at 18..20.
    f.SF->BitLabelSetText(QStringLiteral("digits"), QStringLiteral("1x47"));
    const QImage img = f.Drawn(f.Object<TspSkinBitLabelObject>("digits"));
    EXPECT_EQ(Px(img, 20 + 2, 5), qRgb(40, 0, 0));
    // The unknown character still takes its 6 pixels; otherwise the 4 would begin at 26 and not at
    // 32.
    EXPECT_EQ(Px(img, 20 + 8, 5), kTop | 0xff000000u) << "a character without a symbol leaves a gap";
    EXPECT_EQ(Px(img, 20 + 14, 5), qRgb(100, 0, 0));
    EXPECT_EQ(Px(img, 20 + 19, 5), qRgb(160, 0, 0)) << "row 1, column 2: the 7, cut at the edge";
    // Uncut, the 7 would cover x 38 to 43; x 40 is the first column past the label's right edge.
    EXPECT_EQ(Px(img, 40, 5), 0xff000000u) << "nothing past the label";

    // A hovered label without an active picture and one colour for both looks keeps its text on a
    // full paint.
    auto* l = f.Object<TspSkinLabelObject>("label");
    f.Hover(70, 10);
    ASSERT_TRUE(l->Active);
    const QImage full = f.Drawn(l, false);
    int white = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 40; x < 100; ++x)
            white += Px(full, x, y) == 0xffffffffu;
    // Only fully white pixels are counted, not smoothed edges, and the limit is low because the
    // exact number depends on the font.
    EXPECT_GT(white, 20);
}

// The form's setters reach the object of the name: a label's text is drawn anew, a knob takes
// its value, the caption object keeps the text given; an unknown name or an object of another
// kind is left alone.
TEST(FrameValues, TheFormsSettersReachTheObjectOfTheName)
{
    // This store brings the object named "caption" that is used at the end; the test adds only the
    // label and the knob itself.
    ObjectForm f(MenuFrameStore);
    auto* lab = new TspDataSkinLabel(QStringLiteral("label"));
    lab->SkinRect = Rect(40, 0, 100, 20);
    lab->FontColor = lab->ActiveFontColor = clWhite;
    lab->FontHeight = 14;
    lab->TextValue = QStringLiteral("W");
    f.SD->ObjectList.append(lab);
    addKnob(f.SD, 4, 30);
    f.Build();
    // Draws the label afresh at each call, so the count follows the text of that moment. The count
    // for one W must be taken before LabelSetText.
    auto white = [&] {
        const QImage img = f.Drawn(f.Object<TspSkinLabelObject>("label"));
        int n = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 40; x < 100; ++x)
                n += Px(img, x, y) == 0xffffffffu;
        return n;
    };
    const int one = white();
    f.SF->LabelSetText(QStringLiteral("label"), QStringLiteral("WWWW"));
    EXPECT_EQ(f.Object<TspSkinLabelObject>("label")->FTextValue, QStringLiteral("WWWW"));
    // Four letters against one; asking for more than double leaves room for differences between
    // fonts.
    EXPECT_GT(white(), 2 * one);
    f.SF->LabelSetText(QStringLiteral("knob"), QStringLiteral("x"));  // not a label: nothing
    f.SF->LabelSetText(QStringLiteral("nothing"), QStringLiteral("x"));

    f.SF->FrameRegulatorSetValue(QStringLiteral("knob"), 20);
    EXPECT_EQ(f.SF->FrameRegulatorGetValue(QStringLiteral("knob")), 20);
    f.SF->FrameRegulatorSetValue(QStringLiteral("label"), 5);  // not a knob: nothing
    // The knob keeps its 20, so the 5 meant for the label's name did not end up here.
    EXPECT_EQ(f.SF->FrameRegulatorGetValue(QStringLiteral("knob")), 20);

    f.SF->CaptionSetText(QStringLiteral("caption"), QStringLiteral("Given"));
    auto* cap = f.Object<TspSkinCaptionObject>("caption");
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->FTextValue, QStringLiteral("Given"));
    // The form's caption, written, reaches a caption object that shows it.
    f.Form.SetCaption(QStringLiteral("Title"));
    EXPECT_EQ(cap->CaptionText(), QStringLiteral("Title"));
}
