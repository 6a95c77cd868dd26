// The skinned hint: lines, placement at the work area's edges, titled hints of skinned controls,
// delayed hints on the manual clock, and taking back the application's hint class.
#include "ControlFixture.h"
#include "Components/skin/SkinHint.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ImgList.h"
#include "platform/rtl/Clock.h"
#include "support/QtPrint.h"
#include <QBitmap>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
class SkinHintTest : public ::testing::Test {
protected:
    TManualClock clock;
    TRect wa = Rect(0, 0, 800, 600);
    TForm* form = nullptr;
    TspSkinHint* hint = nullptr;
    void SetUp() override
    {
        SetWorkAreaOverride(&wa);
        form = new TForm;
        form->SetBounds(0, 0, 300, 200);
        Application->SetMainForm(form);
        hint = new TspSkinHint(form);
    }
    void TearDown() override
    {
        Application->SetMainForm(nullptr);
        Application->OnShowHint = nullptr;
        delete form;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetWorkAreaOverride(nullptr);
        SetCursorPosOverride(nullptr);
    }
};
}  // namespace

TEST_F(SkinHintTest, LineSeparatorGivesLines)
{
    hint->ActivateHint(Point(100, 100), QStringLiteral("a@b"));
    TspSkinHintWindow* w = hint->HintWindow();
    EXPECT_TRUE(hint->IsVisible());
    EXPECT_EQ(w->HintText(), QStringLiteral("a\nb"));
    const int twoLines = w->Height();
    hint->ActivateHint(Point(100, 100), QStringLiteral("ab"));
    EXPECT_GT(twoLines, w->Height() * 3 / 2);
    hint->LineSeparator.clear();
    hint->ActivateHint(Point(100, 100), QStringLiteral("a@b"));
    EXPECT_EQ(w->HintText(), QStringLiteral("a@b"));
}

TEST_F(SkinHintTest, PlacementAtTheWorkAreasEdges)
{
    ControlFixture::ShowForm(*form);  // the limits: the work area of the main form's monitor
    TspSkinHintWindow* w = hint->HintWindow();
    hint->ActivateHint(Point(100, 100), QStringLiteral("Somewhat longer hint"));
    const int W = w->Width(), H = w->Height();
    EXPECT_EQ(w->Left(), 100);
    EXPECT_EQ(w->Top(), 100);
    const struct {
        TPoint at;
        int left, top;
    } cases[] = {
        {Point(790, 100), 790 - (W + 2), 100},
        {Point(100, 595), 100, 595 - (H + 2)},
        {Point(790, 595), 790 - (W + 2), 595 - (H + 2)},
        {Point(800 - W, 600 - H), 800 - W, 600 - H},  // just fits
    };
    for (const auto& c : cases) {
        hint->ActivateHint(c.at, QStringLiteral("Somewhat longer hint"));
        EXPECT_EQ(w->Left(), c.left) << c.at.X << "," << c.at.Y;
        EXPECT_EQ(w->Top(), c.top) << c.at.X << "," << c.at.Y;
    }
}

TEST_F(SkinHintTest, SkinnedControlsHintShowsTitleAndPicture)
{
    ControlFixture::ShowForm(*form);
    TImageList images(form);
    images.SetWidth(16);
    images.SetHeight(16);
    QImage pic(16, 16, QImage::Format_ARGB32);
    pic.fill(qRgb(0, 200, 0));
    images.AddImage(pic);
    auto* panel = new TspSkinPanel(form);
    panel->SetParent(form);
    panel->SetBounds(10, 10, 100, 50);
    panel->SetHint(QStringLiteral("Body text"));
    panel->SetShowHint(true);
    panel->SetHintTitle(QStringLiteral("Title"));
    panel->SetHintImageList(&images);
    panel->SetHintImageIndex(0);
    ASSERT_TRUE(Application->ActivateHint(panel->ClientToScreen(Point(20, 20))));
    auto* w = dynamic_cast<TspSkinHintWindow*>(Application->HintWindow());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->HintTitle(), QStringLiteral("Title"));
    EXPECT_EQ(w->HintText(), QStringLiteral("Body text"));
    const QImage img = ControlFixture::Surface(w);
    // The picture below the title, at the left of the area; the text right of it.
    int titleRows = 0;
    for (int y = 2; y < img.height() && titleRows == 0; ++y)
        if ((img.pixel(3, y) & 0xFFFFFF) == 0x00C800)
            titleRows = y;
    ASSERT_GT(titleRows, 5);
    EXPECT_TRUE(SkinKit::RectIs(img, QRect(2, titleRows, 16, 16), qRgb(0, 200, 0)));
    int textLeft = img.width();
    for (int y = titleRows; y < titleRows + 16 && y < img.height() - 2; ++y)
        for (int x = 2 + 16; x < img.width() - 2; ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (ControlFixture::Rgb(clInfoText) & 0xFFFFFF))
                textLeft = std::min(textLeft, x);
    EXPECT_GE(textLeft, 2 + 16 + 5);
    EXPECT_LT(textLeft, img.width());
}

