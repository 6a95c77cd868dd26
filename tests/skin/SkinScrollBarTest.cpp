// The skinned scroll bar: its layout in the built-in look and from an entry, the range writers,
// arrow repeat on the manual clock through real mouse events, the thumb drag and its events.
#include "ControlFixture.h"
#include "Components/skin/SkinScrollBar.h"
#include "platform/rtl/Clock.h"
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
struct Scene {
    TForm form;
    TspSkinScrollBar* bar;
    Scene(TScrollBarKind kind, int w, int h)
    {
        form.SetBounds(40, 40, 400, 300);
        bar = new TspSkinScrollBar(&form);
        bar->SetKind(kind);
        bar->SetParent(&form);
        bar->SetBounds(10, 10, w, h);
    }
    QPoint at(int x, int y) const { return QPoint(bar->Left() + x, bar->Top() + y); }
};
}  // namespace

TEST(SkinScrollBar, DefaultLayout)
{
    struct Case {
        const char* name;
        TScrollBarKind kind;
        int w, h, min, max, page, pos;
        int trackStart, trackEnd, thumbStart, thumbEnd;
    };
    const Case cases[] = {
        {"vertical 100 px at 50 of 0..100", sbVertical, 19, 100, 0, 100, 0, 50, 17, 83, 42, 58},
        {"vertical at the start", sbVertical, 19, 100, 0, 100, 0, 0, 17, 83, 17, 33},
        {"empty range keeps the thumb at the start", sbVertical, 19, 100, 5, 5, 0, 5, 17, 83, 17, 33},
        {"horizontal page 10 on 0..99 with a 200 px track", sbHorizontal, 234, 19, 0, 99, 10, 0, 17, 217, 17, 37},
        {"same page at the last position reaches the track end", sbHorizontal, 234, 19, 0, 99, 10, 90, 17, 217,
         197, 217},
        {"a small page keeps 16 px", sbHorizontal, 234, 19, 0, 999, 1, 0, 17, 217, 17, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(c.kind, c.w, c.h);
        s.bar->SetRange(c.min, c.max, c.pos, c.page);
        s.bar->CalcRects();
        const TRect t = s.bar->TrackRect(), th = s.bar->ThumbRect_();
        const bool horz = c.kind == sbHorizontal;
        EXPECT_EQ(horz ? t.Left : t.Top, c.trackStart);
        EXPECT_EQ(horz ? t.Right : t.Bottom, c.trackEnd);
        EXPECT_EQ(horz ? th.Left : th.Top, c.thumbStart);
        EXPECT_EQ(horz ? th.Right : th.Bottom, c.thumbEnd);
    }
}

TEST(SkinScrollBar, DefaultLookPaintsArrowsTrackAndThumb)
{
    Scene s(sbVertical, 19, 100);
    s.bar->SetRange(0, 100, 50, 0);
    ShowForm(s.form);
    const QImage img = Surface(static_cast<TWinControl*>(s.bar));
    // The thumb spans 42..58: its frame in the shadow colour, its inside the face.
    EXPECT_TRUE(SkinKit::PixelIs(img, 1, 42, Rgb(clBtnShadow)));
    EXPECT_TRUE(SkinKit::PixelIs(img, 1, 57, Rgb(clBtnShadow)));
    EXPECT_TRUE(SkinKit::PixelIs(img, 5, 50, Rgb(clBtnFace)));
    // Track between the arrows and the thumb: plain face, no frame line at the thumb's old place.
    EXPECT_TRUE(SkinKit::PixelIs(img, 1, 30, Rgb(clBtnFace)));
    // The arrows' frames.
    EXPECT_TRUE(SkinKit::PixelIs(img, 1, 1, Rgb(clBtnShadow)));
    EXPECT_TRUE(SkinKit::PixelIs(img, 1, 98, Rgb(clBtnShadow)));
}

TEST(SkinScrollBar, RangeWriters)
{
    struct Case {
        const char* name;
        int min, max, page, pos;
        // then: 0 Max := arg, 1 PageSize := arg, 2 Position := arg
        int op, arg;
        int position, pageSize;
    };
    const Case cases[] = {
        {"Position beyond the last page position is capped", 0, 99, 10, 0, 2, 95, 90, 10},
        {"a page that does not fit under the position is refused", 0, 99, 10, 90, 1, 20, 90, 10},
        {"a page that fits is taken", 0, 99, 10, 50, 1, 20, 50, 20},
        {"Max keeps a valid position when Min is above 0", 50, 70, 5, 55, 0, 60, 55, 5},
        {"Max lowers a position beyond its last page", 50, 70, 5, 66, 0, 60, 56, 5},
        {"Max below the page raises the position to Min", 50, 70, 5, 55, 0, 52, 50, 5},
        {"a page is taken for Min above 0 when the position fits", 50, 60, 0, 52, 1, 5, 52, 5},
        {"a page that leaves the position beyond it is refused for Min below 0", -10, 10, 5, 6, 1, 10, 6, 5},
        {"Max without a page caps at Max", 0, 100, 0, 80, 0, 40, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TspSkinScrollBar bar;
        int changes = 0;
        bar.SetRange(c.min, c.max, c.pos, c.page);
        bar.OnChange = [&](TObject*) { ++changes; };
        switch (c.op) {
        case 0: bar.SetMax(c.arg); break;
        case 1: bar.SetPageSize(c.arg); break;
        default: bar.SetPosition(c.arg); break;
        }
        EXPECT_EQ(bar.Position(), c.position);
        EXPECT_EQ(bar.PageSize(), c.pageSize);
        // Only the Position writer reports a change.
        EXPECT_EQ(changes, c.op == 2 && c.position != c.pos ? 1 : 0);
    }
}

TEST(SkinScrollBar, HeldArrowRepeatsAndPausesOffTheArrow)
{
    TManualClock clock;
    Scene s(sbHorizontal, 200, 19);
    s.bar->SetRange(0, 1000, 0, 0);
    QWindow* w = ShowForm(s.form);
    const QPoint arrow = s.at(200 - 8, 9);  // the increasing arrow at the right end
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, arrow);
    EXPECT_EQ(s.bar->Position(), 1);  // one step at once
    clock.Advance(549);
    EXPECT_EQ(s.bar->Position(), 1);
    clock.Advance(1);
    EXPECT_EQ(s.bar->Position(), 2);  // 550 ms after the press
    clock.Advance(50);
    EXPECT_EQ(s.bar->Position(), 3);
    clock.Advance(100);
    EXPECT_EQ(s.bar->Position(), 5);
    QTest::mouseMove(w, s.at(100, 9));  // off the arrow, button held
    clock.Advance(500);
    EXPECT_EQ(s.bar->Position(), 5);
    QTest::mouseMove(w, arrow);
    clock.Advance(49);
    EXPECT_EQ(s.bar->Position(), 5);
    clock.Advance(1);
    EXPECT_EQ(s.bar->Position(), 6);  // resumed at 50 ms, no new delay
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, arrow);
    clock.Advance(1000);
    EXPECT_EQ(s.bar->Position(), 6);
}

TEST(SkinScrollBar, ArrowHandlerReplacesTheStepAndRightClickChangesNothing)
{
    Scene s(sbVertical, 19, 100);
    int up = 0, down = 0, mouseDowns = 0;
    s.bar->OnUpButtonClick = [&](TObject*) { ++up; };
    s.bar->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++mouseDowns; };
    s.bar->SetRange(0, 100, 50, 0);
    QWindow* w = ShowForm(s.form);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, s.at(9, 92));
    EXPECT_EQ(up, 1);
    EXPECT_EQ(s.bar->Position(), 50);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, s.at(9, 8));
    EXPECT_EQ(s.bar->Position(), 49);  // the other arrow has no handler: the built-in step
    EXPECT_EQ(down, 0);
    QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, s.at(9, 92));
    EXPECT_EQ(s.bar->Position(), 49);
    EXPECT_EQ(mouseDowns, 3);
    // With its own handler the other arrow, too, leaves the position to the handler.
    s.bar->OnDownButtonClick = [&](TObject*) { ++down; };
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, s.at(9, 8));
    EXPECT_EQ(down, 1);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(s.bar->Position(), 49);
}

TEST(SkinScrollBar, QuietPositionAndTheBothMode)
{
    // SimplySetPosition clamps and moves the thumb without OnChange.
    Scene s(sbHorizontal, 234, 19);
    int changes = 0;
    s.bar->SetRange(0, 99, 0, 10);
    s.bar->OnChange = [&](TObject*) { ++changes; };
    s.bar->SimplySetPosition(95);
    EXPECT_EQ(s.bar->Position(), 90);
    EXPECT_EQ(changes, 0);
    s.bar->SetPosition(0);
    EXPECT_EQ(changes, 1);

    // Both mode takes the corner marker off the track of a horizontal bar and reads its own entry.
    s.bar->SetBothMarkerWidth(20);
    s.bar->CalcRects();
    EXPECT_EQ(s.bar->TrackRect().Right, 217);  // not in Both mode: the marker width counts for nothing
    s.bar->SetBoth(true);
    s.bar->CalcRects();
    EXPECT_EQ(s.bar->TrackRect().Right, 197);
    EXPECT_EQ(s.bar->SkinDataName(), "bothhscrollbar");
    s.bar->SetBothMarkerWidth(-5);  // refused
    EXPECT_EQ(s.bar->BothMarkerWidth(), 20);
    s.bar->SetBoth(false);
    EXPECT_EQ(s.bar->SkinDataName(), "hscrollbar");
    // A name of the caller's for the Both mode.
    s.bar->SetBothSkinDataName(QStringLiteral("cornerbar"));
    s.bar->SetBoth(true);
    EXPECT_EQ(s.bar->SkinDataName(), "cornerbar");
}