TEST_F(SkinHintTest, TwoDelayedHintsInARowShowOnlyTheSecondOnce)
{
    const TPoint cursor = Point(200, 200);
    SetCursorPosOverride(&cursor);
    Application->SetHintPause(500);
    hint->ActivateHint2(QStringLiteral("first"));
    clock.Advance(300);
    hint->ActivateHint2(QStringLiteral("second"));
    clock.Advance(499);
    EXPECT_FALSE(hint->IsVisible());
    clock.Advance(1);
    EXPECT_TRUE(hint->IsVisible());
    EXPECT_EQ(hint->HintWindow()->HintText(), QStringLiteral("second"));
    EXPECT_EQ(hint->HintWindow()->Top(), 200 + hint->GetCursorHeightMargin());
    hint->HideHint();
    clock.Advance(2000);
    EXPECT_FALSE(hint->IsVisible());

    // The hide tick ends a shown hint after the hide pause.
    Application->SetHintHidePause(1000);
    hint->ActivateHint2(QStringLiteral("third"));
    clock.Advance(500);
    EXPECT_TRUE(hint->IsVisible());
    clock.Advance(1000);
    EXPECT_FALSE(hint->IsVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clock.Advance(5000);
    EXPECT_FALSE(hint->IsVisible());
}

TEST_F(SkinHintTest, FreedComponentTakesBackTheHintClassAndHook)
{
    THintWindow* made = HintWindowClass(nullptr);
    EXPECT_NE(dynamic_cast<TspSkinHintWindow*>(made), nullptr);
    delete made;
    EXPECT_TRUE(bool(Application->OnShowHint));
    delete hint;
    made = HintWindowClass(nullptr);
    EXPECT_EQ(dynamic_cast<TspSkinHintWindow*>(made), nullptr);
    delete made;
    EXPECT_FALSE(bool(Application->OnShowHint));
    // A hint asked for now comes from the plain window and calls nothing freed.
    ControlFixture::ShowForm(*form);
    auto* panel = new TspSkinPanel(form);
    panel->SetParent(form);
    panel->SetBounds(10, 10, 100, 50);
    panel->SetHint(QStringLiteral("plain"));
    panel->SetShowHint(true);
    EXPECT_TRUE(Application->ActivateHint(panel->ClientToScreen(Point(5, 5))));
    Application->CancelHint();
}

namespace {
// A panel on the form with a hint, a title and no picture.
TspSkinPanel* titledPanel(TForm* form)
{
    auto* panel = new TspSkinPanel(form);
    panel->SetParent(form);
    panel->SetBounds(10, 10, 100, 50);
    panel->SetHint(QStringLiteral("Body text"));
    panel->SetShowHint(true);
    panel->SetHintTitle(QStringLiteral("Title"));
    return panel;
}

// The title of the hint the application shows for the panel now ("-" when none shows).
String shownTitle(TspSkinPanel* panel)
{
    if (!Application->ActivateHint(panel->ClientToScreen(Point(20, 20))))
        return QStringLiteral("-");
    auto* w = dynamic_cast<TspSkinHintWindow*>(Application->HintWindow());
    const String title = w ? w->HintTitle() : QStringLiteral("plain window");
    Application->CancelHint();
    return title;
}
}  // namespace

// Two hint components on the main form, freed in either order: while one lives the application's
// hints are its (with the control's title), and once both are gone the application has its own
// hint class and hook back; nothing calls into a freed component (asan reads the hook's calls).
TEST_F(SkinHintTest, TwoHintComponentsFreedInEitherOrderLeaveNothingCallingThem)
{
    ControlFixture::ShowForm(*form);
    TspSkinPanel* panel = titledPanel(form);
    for (const bool firstMadeGoesFirst : {true, false}) {
        SCOPED_TRACE(firstMadeGoesFirst ? "first made freed first" : "last made freed first");
        TspSkinHint* first = hint ? hint : new TspSkinHint(form);
        hint = nullptr;
        auto* second = new TspSkinHint(form);
        EXPECT_EQ(shownTitle(panel), QStringLiteral("Title")) << "both alive";
        delete (firstMadeGoesFirst ? first : second);
        EXPECT_EQ(shownTitle(panel), QStringLiteral("Title")) << "one left";
        delete (firstMadeGoesFirst ? second : first);
        EXPECT_FALSE(bool(Application->OnShowHint));
        THintWindow* made = HintWindowClass(nullptr);
        EXPECT_EQ(dynamic_cast<TspSkinHintWindow*>(made), nullptr);
        delete made;
        EXPECT_EQ(shownTitle(panel), QStringLiteral("plain window"));
    }
}

// Making a hint component active gives it the application's hook: the hint of a skinned control
// then carries the control's title and the component's own OnShowHint runs, also after the
// program had put a hook of its own in place.
TEST_F(SkinHintTest, MakingAHintActiveGivesItTheApplicationsHook)
{
    ControlFixture::ShowForm(*form);
    TspSkinPanel* panel = titledPanel(form);
    TspSkinHint* a = hint;
    auto* b = new TspSkinHint(form);
    QStringList events;
    a->OnShowHint = [&](String&, bool&, THintInfo&) { events << QStringLiteral("a"); };
    b->OnShowHint = [&](String&, bool&, THintInfo&) { events << QStringLiteral("b"); };
    b->SetActive(false);
    a->SetActive(true);
    EXPECT_TRUE(a->Active());
    EXPECT_FALSE(b->Active());
    EXPECT_EQ(shownTitle(panel), QStringLiteral("Title"));
    EXPECT_EQ(events, QStringList{QStringLiteral("a")});

    events.clear();
    Application->OnShowHint = [&](String&, bool&, THintInfo&) { events << QStringLiteral("program"); };
    b->SetActive(true);
    EXPECT_FALSE(a->Active());
    EXPECT_EQ(shownTitle(panel), QStringLiteral("Title"));
    EXPECT_EQ(events, QStringList{QStringLiteral("b")});
}

// A hint component on a second form holds the application's hook (made after the main form's):
// the hint window still takes the title from the main form's active component, and the handler
// that runs is the holder's own, not the main form's.
TEST_F(SkinHintTest, TheHookHoldersOwnHandlerRunsWhenItLivesOnAnotherForm)
{
    ControlFixture::ShowForm(*form);
    TspSkinPanel* panel = titledPanel(form);
    TForm second;
    second.SetBounds(320, 0, 200, 150);
    auto* other = new TspSkinHint(&second);
    QStringList events;
    hint->OnShowHint = [&](String&, bool&, THintInfo&) { events << QStringLiteral("main form's"); };
    other->OnShowHint = [&](String&, bool&, THintInfo&) { events << QStringLiteral("second form's"); };
    EXPECT_TRUE(hint->Active());
    EXPECT_EQ(shownTitle(panel), QStringLiteral("Title"));
    EXPECT_EQ(events, QStringList{QStringLiteral("second form's")});
    delete other;
}

// The cursor margin measures the cursor that shows: the application's override cursor, else the
// cursor of the window under the pointer (a control's own, the form's over a spot of its own such
// as its frame, where the controller puts the skin's cursors); a standard shape has no picture
// here and counts the standard 32 lines. A delayed hint stands that far below the pointer.
TEST_F(SkinHintTest, CursorMarginOfTheCursorThatShows)
{
    ControlFixture::ShowForm(*form);
    auto* panel = new TspSkinPanel(form);
    panel->SetParent(form);
    panel->SetBounds(10, 10, 100, 50);
    // 16 x 16, inked on rows 0 to 9 (hot spot at the top): 9 lines; the same as a two-colour
    // bitmap with its mask; a hot spot at row 4: 5 lines.
    QImage ink(16, 16, QImage::Format_ARGB32);
    ink.fill(0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16 - y; ++x)
            ink.setPixel(x, y, 0xff000000);
    const QCursor inked(QPixmap::fromImage(ink), 0, 0);
    const QBitmap mask = QBitmap::fromImage(ink.createAlphaMask());
    const QCursor twoColour(mask, mask, 0, 0);
    const QCursor lowHotSpot(QPixmap::fromImage(ink), 0, 4);
    enum Where { OnPanel, OnForm, Override };
    const struct Case {
        const char* name;
        Where where;
        QCursor cursor;
        int margin;
    } cases[] = {
        {"the control's own picture", OnPanel, inked, 9},
        {"the control's two-colour bitmap", OnPanel, twoColour, 9},
        {"the hot spot lower", OnPanel, lowHotSpot, 5},
        {"the form's own, beside the control", OnForm, inked, 9},
        {"a standard shape", OnPanel, QCursor(Qt::IBeamCursor), 32},
        {"the application's override", Override, inked, 9},
    };
    Application->SetHintPause(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPoint cursor = c.where == OnForm ? form->ClientToScreen(Point(200, 150)) : panel->ClientToScreen(Point(30, 20));
        SetCursorPosOverride(&cursor);
        Screen->SetCursors(40, c.cursor);
        static_cast<TControl*>(panel)->SetCursor(c.where == OnPanel ? 40 : crDefault);
        static_cast<TControl*>(form)->SetCursor(c.where == OnForm ? 40 : crDefault);
        if (c.where == Override)
            QGuiApplication::setOverrideCursor(c.cursor);
        EXPECT_EQ(hint->GetCursorHeightMargin(), c.margin);
        hint->ActivateHint2(QStringLiteral("below"));
        clock.Advance(100);
        EXPECT_TRUE(hint->IsVisible());
        EXPECT_EQ(hint->HintWindow()->Top(), cursor.Y + c.margin);
        hint->HideHint();
        if (c.where == Override)
            QGuiApplication::restoreOverrideCursor();
    }
    static_cast<TControl*>(panel)->SetCursor(crDefault);
    static_cast<TControl*>(form)->SetCursor(crDefault);
}

// The measured size: the text's extent (lines broken only where the text breaks them, never
// wrapped) plus 4 in the plain look; in the skin, plus the window picture's margins around its
// text area and 5, grown where the moved corner points would pass each other.
TEST_F(SkinHintTest, MeasuredSize)
{
    TspSkinData* sd = ControlFixture::Store(form);
    TspDataSkinHintWindow* hw = sd->HintWindow;
    struct Case {
        const char* name;
        bool skin;
        TPoint lt, rt, lb, rb;
        const char* text;
        // The expected size from the text's measured extent (w, h).
        std::function<TPoint(int w, int h)> size;
    };
    const Case cases[] = {
        {"plain, two lines", false, {}, {}, {}, {}, "Alpha@Beta gamma", [](int w, int h) { return Point(w + 4, h + 4); }},
        {"plain, a long line is not wrapped", false, {}, {}, {}, {},
         "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen "
         "seventeen eighteen nineteen twenty twenty-one twenty-two twenty-three twenty-four twenty-five",
         [](int w, int h) { return Point(w + 4, h + 4); }},
        {"skin", true, Point(5, 5), Point(35, 5), Point(5, 25), Point(35, 25), "Hello@World",
         [](int w, int h) { return Point(w + 6 + (40 - 34) + 5, h + 5 + (30 - 25)); }},
        {"skin, corner points kept in order", true, Point(30, 5), Point(32, 5), Point(30, 6), Point(32, 6), "i",
         [](int, int) { return Point(38, 29); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.skin) {
            hw->WindowPictureIndex = ControlFixture::AddSolid(sd, qRgb(250, 240, 200), 40, 30);
            hw->ClRect = Rect(6, 5, 34, 25);
            hw->LTPoint = c.lt;
            hw->RTPoint = c.rt;
            hw->LBPoint = c.lb;
            hw->RBPoint = c.rb;
            hint->SetSkinData(sd);
        } else {
            hint->SetSkinData(nullptr);
        }
        hint->ActivateHint(Point(10, 10), QString::fromLatin1(c.text));
        TspSkinHintWindow* w = hint->HintWindow();
        TBitmap scratch(1, 1);
        if (c.skin) {
            scratch.Canvas()->Font()->SetName(hw->FontName);
            scratch.Canvas()->Font()->SetHeight(hw->FontHeight);
            scratch.Canvas()->Font()->SetStyle(hw->FontStyle);
        } else {
            scratch.Canvas()->Font()->Assign(hint->DefaultFont());
        }
        TRect t = Rect(0, 0, 0, 0);
        DrawWideText(scratch.Canvas(), w->HintText(), t, DT_CALCRECT);
        TRect one = Rect(0, 0, 0, 0);
        DrawWideText(scratch.Canvas(), QStringLiteral("A"), one, DT_CALCRECT);
        EXPECT_EQ(RectHeight(t), w->HintText().count(QLatin1Char('\n')) * RectHeight(one) + RectHeight(one));
        const TPoint e = c.size(RectWidth(t), RectHeight(t));
        EXPECT_EQ(w->Width(), e.X);
        EXPECT_EQ(w->Height(), e.Y);
        hint->HideHint();
    }
}

// The fade-in: the window starts at alpha 0 and climbs in steps of a fifteenth of the value (at
// least 1), one step each time more than 3 ms have passed, to exactly the value; without the
// animation the value is set at once. The window's opacity follows every step.
TEST_F(SkinHintTest, FadeInClimbsInStepsToTheValue)
{
    ControlFixture::ShowForm(*form);
    TspSkinHintWindow* w = hint->HintWindow();
    struct Case {
        bool animation;
        int value;
        std::vector<int> steps;  // the alpha after each 4 ms, from the show on
    };
    std::vector<int> by13;
    for (int a = 0; a < 200; a += 13)
        by13.push_back(a);
    by13.push_back(200);
    const Case cases[] = {
        {true, 200, by13},
        {true, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {false, 200, {200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "animation " << c.animation << ", value " << c.value);
        hint->AlphaBlend = true;
        hint->AlphaBlendAnimation = c.animation;
        hint->AlphaBlendValue = c.value;
        hint->ActivateHint(Point(100, 100), QStringLiteral("fading"));
        ASSERT_TRUE(w->Visible());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (i > 0)
                clock.Advance(4);
            EXPECT_EQ(w->WindowAlpha(), c.steps[i]) << "step " << i;
            EXPECT_NEAR(w->Handle()->windowOpacity(), c.steps[i] / 255.0, 0.002) << "step " << i;
        }
        EXPECT_FALSE(w->Fading());
        clock.Advance(40);
        EXPECT_EQ(w->WindowAlpha(), c.value);
        hint->HideHint();
    }
    // Hiding the hint ends a fade on the way.
    hint->AlphaBlendAnimation = true;
    hint->AlphaBlendValue = 200;
    hint->ActivateHint(Point(100, 100), QStringLiteral("fading"));
    clock.Advance(8);
    EXPECT_EQ(w->WindowAlpha(), 26);
    hint->HideHint();
    clock.Advance(100);
    EXPECT_EQ(w->WindowAlpha(), 26);
    // Turning the blend off makes the window opaque again.
    hint->AlphaBlend = false;
    hint->ActivateHint(Point(100, 100), QStringLiteral("opaque"));
    EXPECT_EQ(w->WindowAlpha(), 255);
}

// A windowless skinned control carries a hint title and picture as a windowed one does, and a
// freed picture list is let go by both.
TEST_F(SkinHintTest, WindowlessControlsHintHasTitleAndPicture)
{
    ControlFixture::ShowForm(*form);
    auto* images = new TImageList(form);
    images->SetWidth(16);
    images->SetHeight(16);
    QImage pic(16, 16, QImage::Format_ARGB32);
    pic.fill(qRgb(0, 200, 0));
    images->AddImage(pic);
    auto* button = new TspSkinSpeedButton(form);
    button->SetParent(form);
    button->SetBounds(150, 10, 60, 30);
    button->SetHint(QStringLiteral("Play the song"));
    button->SetShowHint(true);
    button->SetHintTitle(QStringLiteral("Play"));
    button->SetHintImageList(images);
    button->SetHintImageIndex(0);
    auto* panel = new TspSkinPanel(form);
    panel->SetParent(form);
    panel->SetBounds(10, 10, 100, 50);
    panel->SetHintImageList(images);
    ASSERT_TRUE(Application->ActivateHint(button->ClientToScreen(Point(20, 10))));
    auto* w = dynamic_cast<TspSkinHintWindow*>(Application->HintWindow());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->HintTitle(), QStringLiteral("Play"));
    EXPECT_EQ(w->HintText(), QStringLiteral("Play the song"));
    const QImage img = ControlFixture::Surface(w);
    int greenRows = 0;
    for (int y = 0; y < img.height(); ++y)
        greenRows += (img.pixel(3, y) & 0xFFFFFF) == 0x00C800;
    EXPECT_EQ(greenRows, 16);
    Application->CancelHint();

    delete images;
    EXPECT_EQ(button->HintImageList(), nullptr);
    EXPECT_EQ(panel->HintImageList(), nullptr);
    ASSERT_TRUE(Application->ActivateHint(button->ClientToScreen(Point(20, 10))));
    EXPECT_EQ(dynamic_cast<TspSkinHintWindow*>(Application->HintWindow())->HintTitle(), QStringLiteral("Play"));
    Application->CancelHint();
}

// A titled hint in the skin is grown, like a plain one, where the moved corner points would pass
// each other; and its font takes the character set of the skin's strings.
TEST_F(SkinHintTest, TitledSkinHintKeepsCornerOrderAndStringsCharset)
{
    TspSkinData* sd = ControlFixture::Store(form);
    TspDataSkinHintWindow* hw = sd->HintWindow;
    hw->WindowPictureIndex = ControlFixture::AddSolid(sd, qRgb(250, 240, 200), 40, 30);
    hw->ClRect = Rect(6, 5, 34, 25);
    hw->LTPoint = Point(30, 5);
    hw->RTPoint = Point(32, 5);
    hw->LBPoint = Point(30, 6);
    hw->RBPoint = Point(32, 6);
    hint->SetSkinData(sd);
    hint->ActivateHintEx(Point(10, 10), QStringLiteral("T"), QStringLiteral("i"), 0, nullptr);
    TspSkinHintWindow* w = hint->HintWindow();
    TBitmap scratch(1, 1);
    scratch.Canvas()->Font()->SetName(hw->FontName);
    scratch.Canvas()->Font()->SetHeight(hw->FontHeight);
    TRect text = Rect(0, 0, 0, 0);
    DrawWideText(scratch.Canvas(), QStringLiteral("i"), text, DT_CALCRECT);
    scratch.Canvas()->Font()->SetStyle(fsBold);
    TRect title = Rect(0, 0, 0, 0);
    DrawWideText(scratch.Canvas(), QStringLiteral("T"), title, DT_CALCRECT);
    // Measured: the wider line + 10 + the picture's margins (6 + 6), below the 38 that keeps the
    // right points right of the left ones (32 + growth >= 30).
    const int measured = std::max(RectWidth(text), RectWidth(title)) + 10 + 12;
    ASSERT_LT(measured, 38);
    EXPECT_EQ(w->Width(), 38);
    EXPECT_EQ(w->Height(), RectHeight(text) + RectHeight(title) + 10 + 5 + 5);
    hint->HideHint();

    EXPECT_EQ(w->HintFont()->Charset(), hint->DefaultFont()->Charset());
    auto* strings = new TspResourceStrData(form);
    strings->SetCharset(177);  // Hebrew
    sd->SetResourceStrData(strings);
    hint->ActivateHint(Point(10, 10), QStringLiteral("x"));
    EXPECT_EQ(w->HintFont()->Charset(), 177);
    hint->HideHint();
}