TEST(SkinScrollBar, PageStepsBeforeAndAfterTheThumb)
{
    Scene s(sbVertical, 19, 100);
    s.bar->SetRange(0, 100, 50, 0);
    s.bar->SetLargeChange(10);
    QStringList events;
    s.bar->OnPageUp = [&](TObject*) { events << "up"; };
    s.bar->OnPageDown = [&](TObject*) { events << "down"; };
    QWindow* w = ShowForm(s.form);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, s.at(9, 20));
    EXPECT_EQ(s.bar->Position(), 40);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, s.at(9, 80));
    EXPECT_EQ(s.bar->Position(), 50);
    EXPECT_EQ(events, QStringList({"up", "down"}));
}

TEST(SkinScrollBar, ThumbDragEndsWithOneLastChange)
{
    Scene s(sbHorizontal, 234, 19);
    s.bar->SetRange(0, 99, 0, 10);
    QStringList events;
    s.bar->OnChange = [&](TObject*) { events << QString::number(s.bar->Position()); };
    s.bar->OnLastChange = [&](TObject*) { events << "last"; };
    QWindow* w = ShowForm(s.form);
    // The 20 px thumb at 17..37; a drag by 90 px of the 180 px travel reaches half the range.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, s.at(27, 9));
    QTest::mouseMove(w, s.at(72, 9));
    QTest::mouseMove(w, s.at(117, 9));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, s.at(117, 9));
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.count("last"), 1);
    EXPECT_EQ(events.last(), "last");
    EXPECT_EQ(s.bar->Position(), 45);
    EXPECT_EQ(events.at(events.size() - 2), "45");
}

TEST(SkinScrollBar, SkinEntryPlacesTrackArrowsAndThumb)
{
    TForm form;
    form.SetBounds(40, 40, 400, 300);
    TspSkinData* sd = Store(&form);
    // A vertical entry of 16 x 80 whose middle stretches; arrows of 16 px at both ends.
    const int pic = AddBands(sd, {0xFF102030, 0xFF405060, 0xFF708090}, 16, 80);
    auto* r = Replace<TspDataSkinScrollBarControl>(sd, "vscrollbar");
    r->PictureIndex = pic;
    r->SkinRect = BandRect(0, 16, 80);
    r->ClRect = Rect(0, 16, 16, 64);
    r->LTPoint = Point(0, 16);
    r->LBPoint = Point(0, 62);  // the lower arrow lies beyond the stretch point
    r->TrackArea = Rect(0, 16, 16, 64);
    r->UpButtonRect = Rect(0, 64, 16, 80);
    r->DownButtonRect = Rect(0, 0, 16, 16);
    r->ThumbRect = BandRect(1, 16, 80);
    r->ThumbRect.Bottom = r->ThumbRect.Top + 12;
    r->ThumbRect.Left += 2;
    r->ThumbRect.Right -= 2;
    auto* bar = new TspSkinScrollBar(&form);
    bar->SetSkinDataName("vscrollbar");
    bar->SetKind(sbVertical);
    bar->SetParent(&form);
    bar->SetSkinData(sd);
    bar->SetBounds(10, 10, 30, 200);
    EXPECT_EQ(bar->Width(), 16);  // a vertical entry keeps its width
    EXPECT_EQ(bar->Height(), 200);
    bar->SetRange(0, 100, 100, 0);
    bar->CalcRects();
    EXPECT_EQ(bar->TrackRect().Top, 16);
    EXPECT_EQ(bar->TrackRect().Bottom, 184);
    EXPECT_EQ(bar->UpArrowRect().Top, 184);  // the arrow below the stretch point moves down
    EXPECT_EQ(bar->DownArrowRect().Top, 0);
    // A 12 px thumb centred across the track, at the track's end for the last position.
    EXPECT_EQ(bar->ThumbRect_().Bottom, 184);
    EXPECT_EQ(bar->ThumbRect_().Top, 172);
    EXPECT_EQ(bar->ThumbRect_().Left, 2);
    ShowForm(form);
    const QImage img = Surface(static_cast<TWinControl*>(bar));
    EXPECT_TRUE(SkinKit::PixelIs(img, 8, 178, 0xFF405060));  // the thumb picture
    EXPECT_TRUE(SkinKit::PixelIs(img, 8, 100, 0xFF102030));  // the bar picture
}

TEST(SkinScrollBar, NoFocusUntilAskedAndTheDefaultHeightWithoutAnEntry)
{
    Scene s(sbHorizontal, 200, 19);
    TspSkinData* sd = Store(&s.form);
    ShowForm(s.form);
    EXPECT_FALSE(s.bar->TabStop());
    // The bar does not claim the arrow keys until it may take the focus.
    EXPECT_EQ(s.bar->Perform(CM_WANTSPECIALKEY, VK_LEFT, 0), 0);
    s.bar->SetCanFocused(true);
    EXPECT_TRUE(s.bar->TabStop());
    EXPECT_EQ(s.bar->Perform(CM_WANTSPECIALKEY, VK_LEFT, 0), 1);

    // A store without the bar's entry: the bar takes its default height of 19.
    s.bar->SetBounds(10, 10, 150, 40);
    s.bar->SetSkinDataName("nosuchentry");
    s.bar->SetSkinData(sd);
    EXPECT_EQ(s.bar->Height(), 19);
    EXPECT_EQ(s.bar->Width(), 150);
}
